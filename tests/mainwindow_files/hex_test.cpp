// Intel HEX files for the MCU chip type, against objcopy: the converted image, its burn address and the
// boxes for files that cannot be used.
#include "files_fixtures.h"

#include "foundation/data-tools/fwpkg_fixtures.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace {

using filetest::FilesWindow;
using filetest::ReadFile;
using fwfixtures::RandomBytes;
using fwfixtures::RunTool;

// Feeds HEX files to the window and checks the binary image, address and sizes that end up in the
// table row. objcopy makes the valid files from known bytes, so the converter is measured against
// an independent tool, while broken files are put together record by record. A conversion leaves
// two equal outputs, one in the window's own folder, which the row points to, and one at a fixed
// place for the user. Failures must show one box and leave the table without a new row. The last
// test calls the conversion functions directly for their return codes.
class HexTest : public ::testing::Test {
protected:
    void SetUp() override { window = std::make_unique<FilesWindow>(28); }

    // A HEX file made by objcopy from `image` placed at `address`.
    QString ObjcopyHex(const QString& name, const QByteArray& image, const QString& address)
    {
        // objcopy treats the binary input as starting at address 0, so --change-addresses moves it
        // to exactly `address`. Writing the source through app.File comes first, as it also puts
        // the "files" folder in place for the HEX file.
        const QString bin = app.File(name + QStringLiteral(".src"), image);
        const QString hex = app.path() + QStringLiteral("/files/") + name;
        const fwfixtures::ToolResult r =
            RunTool(QStringLiteral("objcopy"), {"-I", "binary", "-O", "ihex", "--change-addresses", address, bin, hex});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return hex;
    }

    // The image the window burns: a file of its own folder, so no other window or run can replace it.
    QString Converted(const QString& suffix) const
    {
        // The suffix is the number text in the file name, "0" for a file added to an empty table,
        // or empty for a direct conversion. The path makes sense only once RowFilesFolder is not
        // empty.
        return window->RowFilesFolder() + QStringLiteral("/hexToBin") + suffix + QStringLiteral(".bin");
    }
    // The copy for the user, where it always was.
    QString UserCopy(const QString& suffix) const
    {
        return app.configureDir() + QStringLiteral("/config_mcu/temp/hexToBin") + suffix + QStringLiteral(".bin");
    }

    // Checks the box that the HEX errors share: information icon, title "Assert" and no parent
    // window. The messages are cleared afterwards so that a test can expect the next box in the
    // same way.
    void ExpectOneAssertBox(const QString& text)
    {
        ASSERT_EQ(prompt.messages.size(), 1) << prompt.Texts().join('\n').toStdString();
        const platform::PromptRequest& box = prompt.messages.first();
        EXPECT_EQ(box.icon, platform::PromptIcon::Information);
        EXPECT_EQ(box.title, QStringLiteral("Assert"));
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.parent, nullptr);
        prompt.messages.clear();
    }

    // The chip in use in the folder and the chip the window is built for are both 28, the type
    // that accepts HEX files.
    filetest::ChipAppDir app{28};
    filetest::FakeCtrlCreators creators;
    filetest::PromptScript prompt;
    std::unique_ptr<FilesWindow> window;
};

TEST_F(HexTest, ConvertedImageEqualsTheObjcopySourceAtItsAddress)
{
    // The address given to objcopy and the text expected in the row differ in form: the row drops
    // leading zeros, so 0x08000000 becomes 0x8000000.
    struct Case {
        int size;
        const char* address;
        const char* burnAddr;
    };
    // 70000 bytes cross a 64 KiB boundary (an extended address record); the last case lies in the
    // upper half of the 32-bit space.
    for (const Case& c : {Case{1, "0x08000000", "0x8000000"}, Case{70000, "0x08000000", "0x8000000"},
                          Case{4096, "0x90000000", "0x90000000"}}) {
        SCOPED_TRACE(c.size);
        // Empties the table so that each pass again expects a single row and the suffix 0.
        window->SetRows({});
        const QByteArray image = RandomBytes(c.size, static_cast<quint32>(c.size));
        const QString hex = ObjcopyHex(QStringLiteral("fw.hex"), image, QString::fromLatin1(c.address));

        window->AddBurnFileToTable(hex, 0);

        EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.Texts().join('\n').toStdString();
        const QVector<BinFileInfo> rows = window->Rows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].filePath, Converted(QStringLiteral("0")));
        // The window's own folder lies below the same temp folder as the user's copy, in a
        // subfolder whose name starts with "run-".
        EXPECT_TRUE(window->RowFilesFolder().startsWith(app.configureDir() + QStringLiteral("/config_mcu/temp/run-")))
            << window->RowFilesFolder().toStdString();
        EXPECT_EQ(ReadFile(rows[0].filePath), image);
        EXPECT_EQ(ReadFile(UserCopy(QStringLiteral("0"))), image);
        EXPECT_EQ(rows[0].burnAddr, QString::fromLatin1(c.burnAddr));
        EXPECT_EQ(rows[0].fileSize, QString::number(c.size));
        EXPECT_EQ(rows[0].burnSize, QString::number(c.size));
        EXPECT_EQ(window->Checks(), QVector<bool>{true});
    }
}

