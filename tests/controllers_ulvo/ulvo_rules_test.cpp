// The network boot family's rules: chip codes, image roles, burn addresses, the address and area name
// checks, the default board addresses.
#include "controllers/ulvo/ulvorules.h"

#include <gtest/gtest.h>

namespace {

// Codes rise by one from 22 to 27, while 28 and 6, on either side of that range, get the same code
// as 22.
TEST(UlvoRules, ChipCodes)
{
    const int codes[][2] = {{22, 0x30005}, {23, 0x30006}, {24, 0x30007}, {25, 0x30008},
                            {26, 0x30009}, {27, 0x3000A}, {28, 0x30005}, {6, 0x30005}};
    for (const auto& code : codes) {
        EXPECT_EQ(ulvo::ChipCodeFor(code[0]), code[1]) << code[0];
    }
}

// Code 0 is ambiguous: 45 maps to it, and so do 52, 1 and 0. Types 48 and 49 share code 3, and 50
// and 51 share code 4.
TEST(UlvoRules, PartitionCodesAndBootEntries)
{
    const int codes[][2] = {{45, 0}, {46, 1}, {47, 2}, {48, 3}, {49, 3}, {50, 4}, {51, 4}, {52, 0}, {1, 0}, {0, 0}};
    for (const auto& code : codes) {
        EXPECT_EQ(ulvo::PartitionCodeOf(code[0]), code[1]) << code[0];
    }
    // Runs past both ends of 40 to 44, so a bound that is off by one fails.
    for (int type = 38; type <= 46; ++type) {
        EXPECT_EQ(ulvo::IsBootEntry(type), type >= 40 && type <= 44) << type;
    }
}

// Types 44 and 41 compete for the boot spec, 43 and 42 for the first file, and two entries of type
// 40 for the second. The lowest key wins, not the lowest type: e1 (44) beats e3 (41), e2 (43)
// beats e4 (42), and e5 beats e6. Type 45 in e0 fills no role.
TEST(UlvoRules, FirstBootEntryOfEachRoleCounts)
{
    QMap<int, BinFileInfo> list;
    const int types[] = {45, 44, 43, 41, 42, 40, 40};
    for (int i = 0; i < 7; ++i) {
        BinFileInfo info;
        info.fileName = QStringLiteral("e%1").arg(i);
        info.fileType = types[i];
        list.insert(i * 2, info);  // keys with gaps
    }
    const ulvo::BootEntries entries = ulvo::FindBootEntries(list);
    // These must stop the test, since the lines below dereference the pointers.
    ASSERT_NE(entries.bootSpec, nullptr);
    ASSERT_NE(entries.firstFile, nullptr);
    ASSERT_NE(entries.secondFile, nullptr);
    EXPECT_EQ(entries.bootSpec->fileName, QStringLiteral("e1"));
    EXPECT_EQ(entries.firstFile->fileName, QStringLiteral("e2"));
    EXPECT_EQ(entries.secondFile->fileName, QStringLiteral("e5"));
    EXPECT_EQ(ulvo::FindBootEntries({}).bootSpec, nullptr);
}

// Blanks around the number are accepted, blanks inside it are not. "ffffffff" is the largest value
// that fits 32 bits; "100000000" is one more and must be refused, not wrapped to 0.
TEST(UlvoRules, BurnAddressesAreHexadecimal)
{
    const struct {
        const char* text;
        bool ok;
        uint32_t address;
    } rows[] = {{"10000", true, 0x10000}, {"0x10000", true, 0x10000}, {"0X10000", true, 0x10000},
                {"0", true, 0},           {"ffffffff", true, 0xFFFFFFFF}, {" 0x200 ", true, 0x200},
                {"", false, 0},           {"0x", false, 0},         {"12g", false, 0},
                {"-1", false, 0},         {"100000000", false, 0}, {"0x1 0", false, 0}};
    for (const auto& row : rows) {
        uint32_t address = 0;
        EXPECT_EQ(ulvo::ParseBurnAddress(QString::fromLatin1(row.text), address), row.ok) << row.text;
        // The address is compared only after a successful parse; its content after a refusal is
        // left open.
        if (row.ok) {
            EXPECT_EQ(address, row.address) << row.text;
        }
    }
}

TEST(UlvoRules, Ipv4AddressesAndAreaNames)
{
    for (const char* good : {"0.0.0.0", "192.168.1.10", "255.255.254.0", "10.0.0.254", "127.0.0.1"}) {
        EXPECT_TRUE(ulvo::IsIpv4Address(QString::fromLatin1(good))) << good;
    }
    // Unlike burn addresses, a trailing blank is refused here. The trailing newline matters
    // because a regular expression ending in $ would let it through.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", "1.2.3.4;reset", "a.b.c.d",
                            "1..2.3", "1.2.3.-4", "1.2.3.4\n", "::1", "1234.1.1.1"}) {
        EXPECT_FALSE(ulvo::IsIpv4Address(QString::fromLatin1(bad))) << bad;
    }
    for (const char* good : {"kernel", "rootfs_a", "u-boot.env", "A1"}) {
        EXPECT_TRUE(ulvo::IsPlainAreaName(QString::fromLatin1(good))) << good;
    }
    // Blanks, semicolons, quotes and line ends would change the meaning of a console command that
    // contains the name.
    for (const char* bad : {"", "ker nel", "a;reset", "a/b", "a\r\n", "kernel\n", "$(x)", "a\"b"}) {
        EXPECT_FALSE(ulvo::IsPlainAreaName(QString::fromLatin1(bad))) << bad;
    }
    EXPECT_FALSE(ulvo::IsPlainAreaName(QString::fromUtf8("内核")));
    // Digits of other scripts are no part of an address U-Boot reads.
    EXPECT_FALSE(ulvo::IsIpv4Address(QString::fromUtf8("\u0661.2.3.4")));
}

// The board takes the host's last number plus one, so 10 gives 11. Hosts ending in 254 or 255 have
// no usable successor and wrap to 2, since 1 is the gateway.
TEST(UlvoRules, DefaultBoardAddressFollowsTheHost)
{
    const struct {
        const char* host;
        const char* ip;
        const char* gateway;
    } rows[] = {{"192.168.1.10", "192.168.1.11", "192.168.1.1"},
                {"10.0.0.254", "10.0.0.2", "10.0.0.1"},
                {"10.0.0.255", "10.0.0.2", "10.0.0.1"},
                {"127.0.0.1", "127.0.0.2", "127.0.0.1"}};
    for (const auto& row : rows) {
        const IpConfigInfo config = ulvo::DefaultBoardConfig(QString::fromLatin1(row.host));
        EXPECT_EQ(config.ip, QString::fromLatin1(row.ip)) << row.host;
        EXPECT_EQ(config.gateway, QString::fromLatin1(row.gateway)) << row.host;
        EXPECT_EQ(config.netmask, QStringLiteral("255.255.254.0")) << row.host;
    }
    // A host that is no IPv4 address yields empty fields instead of a made-up configuration.
    EXPECT_TRUE(ulvo::DefaultBoardConfig(QStringLiteral("")).ip.isEmpty());
    EXPECT_TRUE(ulvo::DefaultBoardConfig(QStringLiteral("host")).netmask.isEmpty());
}

}  // namespace
