// The MCU window driven offscreen with its real controller against the simulated MCU board: an image
// split around the first protect area is burnt, read back and the main area erased; the flash mirror
// holds the image outside the areas and the protected bytes never change. A failing download ends
// the burn as a failure with the window usable again.
#include "mcu_fixture.h"
#include "mcudlg_fixtures.h"

#include "controllers/mcu/mcudelays.h"
#include "controllers/mcu/mcuregistration.h"
#include "engine/burnctrl.h"
#include "windows/mcu/burndlgmcu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QTextEdit>

namespace {

using mcutest::kMainStart;

constexpr uint32_t kProtectStart = 0x08030000;  // the sample's first protect area
constexpr uint32_t kProtectEnd = 0x08031000;
constexpr uint32_t kSecondStart = 0x0803F000;   // its second one, up to the main area's end
constexpr uint32_t kImageAddress = 0x0802E000;
constexpr int kImageSize = 0x4000;
constexpr int kFlashSize = 0x48000;

class McuWindowE2e : public mcutest::McuFixture {
protected:
    void SetUp() override
    {
        McuFixture::SetUp();
        app = std::make_unique<mcutest::McuAppDir>();
        app->writeFile(QStringLiteral("configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=28\n");
        mcu::RegisterMcuFamily();
        platform::SetPrompt(&prompt);
    }
    void TearDown() override
    {
        window.reset();
        platform::SetPrompt(nullptr);
        app.reset();
        McuFixture::TearDown();
    }

    // A board whose flash starts as a known pattern, so an untouched range can be told from an erased one.
    void StartBoard(const QMap<QString, QString>& extra = {})
    {
        before = mcutest::Pattern(kFlashSize, 9);
        QFile flash(dir.filePath(QStringLiteral("mcu3.flash")));
        ASSERT_TRUE(flash.open(QIODevice::WriteOnly));
        flash.write(before);
        flash.close();
        QMap<QString, QString> keys{{QStringLiteral("keep_flash"), QStringLiteral("1")},
                                    {QStringLiteral("protected"), QStringLiteral("0")}};
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            keys.insert(it.key(), it.value());
        }
        MakeBench(keys);
        before = Flash();  // with the parameter area's protection byte as the board set it
    }

    void OpenWindow()
    {
        window = std::make_unique<BurnDlg::BurnDlgMcu>(28);
        BurnCtrl* ctrl = window->Controller();
        ASSERT_NE(ctrl, nullptr);
        TimeoutTable table;
        for (const McuDelay::Delay& d : {McuDelay::kAfterChipId, McuDelay::kBeforeReopen, McuDelay::kCancelToDestroy,
                                         McuDelay::kAfterUnprotect, McuDelay::kBeforeReopenAfterUnprotect,
                                         McuDelay::kVerifyPerBlock}) {
            table.familyDelays.insert(QString::fromLatin1(d.name), 1);
        }
        ctrl->SetTimeoutTable(table);
        auto* com = window->findChild<QComboBox*>(QStringLiteral("cbCom"));
        com->addItem(QStringLiteral("COM3"));
        com->setCurrentText(QStringLiteral("COM3"));
    }

    void Click(const char* name) { window->findChild<QPushButton*>(QLatin1String(name))->click(); }
    QString Log() const { return window->findChild<QTextEdit*>(QStringLiteral("textEditReceive"))->toPlainText(); }
    bool Usable(const char* name) const { return window->findChild<QPushButton*>(QLatin1String(name))->isEnabled(); }
    static qint64 Offset(uint32_t address) { return address - kMainStart; }

    void ConnectAndWait()
    {
        Click("pbConnect");
        // Connected is set when the link opens; the chip id is read after it, so wait for the whole connect.
        ASSERT_TRUE(testsupport::WaitFor(
            [this] {
                return window->Controller()->IsConnected() && Log().contains(QStringLiteral("Connect successfully.")) &&
                       !window->Controller()->IsBusy();
            },
            20000))
            << Log().toStdString() << Events().join(QLatin1Char(' ')).toStdString();
    }