TEST_F(HexTest, DoubleClickWithAHexFileSetsAddressAndSize)
{
    BinFileInfo row = filetest::PlainRow(app.File(QStringLiteral("old.bin"), "old"), QStringLiteral("app"), 1);
    // Row 1 is the one replaced. It is left unchecked, so a replacement that ticked the row would
    // be noticed.
    window->SetRows({filetest::PlainRow(app.File(QStringLiteral("first.bin"), "1")), row}, {true, false});
    const QByteArray image = RandomBytes(3000, 9);
    prompt.filesAnswers << QStringList{ObjcopyHex(QStringLiteral("app.hex"), image, QStringLiteral("0x08000000"))};

    window->SlotBnDoubleClickedTableView(window->Cell(1, BurnDlg::kColumnPath));

    EXPECT_TRUE(prompt.messages.isEmpty());
    const BinFileInfo replaced = window->Rows().at(1);
    EXPECT_EQ(replaced.filePath, Converted(QStringLiteral("1")));
    EXPECT_EQ(ReadFile(replaced.filePath), image);
    // Unlike a plain binary, which keeps the row's old address and burn size, a HEX file brings
    // its own, so both fields change along with the file size.
    EXPECT_EQ(replaced.burnAddr, QStringLiteral("0x8000000"));
    EXPECT_EQ(replaced.fileSize, QStringLiteral("3000"));
    EXPECT_EQ(replaced.burnSize, QStringLiteral("3000"));
    EXPECT_EQ(replaced.fileName, QStringLiteral("app"));
    EXPECT_EQ(window->Checks(), (QVector<bool>{true, false}));
}

