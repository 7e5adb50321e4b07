// Connecting an MCU controller to the simulated boards: every connection type with the calls and codes
// it makes, the chip id check, reopening and closing.
#include "mcu_fixture.h"

#include "sim/simmcuboard.h"

namespace mcutest {
namespace {

using EmbervoxSpace::BurnCtrlMcu;

class McuConnect : public McuFixture {};

// One row of the connection table: the type to set on the controller, the journal event its open
// must leave, and the event that proves the chip id was read.
struct LinkCase {
    int type;
    const char* openEvent;
    int usbMode;  // OpenUsb's mode, 0 for the others
    const char* chipIdCall;  // how the id is read
};

// Each row runs the whole cycle of connect, check and reset. The checks compare two independent
// records, the signals the controller sent and the calls the simulated board wrote to its journal.
TEST_F(McuConnect, EveryConnectionTypeOpensItsLinkAndReadsTheChipId)
{
    const LinkCase cases[] = {
        {BurnCtrlMcu::kUart, "OpenSerialPort", 0, "SendCmd"},
        {BurnCtrlMcu::kUsb, "OpenUsb", 1, "SendCmd"},
        {BurnCtrlMcu::kI2c, "OpenUsb", 2, "SendCmd"},
        {BurnCtrlMcu::kSpi, "OpenUsb", 3, "SendCmd"},
        {BurnCtrlMcu::kCan, "OpenUsb", 4, "SendCmd"},
        {BurnCtrlMcu::kJtag, "OpenJtag", 0, "UploadFile"},
        {BurnCtrlMcu::kSwd, "OpenJtag", 0, "UploadFile"},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.type);
        // A new bench for each row deletes the old journals, so the check for exactly one open
        // event counts this row alone.
        MakeBench();
        auto ctrl = MakeCtrl(c.type);
        // The recorder has to be attached before Connect, because signals sent earlier would be
        // missing from its lists.
        Recorder rec(ctrl.get());
        ASSERT_TRUE(Connect(ctrl.get())) << rec.AllLogs().toStdString();
        EXPECT_TRUE(ctrl->IsStarted());
        // A connect on its own ends in the doing state. No final result is reported until a later
        // operation or a failure.
        EXPECT_EQ(rec.Results(), (QList<int>{BurnCtrlMcu::kResultWaiting, BurnCtrlMcu::kResultDoing}));
        EXPECT_EQ(rec.ConnectStates(), QList<bool>{true});
        ASSERT_EQ(rec.chipIds.size(), 1);
        EXPECT_EQ(rec.chipIds.at(0).at(1).toUInt(), static_cast<uint>(kChipCode));
        EXPECT_TRUE(rec.AllLogs().contains(QStringLiteral("Connect successfully.")));

        const QList<QJsonObject> link = Journal(QStringLiteral("SetLinkParameters"));
        ASSERT_FALSE(link.isEmpty());
        EXPECT_EQ(link.last().value(QStringLiteral("baud")).toInt(), 115200);
        // The 20 comes from MakeCtrl, which sets i2cParam for I2C only, so the other types must
        // show 0.
        EXPECT_EQ(link.last().value(QStringLiteral("i2c_param")).toInt(), c.type == BurnCtrlMcu::kI2c ? 20 : 0);
        const QList<QJsonObject> opens = Journal(QString::fromLatin1(c.openEvent));
        ASSERT_EQ(opens.size(), 1);
        EXPECT_EQ(opens.first().value(QStringLiteral("result")).toInt(), 1);
        if (c.usbMode != 0) {
            EXPECT_EQ(opens.first().value(QStringLiteral("mode")).toInt(), c.usbMode);
            EXPECT_EQ(opens.first().value(QStringLiteral("vid")).toInt(), 0x1234);
        }
        if (c.type == BurnCtrlMcu::kJtag || c.type == BurnCtrlMcu::kSwd) {
            EXPECT_EQ(opens.first().value(QStringLiteral("target")).toString(),
                      c.type == BurnCtrlMcu::kJtag ? QStringLiteral("evm_jtag.cfg") : QStringLiteral("evm_swd.cfg"));
            EXPECT_EQ(opens.first().value(QStringLiteral("config")).toString(), QStringLiteral("cmsis-dap.cfg"));
            EXPECT_EQ(opens.first().value(QStringLiteral("frequency")).toInt(), 1000);
            // The two file settings precede the open.
            const QStringList events = Events();
            EXPECT_LT(events.indexOf(QStringLiteral("SetOpenocdParamTxtFile")), events.indexOf(QStringLiteral("OpenJtag")));
            EXPECT_LT(events.indexOf(QStringLiteral("SetCalcCheckSumFile")), events.indexOf(QStringLiteral("OpenJtag")));
        } else {
            // Outside the debugger types the id command b7 is the only command a connect may send;
            // an extra or repeated one breaks this equality.
            EXPECT_EQ(Commands(), QStringList{QStringLiteral("b7")});
        }
        EXPECT_FALSE(Journal(QString::fromLatin1(c.chipIdCall)).isEmpty());

        // The reset runs on the worker's thread, like the connect. Afterwards both counts must be
        // back at zero: the library's open handles and the controller class's own device count.
        OnWorker(ctrl.get(), [&] { ctrl->ResetUIAndFSM(); });
        EXPECT_FALSE(ctrl->IsStarted());
        EXPECT_FALSE(ctrl->IsConnected());
        EXPECT_EQ(lib->OpenHandleCount(), 0);
        EXPECT_EQ(BurnCtrlMcu::OpenDeviceCount(), 0);
    }
}

// In both cases the link itself opens and the failure comes later, at the id check, so the
// controller has to close what it had already opened.
TEST_F(McuConnect, AWrongOrUnreadableChipIdFailsAndCloses)
{
    struct Case {
        const char* what;
        QMap<QString, QString> keys;
        QList<uint32_t> expected;
    };
    // The first row expects only 0x40006 while the board reports kChipCode. The second leaves the
    // list empty, so its failure comes from the unanswered command B7 and not from a comparison.
    const Case cases[] = {
        {"another model's id", {}, {0x40006}},
        {"the id command unanswered", {{QStringLiteral("fault"), QStringLiteral("cmdfail@B7")}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeBench(c.keys);
        auto ctrl = MakeCtrl();
        ctrl->SetExpectedChipIds(c.expected);
        Recorder rec(ctrl.get());
        EXPECT_FALSE(Connect(ctrl.get()));
        // value() returns 0 when no result was recorded, where last() on an empty list would stop
        // the whole run.
        EXPECT_EQ(rec.Results().value(rec.Results().size() - 1), BurnCtrlMcu::kResultFail);
        EXPECT_TRUE(rec.AllLogs().contains(QStringLiteral("Connect failed.")));
        EXPECT_EQ(rec.Tips().size(), c.expected.isEmpty() ? 1 : 1);
        EXPECT_EQ(lib->OpenHandleCount(), 0);
        // Exactly one destroy shows that the opened handle was released once, neither left open
        // nor closed twice.
        EXPECT_EQ(Journal(QStringLiteral("DestroyDevice")).size(), 1);
    }
}

// Covers links that fail before any id can be read: first a serial port without a board, then a
// debugger whose target file is unknown.
TEST_F(McuConnect, ALinkNobodyAnswersFailsWithItsHelp)
{
    MakeBench();
    // The bench has boards on ports 3 and 4 only, so nothing answers on COM9.
    auto ctrl = MakeCtrl(BurnCtrlMcu::kUart, QStringLiteral("COM9"));
    Recorder rec(ctrl.get());
    EXPECT_FALSE(Connect(ctrl.get()));
    EXPECT_EQ(rec.Results().last(), BurnCtrlMcu::kResultFail);
    EXPECT_EQ(rec.ConnectStates(), QList<bool>{false});
    EXPECT_FALSE(rec.LogsIn(Qt::red).isEmpty());
    EXPECT_EQ(rec.Tips().size(), 1);

    // A debugger without its target file never opens.
    auto jtag = MakeCtrl(BurnCtrlMcu::kJtag);
    JtagTargetInfo info;
    info.targetFileJTAG = QStringLiteral("missing_jtag.cfg");
    // This replaces the whole target info from MakeCtrl, including its text and ELF paths. The
    // file named here is neither created by SetUp nor listed in the board's jtag_targets.
    jtag->SetJtagTargetInfo(info);
    Recorder jrec(jtag.get());
    EXPECT_FALSE(Connect(jtag.get()));
    EXPECT_EQ(jrec.Results().last(), BurnCtrlMcu::kResultFail);
    EXPECT_EQ(lib->OpenHandleCount(), 0);
}

TEST_F(McuConnect, AnOpenWaitsForTheResetAndACancelEndsTheWait)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("absent")}});
    auto ctrl = MakeCtrl(BurnCtrlMcu::kUsb);
    Recorder rec(ctrl.get());
    // The call is queued on the worker's thread and returns at once, unlike OnWorker, so the test
    // can cancel while the connect is still running. The lambda holds ctrl by reference, so the
    // test waits for the failure before leaving.
    QMetaObject::invokeMethod(ctrl->GetWorker(), [&] { ctrl->StartConnect(); });
    // The journal entry shows that the connect has begun; a cancel sent earlier could arrive
    // before there was a wait to end.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !Journal(QStringLiteral("SetLinkParameters")).isEmpty(); }, 5000));
    // Called straight from the test thread, because the worker is still busy inside StartConnect.
    ctrl->CancelBurn();
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.Results().contains(BurnCtrlMcu::kResultFail); }, 5000));
    EXPECT_FALSE(ctrl->IsConnected());
    EXPECT_EQ(lib->OpenHandleCount(), 0);
}