    std::unique_ptr<mcutest::McuAppDir> app;
    platform::ScriptedPrompt prompt;
    std::unique_ptr<BurnDlg::BurnDlgMcu> window;
    QByteArray before;
};

TEST_F(McuWindowE2e, BurnExportAndEraseKeepTheProtectedRangeUntouched)
{
    StartBoard();
    OpenWindow();
    const QByteArray image = mcutest::Pattern(kImageSize, 4);
    const QString imagePath = WriteFile(QStringLiteral("app.bin"), image);
    window->AddFileToTable(imagePath, kImageAddress);
    // Verify after burning; no start of the program, which would end the link before the read-back.
    window->findChild<QCheckBox*>(QStringLiteral("cbReadBack"))->setChecked(true);
    window->findChild<QCheckBox*>(QStringLiteral("cbRunDirectly"))->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());

    testsupport::SignalRecord finished(window->Controller(), &BurnCtrl::SignalBurnFileFinish);
    Click("btnStartBurn");
    ASSERT_TRUE(testsupport::WaitFor([&] { return finished.size() == 1 && Usable("btnStartBurn"); }, 30000))
        << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("All images burnt successfully.")));
    const QByteArray burnt = Flash();
    const qint64 head = kProtectStart - kImageAddress;
    const qint64 tail = kImageAddress + kImageSize - kProtectEnd;
    EXPECT_EQ(burnt.mid(Offset(kImageAddress), head), image.left(head));
    EXPECT_EQ(burnt.mid(Offset(kProtectStart), kProtectEnd - kProtectStart),
              before.mid(Offset(kProtectStart), kProtectEnd - kProtectStart));
    EXPECT_EQ(burnt.mid(Offset(kProtectEnd), tail), image.right(tail));

    // Read back the image's range; cmp is the judge.
    const QString target = dir.filePath(QStringLiteral("readback.bin"));
    window->findChild<QLineEdit*>(QStringLiteral("leSelectTarget"))->setText(target);
    window->findChild<QLineEdit*>(QStringLiteral("leAddr"))->setText(QString::number(kImageAddress, 16));
    window->findChild<QLineEdit*>(QStringLiteral("leSize"))->setText(QString::number(kImageSize));
    testsupport::SignalRecord exported(window->Controller(), &BurnCtrl::SignalExportSuccess);
    Click("pbExport");
    ASSERT_TRUE(testsupport::WaitFor([&] { return exported.size() == 1 && Usable("pbExport"); }, 20000))
        << Log().toStdString();
    QProcess cmp;
    cmp.start(QStringLiteral("cmp"), {QStringLiteral("-n"), QString::number(kImageSize), QStringLiteral("-i"),
                                      QStringLiteral("0:%1").arg(Offset(kImageAddress)), target,
                                      dir.filePath(QStringLiteral("mcu3.flash"))});
    ASSERT_TRUE(cmp.waitForFinished(10000));
    EXPECT_EQ(cmp.exitCode(), 0) << cmp.readAllStandardOutput().constData();
    EXPECT_EQ(QFileInfo(target).size(), kImageSize);

    // Erase all: the main area but the two protect areas becomes 0xFF.
    Click("pbEraseAll");
    ASSERT_TRUE(testsupport::WaitFor([&] { return Log().count(QStringLiteral("Erase successfully.")) == 2; }, 20000))
        << Log().toStdString();
    const QByteArray erased = Flash();
    EXPECT_EQ(erased.mid(0, Offset(kProtectStart)), QByteArray(Offset(kProtectStart), '\xFF'));
    EXPECT_EQ(erased.mid(Offset(kProtectStart), kProtectEnd - kProtectStart),
              before.mid(Offset(kProtectStart), kProtectEnd - kProtectStart));
    EXPECT_EQ(erased.mid(Offset(kProtectEnd), kSecondStart - kProtectEnd),
              QByteArray(static_cast<int>(kSecondStart - kProtectEnd), '\xFF'));
    EXPECT_EQ(erased.mid(Offset(kSecondStart)), before.mid(Offset(kSecondStart)));

    // The picture of the README, taken with the run's log in the pane.
    const QPixmap picture = window->grab();
    EXPECT_FALSE(picture.isNull());
    const QString folder = qEnvironmentVariable("EMBERVOX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("mcu.png"))));
    }
}