TEST_F(HexTest, UnusableHexFilesShowTheFormatBoxAndAddNothing)
{
    // A type 4 record sets the upper 16 address bits to 0x0800, so the four data bytes "abcd" lie
    // at 0x08000000.
    const QString good = QString::fromLatin1(fwfixtures::HexRecord(4, 0, QByteArray::fromHex("0800")) +
                                             fwfixtures::HexRecord(0, 0, "abcd"));
    QByteArray badChecksum = (good + ":00000001FF\r\n").toLatin1();
    // Changes the last data byte from 0x64 to 0x65 and leaves the record's checksum as it was, so
    // the sum no longer fits.
    badChecksum.replace(QByteArray("61626364"), QByteArray("61626365"));
    struct Case {
        const char* name;
        QByteArray content;
    };
    // The second file is just an end record. In the third, the upper bits go from 0x0800 to
    // 0x0830, which puts the last byte 0x300000 bytes (3 MiB) after the first. The fourth has no
    // record at all.
    const Case cases[] = {
        {"checksum", badChecksum},
        {"no data", ":00000001FF\r\n"},
        {"beyond the buffer", (good + QString::fromLatin1(fwfixtures::HexRecord(4, 0, QByteArray::fromHex("0830")) +
                                                          fwfixtures::HexRecord(0, 0, "x")))
                                  .toLatin1()},
        {"not hex", "hello\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString hex = app.File(QStringLiteral("bad.hex"), c.content);
        window->AddBurnFileToTable(hex, 0);
        ExpectOneAssertBox(hex + QStringLiteral(" file format error, please confirm whether the file is damaged."));
        EXPECT_EQ(window->Rows().size(), 0);
        EXPECT_FALSE(QFileInfo::exists(UserCopy(QStringLiteral("0"))));
        // After failed conversions the window may have no folder yet. Converted would then name a
        // path at the file system root, so the folder is tested first.
        EXPECT_FALSE(!window->RowFilesFolder().isEmpty() && QFileInfo::exists(Converted(QStringLiteral("0"))));
    }
}

TEST_F(HexTest, UnreadableInputAndUnwritableOutputShowTheirBoxes)
{
    const QString missing = app.path() + QStringLiteral("/files/missing.hex");
    window->AddBurnFileToTable(missing, 0);
    ExpectOneAssertBox(QStringLiteral("Failed to read the %1 file. Please obtain the file read permission or "
                                      "release the occupation and try again.")
                           .arg(missing));

    // The output folder cannot be made: a file stands where it belongs.
    app.writeFile(QStringLiteral("configure/config_mcu"), "not a folder");
    // objcopy writes below "files", which the blocked configure folder does not affect, so the
    // input itself is good and just the output can fail.
    const QString hex = ObjcopyHex(QStringLiteral("ok.hex"), "data", QStringLiteral("0x08000000"));
    window->AddBurnFileToTable(hex, 0);
    // The box names the user's copy, not the file in the window's own folder.
    ExpectOneAssertBox(QStringLiteral("Failed to open the %1 file. Please obtain file write permission or unoccupy "
                                      "and try again.")
                           .arg(UserCopy(QStringLiteral("0"))));
    EXPECT_EQ(window->Rows().size(), 0);
}

TEST_F(HexTest, WhatCountsAsAHexFile)
{
    const QByteArray image = RandomBytes(100, 5);
    // Any case, anywhere in the path.
    const QString upper = ObjcopyHex(QStringLiteral("image.HEX.bin"), image, QStringLiteral("0x08000000"));
    // The name ends in .bin and has .HEX in the middle. If it were taken as binary, the row would
    // point to the HEX text and the comparison with `image` would fail.
    window->AddBurnFileToTable(upper, 0);
    ASSERT_EQ(window->Rows().size(), 1);
    EXPECT_EQ(ReadFile(window->Rows()[0].filePath), image);

    // Other chip types burn binary images only: a HEX file's text would be burnt, so it is refused.
    filetest::ChipAppDir wifi(3);
    // A second window for chip type 3 shares the prompt of the fixture, so its box is found in the
    // same list.
    FilesWindow wifiWindow(3);
    const QString hex = ObjcopyHex(QStringLiteral("plain.hex"), image, QStringLiteral("0x08000000"));
    prompt.messages.clear();
    wifiWindow.AddBurnFileToTable(hex, 0);
    EXPECT_TRUE(wifiWindow.Rows().isEmpty());
    EXPECT_TRUE(prompt.Texts().join('\n').contains(QStringLiteral("plain.hex is an Intel HEX file")))
        << prompt.Texts().join('\n').toStdString();
}

TEST_F(HexTest, TwoHexFilesAddedAtTheSameRowKeepTheirOwnImages)
{
    window->SetRows({filetest::PlainRow(app.File(QStringLiteral("first.bin"), "1"))});
    const QByteArray a = RandomBytes(500, 1);
    const QByteArray b = RandomBytes(600, 2);
    // Both files are added after row 0: a.hex lands at index 1, then b.hex takes index 1 and
    // pushes a.hex to 2. Naming the output by the clicked row alone would let the second image
    // replace the first.
    window->AddBurnFileToTable(ObjcopyHex(QStringLiteral("a.hex"), a, QStringLiteral("0x08000000")), 0);
    window->AddBurnFileToTable(ObjcopyHex(QStringLiteral("b.hex"), b, QStringLiteral("0x08000000")), 0);
    const QVector<BinFileInfo> rows = window->Rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(ReadFile(rows[1].filePath), b);
    EXPECT_EQ(ReadFile(rows[2].filePath), a);
    EXPECT_NE(rows[1].filePath, rows[2].filePath);
}

TEST_F(HexTest, ConversionReportsItsCodesAndTheStartAddress)
{
    QString path = ObjcopyHex(QStringLiteral("s.hex"), "12345", QStringLiteral("0x08000000"));
    int start = 0;
    // `path` goes in as the HEX file and comes back as the binary one; the empty suffix gives
    // plain hexToBin.bin.
    EXPECT_TRUE(window->ConvertHexToBin(path, &start, QString()));
    EXPECT_EQ(path, Converted(QString()));
    EXPECT_EQ(static_cast<quint32>(start), 0x08000000u);
    EXPECT_EQ(ReadFile(path), QByteArray("12345"));

    // A marker value: a failed conversion must leave the caller's start address alone. The codes
    // are 4 for a file that cannot be opened and 1 for a file without data, and the function
    // itself shows no box.
    int untouched = 7;
    EXPECT_EQ(BurnDlg::BurnDlg::HexFileToBinFile(app.path() + QStringLiteral("/none.hex"), Converted("x"), &untouched),
              4);
    EXPECT_EQ(BurnDlg::BurnDlg::HexFileToBinFile(app.File(QStringLiteral("e.hex"), ":00000001FF\r\n"), Converted("x"),
                                                 &untouched),
              1);
    EXPECT_EQ(untouched, 7);
    EXPECT_TRUE(prompt.messages.isEmpty());

    // Address 0 gives an empty text. Other values are lower-case hex without padding, and an int
    // with the top bit set is printed as unsigned, so 0xFFFF0000 does not turn into a negative
    // number.
    EXPECT_EQ(BurnDlg::BurnDlg::HexStartAddressText(0), QString());
    EXPECT_EQ(BurnDlg::BurnDlg::HexStartAddressText(0x1F000), QStringLiteral("0x1f000"));
    EXPECT_EQ(BurnDlg::BurnDlg::HexStartAddressText(static_cast<int>(0xFFFF0000u)), QStringLiteral("0xffff0000"));
}

}  // namespace