TEST_F(McuConnect, ADebuggerReopenClosesAndOpensAgain)
{
    MakeBench();
    auto ctrl = MakeCtrl(BurnCtrlMcu::kSwd);
    ASSERT_TRUE(Connect(ctrl.get()));
    OnWorker(ctrl.get(), [&] { ctrl->McuReopen(); });
    EXPECT_TRUE(ctrl->IsConnected());
    // Two opens and one destroy: the first handle was closed and the second is still in use, which
    // is why one handle remains.
    EXPECT_EQ(Journal(QStringLiteral("OpenJtag")).size(), 2);
    EXPECT_EQ(Journal(QStringLiteral("DestroyDevice")).size(), 1);
    EXPECT_EQ(lib->OpenHandleCount(), 1);

    // Over a serial link a reopen keeps the link and only sets the chip type.
    auto uart = MakeCtrl(BurnCtrlMcu::kUart, QStringLiteral("COM4"));
    ASSERT_TRUE(Connect(uart.get()));
    OnWorker(uart.get(), [&] { uart->McuReopen(); });
    EXPECT_EQ(Journal(QStringLiteral("OpenSerialPort"), QStringLiteral("mcu4")).size(), 1);
    EXPECT_TRUE(uart->IsConnected());
    OnWorker(uart.get(), [&] { uart->ResetUIAndFSM(); });
    OnWorker(ctrl.get(), [&] { ctrl->ResetUIAndFSM(); });
    EXPECT_EQ(lib->OpenHandleCount(), 0);
}

}  // namespace
}  // namespace mcutest