TEST_F(McuWindowE2e, AFailedDownloadEndsAsAFailureAndTheWindowIsUsableAgain)
{
    StartBoard({{QStringLiteral("fault"), QStringLiteral("fail@DownloadToFlash")}});
    OpenWindow();
    window->AddFileToTable(WriteFile(QStringLiteral("app.bin"), mcutest::Pattern(0x1000, 5)), kMainStart);
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    testsupport::SignalRecord failed(window->Controller(), &BurnCtrl::SignalBurnFileFailed);
    Click("btnStartBurn");
    ASSERT_TRUE(testsupport::WaitFor([&] { return failed.size() == 1 && Usable("btnStartBurn"); }, 30000))
        << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Images burn failed.")));
    EXPECT_FALSE(Log().contains(QStringLiteral("All images burnt successfully.")));
    EXPECT_EQ(Flash().mid(Offset(kProtectStart)), before.mid(Offset(kProtectStart)));
    // The controller closed the link: the window offers to connect again, and may.
    ASSERT_TRUE(testsupport::WaitFor(
        [this] { return window->findChild<QPushButton*>(QStringLiteral("pbConnect"))->text() == QStringLiteral("Connect"); }));
    EXPECT_FALSE(window->Controller()->IsConnected());
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
}

// The image file is rewritten once the window's download is under way: the board gets the file as it
// was when the burn began, and the read-back check compares with that.
TEST_F(McuWindowE2e, TheBurnTakesTheImageAsItWasWhenItBegan)
{
    StartBoard({{QStringLiteral("rate"), QStringLiteral("40000")}});
    OpenWindow();
    const QByteArray image = mcutest::Pattern(0x10000, 6);
    window->AddFileToTable(WriteFile(QStringLiteral("app.bin"), image), kMainStart);
    window->findChild<QCheckBox*>(QStringLiteral("cbReadBack"))->setChecked(true);
    window->findChild<QCheckBox*>(QStringLiteral("cbRunDirectly"))->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    testsupport::SignalRecord finished(window->Controller(), &BurnCtrl::SignalBurnFileFinish);
    testsupport::SignalRecord failed(window->Controller(), &BurnCtrl::SignalBurnFileFailed);
    Click("btnStartBurn");
    const auto* bar = window->findChild<QProgressBar*>(QStringLiteral("progressBarReceive"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return bar->value() >= 30 || finished.size() + failed.size() > 0; }, 30000));
    ASSERT_TRUE(finished.isEmpty() && failed.isEmpty()) << "the download ended before the file changed";
    WriteFile(QStringLiteral("app.bin"), mcutest::Pattern(0x10000, 7));
    ASSERT_TRUE(testsupport::WaitFor([&] { return finished.size() + failed.size() == 1 && Usable("btnStartBurn"); }, 30000))
        << Log().toStdString();
    EXPECT_EQ(finished.size(), 1) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Check successfully."))) << Log().toStdString();
    EXPECT_EQ(Flash().mid(0, image.size()), image);
}

// Start burn checks the ticked rows with what the controller burns them with, the model's 1 KiB erase
// unit included: b.bin (0x100 bytes at the main area's start), burnt after a.bin (0x100 bytes at
// 0x200), would be erased for a whole unit from its address, over a.bin. A box names both and the
// range, and nothing reaches the board.
TEST_F(McuWindowE2e, StartRefusesAListWhoseRoundedEraseWouldWipeAnEarlierImage)
{
    StartBoard();
    OpenWindow();
    Package({{QStringLiteral("a.bin"), 1, kMainStart + 0x200, mcutest::Pattern(0x100, 1)},
             {QStringLiteral("b.bin"), 1, kMainStart, mcutest::Pattern(0x100, 2)}},
            QStringLiteral("pair.fwpkg"));
    window->AddFileToTable(dir.filePath(QStringLiteral("pair.fwpkg")), 0);
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    const int events = Events().size();
    prompt.messages.clear();
    Click("btnStartBurn");
    ASSERT_EQ(prompt.Texts().size(), 1) << Log().toStdString();
    EXPECT_TRUE(prompt.Texts().first().startsWith(
        QStringLiteral("a.bin and b.bin overlap in flash at 0x8000200-0x80002ff: the board erases 0x8000000-0x80003ff "
                       "before it writes b.bin")))
        << prompt.Texts().first().toStdString();
    EXPECT_TRUE(Usable("btnStartBurn"));
    EXPECT_EQ(Events().size(), events) << Events().mid(events).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(Flash(), before);
}

