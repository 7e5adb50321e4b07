// The parameter and info areas through an MCU controller: lifting protection, writing the packed area,
// reading it back for the dialog, the rollback chip, and failed reads handing the dialog nothing.
#include "mcu_fixture.h"

#include "controllers/mcu/mcuparampacker.h"
#include "engine/mcurecords.h"

namespace mcutest {
namespace {

using EmbervoxSpace::BurnCtrlMcu;

// The last two arguments are passed for the protection field only; the others keep an enable value
// of -1, which no 8-bit value can match.
ParameterInfo Field(const char* name, int bits, uint32_t value, uint32_t readValue = 0, int enable = -1)
{
    ParameterInfo info;
    info.name = QString::fromLatin1(name);
    info.bitWidth = bits;
    info.value = value;
    info.readValue = readValue;
    info.enableValue = enable;
    return info;
}

// The helpers run one controller slot each through OnWorker, which waits, so a test can check
// flash, journal and signals right after the call.
class McuParameters : public McuFixture {
protected:
    // The dialog's settings: protection byte first, as the chip description lists it.
    QList<ParameterInfo> Fields(uint32_t rdp, uint32_t readRdp) const
    {
        // The widths add up to 8+1+1+1+5+8+32 = 56 bits, hence the 7 packed bytes checked later.
        // reserved0 fills up the byte begun by the three one-bit flags.
        return {Field("rdp_level", 8, rdp, readRdp, 0xA5), Field("uart_access", 1, 1), Field("usb_access", 1, 0),
                Field("wdt_enable", 1, 1), Field("reserved0", 5, 0), Field("boot_delay_ms", 8, 0x3C),
                Field("user_word", 32, 0xCAFEF00D)};
    }
    // The list must start with the protection field, since first() is taken as such. The bit total
    // comes from the same list and so follows any change to Fields.
    void Configure(BurnCtrlMcu* ctrl, const QList<ParameterInfo>& fields)
    {
        ctrl->SetTotalDigits(McuParamArea::TotalBits(fields));
        ctrl->SetParamStartAddress(kParamStart);
        ctrl->SetProtectionPara(fields.first());
        ctrl->SetChipModeName(QStringLiteral("EVM2001"));
        ctrl->SetIsInfoPart(false);
        ctrl->SetParameterInfoList(fields, {}, {});
        ctrl->SetParameterSaveInfo(dir.filePath(QStringLiteral("parameter.bin")), 1024);
    }
    void Write(BurnCtrlMcu* ctrl)
    {
        OnWorker(ctrl, [ctrl] { ctrl->SlotSetParameter(); });
    }
    void ReadMain(BurnCtrlMcu* ctrl)
    {
        OnWorker(ctrl, [ctrl] { ctrl->SlotGetParameter(0, 0); });
    }
    // The range travels as a pointer cast to WPARAM, with 1 as the second argument. ReadMain
    // passes 0 and 0, since Configure has already set the main area's address and length.
    void ReadInfo(BurnCtrlMcu* ctrl, uint32_t address, uint32_t bits, const QString& area)
    {
        auto* request = new McuRangeRequest{address, bits, area};
        OnWorker(ctrl, [ctrl, request] { ctrl->SlotGetParameter(reinterpret_cast<WPARAM>(request), 1); });
    }
};

// The wanted protection byte 0xA5 equals the field's enable value while the value read from the
// chip is 0x00, and that difference starts the unprotect sequence.
TEST_F(McuParameters, LiftingProtectionWritesTheAreaAndReadsItBack)
{
    MakeBench({{QStringLiteral("protected"), QStringLiteral("yes")}});
    auto ctrl = MakeCtrl();
    ASSERT_TRUE(Connect(ctrl.get()));
    const QList<ParameterInfo> fields = Fields(0xA5, 0x00);
    Configure(ctrl.get(), fields);
    Recorder rec(ctrl.get());
    Write(ctrl.get());
    ASSERT_TRUE(rec.AllLogs().contains(QStringLiteral("Set parameter successfully."))) << rec.AllLogs().toStdString();
    const QByteArray packed = McuParamArea::Pack(fields, McuParamArea::TotalBits(fields));
    ASSERT_EQ(packed.size(), 7);
    EXPECT_EQ(static_cast<uint8_t>(packed.at(0)), 0xA5);
    // Unprotect, reset, a new link, then the area erased and written.
    QStringList commands = Commands();
    ASSERT_GE(commands.size(), 4);
    // Index 0 precedes the unprotect and is not compared. f6 unprotects, 87 resets, and e4 erases
    // 0x400 bytes from 0x0803F800, although only 7 bytes are written.
    EXPECT_EQ(commands.mid(1, 3), (QStringList{QStringLiteral("f6"), QStringLiteral("87"),
                                               QStringLiteral("e40803f80000000400")}));
    EXPECT_EQ(Journal(QStringLiteral("OpenSerialPort")).size(), 2);
    EXPECT_EQ(FlashAt(kParamStart, packed.size()), packed);
    EXPECT_EQ(testsupport::ReadAll(dir.filePath(QStringLiteral("parameter.bin"))), packed);

    ReadMain(ctrl.get());
    ASSERT_EQ(rec.parameters.size(), 1);
    EXPECT_EQ(rec.parameters.at(0).at(0).toByteArray(), packed);
    // Decoding starts from zeroed values, so 0xCAFEF00D can only come from the bytes read. As the
    // last field it is right only if the 24 bits before it are counted correctly.
    QList<ParameterInfo> decoded = Fields(0, 0);
    EXPECT_EQ(McuParamArea::Decode(rec.parameters.at(0).at(0).toByteArray(), decoded, true), decoded.size());
    EXPECT_EQ(decoded.last().value, 0xCAFEF00Du);

    // Without the lifting value nothing is unprotected, and a file being burnt never takes the image.
    const QString input = WriteFile(QStringLiteral("app.bin"), Pattern(16, 1));
    // The burn list and the save path now name the same file, and the write has to stop before it
    // sends a command or touches that file.
    ctrl->BuildBurnCmdList(Plain(input, kMainStart));
    ctrl->SetParameterSaveInfo(input, 1024);
    ctrl->SetProtectionPara(Fields(0xA5, 0xA5).first());
    const int before = Commands().size();
    Write(ctrl.get());
    EXPECT_EQ(Commands().size(), before);
    EXPECT_EQ(testsupport::ReadAll(input), Pattern(16, 1));
    EXPECT_EQ(rec.Tips().size(), 1);
}

TEST_F(McuParameters, TheRollbackChipDisconnectsAndTheDebuggerCannotUnprotect)
{
    MakeBench({{QStringLiteral("protected"), QStringLiteral("yes")}, {QStringLiteral("chip_code"), QString::number(0x40005)}});
    auto ctrl = MakeCtrl(BurnCtrlMcu::kUart, QStringLiteral("COM3"), 0x40005);
    ASSERT_TRUE(Connect(ctrl.get()));
    Configure(ctrl.get(), Fields(0xA5, 0x00));
    Recorder rec(ctrl.get());
    Write(ctrl.get());
    // On this chip the unprotect ends in a rollback and a disconnect signal, so the run stops
    // before the area is written and no success text appears.
    EXPECT_EQ(rec.disconnect.size(), 1);
    EXPECT_EQ(Journal(QStringLiteral("rollback")).size(), 1);
    EXPECT_EQ(Journal(QStringLiteral("written")).size(), 0);
    EXPECT_FALSE(rec.AllLogs().contains(QStringLiteral("Set parameter successfully.")));
    // The first controller is reset on its worker and destroyed before MakeBench sets up new
    // boards, so the journal read below holds the debugger run only.
    OnWorker(ctrl.get(), [&] { ctrl->ResetUIAndFSM(); });
    ctrl.reset();

    MakeBench({{QStringLiteral("protected"), QStringLiteral("yes")}});
    auto jtag = MakeCtrl(BurnCtrlMcu::kJtag);
    Recorder jrec(jtag.get());
    // The chip id lies outside the protected main area: a protected chip still connects.
    ASSERT_TRUE(Connect(jtag.get())) << jrec.AllLogs().toStdString();
    Configure(jtag.get(), Fields(0xA5, 0x00));
    Write(jtag.get());
    ASSERT_FALSE(jrec.Tips().isEmpty());
    EXPECT_TRUE(jrec.Tips().last().contains(QStringLiteral("JTAG/SWD cannot be unprotected")));
    EXPECT_EQ(Journal(QStringLiteral("unprotected")).size(), 0);
    OnWorker(jtag.get(), [&] { jtag->ResetUIAndFSM(); });
}

// The faults hit the second and fourth UploadFile calls, and the four reads below make one each:
// info succeeds, info fails, main succeeds, main fails. Connect must make none, or the faults
// would land on other reads.
TEST_F(McuParameters, AFailedReadHandsTheDialogNothing)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("fail@UploadFile#2, fail@UploadFile#4")}});
    auto ctrl = MakeCtrl();
    ASSERT_TRUE(Connect(ctrl.get()));
    Configure(ctrl.get(), Fields(0xA5, 0xA5));
    Recorder rec(ctrl.get());
    ReadInfo(ctrl.get(), kInfoStart, 40, QStringLiteral("info0"));
    ASSERT_EQ(rec.infoParameters.size(), 1);
    // 40 bits are 5 bytes, and the untouched info area reads as 0xFF.
    EXPECT_EQ(rec.infoParameters.at(0).at(0).toByteArray(), QByteArray(5, '\xFF'));
    EXPECT_EQ(rec.infoParameters.at(0).at(1).toString(), QStringLiteral("info0"));
    ReadInfo(ctrl.get(), kInfoStart, 40, QStringLiteral("info0"));
    EXPECT_EQ(rec.infoParameters.size(), 1);
    EXPECT_TRUE(rec.LogsIn(Qt::red).join(QString()).contains(QStringLiteral("Get parameter failed.")));

    ReadMain(ctrl.get());
    ASSERT_EQ(rec.parameters.size(), 1);
    ReadMain(ctrl.get());
    EXPECT_EQ(rec.parameters.size(), 1);
}

}  // namespace
}  // namespace mcutest