// Start burn judges what the board erases for each ticked row against both protect areas: a 0x100-byte
// image just below an area is erased for a whole 1 KiB unit from its address, into the area. A box
// names the image, the range and the area, and nothing reaches the board; a unit-long image there burns.
TEST_F(McuWindowE2e, StartRefusesAnImageWhoseEraseReachesIntoAProtectArea)
{
    struct Case {
        uint32_t address;
        int size;
        const char* box;  // empty: it burns
    };
    const Case cases[] = {
        {kSecondStart - 0x100, 0x100, "app.bin would have the board erase 0x803ef00-0x803f2ff"},
        {kProtectStart - 0x100, 0x100, "app.bin would have the board erase 0x802ff00-0x80302ff"},
        {kSecondStart - 0x400, 0x400, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        StartBoard();
        OpenWindow();
        window->AddFileToTable(WriteFile(QStringLiteral("app.bin"), mcutest::Pattern(c.size, 3)), c.address);
        window->findChild<QCheckBox*>(QStringLiteral("cbRunDirectly"))->setChecked(false);
        ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
        const int events = Events().size();
        prompt.messages.clear();
        testsupport::SignalRecord finished(window->Controller(), &BurnCtrl::SignalBurnFileFinish);
        Click("btnStartBurn");
        if (*c.box != 0) {
            ASSERT_EQ(prompt.Texts().size(), 1) << Log().toStdString();
            EXPECT_TRUE(prompt.Texts().first().startsWith(QLatin1String(c.box)) &&
                        prompt.Texts().first().contains(QLatin1String("protect area")))
                << prompt.Texts().first().toStdString();
            EXPECT_TRUE(Usable("btnStartBurn"));
            EXPECT_EQ(Events().size(), events) << Events().mid(events).join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(Flash(), before);
        } else {
            ASSERT_TRUE(testsupport::WaitFor([&] { return finished.size() == 1 && Usable("btnStartBurn"); }, 30000))
                << Log().toStdString();
            EXPECT_EQ(Flash().mid(Offset(kSecondStart)), before.mid(Offset(kSecondStart)));
        }
        window.reset();
    }
}

// A burn writes the main area below the second protect area and nothing else: Start burn refuses a
// ticked row anywhere else (the model's SRAM at 0x20000000, one byte into the second protect area)
// with a box naming the image and where it would be written, and nothing more reaches the board. The
// same image a byte shorter burns.
TEST_F(McuWindowE2e, StartRefusesAnImageOutsideTheMainAreaBelowItsLimit)
{
    struct Case {
        const char* name;
        uint32_t address;
        int size;
        const char* box;  // empty: it burns
    };
    const Case cases[] = {
        {"in SRAM", 0x20000000, 0x100,
         "app.bin would be written at 0x20000000-0x200000ff, in the model's SRAM 0x20000000-0x2000ffff, which a "
         "burn does not write"},
        {"one byte into the second protect area", kSecondStart - 0x1000, 0x1001,
         "app.bin would have the board erase 0x803e000-0x803f3ff (its length, rounded up to the model's erase "
         "unit), which reaches into the second protect area 0x803f000-0x803ffff."},
        {"up to the second protect area", kSecondStart - 0x1000, 0x1000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartBoard();
        OpenWindow();
        const QByteArray image = mcutest::Pattern(c.size, 5);
        window->AddFileToTable(WriteFile(QStringLiteral("app.bin"), image), static_cast<int>(c.address));
        window->findChild<QCheckBox*>(QStringLiteral("cbRunDirectly"))->setChecked(false);
        ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
        const int events = Events().size();
        prompt.messages.clear();
        testsupport::SignalRecord finished(window->Controller(), &BurnCtrl::SignalBurnFileFinish);
        Click("btnStartBurn");
        if (*c.box == 0) {
            ASSERT_TRUE(testsupport::WaitFor([&] { return finished.size() == 1 && Usable("btnStartBurn"); }, 30000))
                << Log().toStdString();
            EXPECT_EQ(Flash().mid(Offset(c.address), c.size), image);
            EXPECT_EQ(Flash().mid(Offset(kSecondStart)), before.mid(Offset(kSecondStart)));
        } else {
            ASSERT_EQ(prompt.Texts().size(), 1) << Log().toStdString();
            EXPECT_TRUE(prompt.Texts().first().startsWith(QLatin1String(c.box))) << prompt.Texts().first().toStdString();
            EXPECT_TRUE(Usable("btnStartBurn"));
            EXPECT_FALSE(Log().contains(QStringLiteral("Images burn failed."))) << Log().toStdString();
            // Nothing more reached the board: the link stays open, unused.
            EXPECT_FALSE(testsupport::WaitFor([&] { return Events().size() != events; }, 300))
                << Events().mid(events).join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(Flash(), before);
        }
        window.reset();
    }
}

}  // namespace
