/*
 * Drives the upgrade dialog through its widgets and checks the messages, the button states and the
 * datagrams that the fake sockets record. The fixture resets the shared upgrade state, installs
 * the fakes and only then creates the dialog, while a scripted prompt answers file choices and
 * collects messages. Some tests click through a whole run; others write a result or flag into the
 * shared state and call a slot directly, so no sender has to run. Tests that lead to a process
 * exit put a hook in its place and remove it before they end.
 */
#include "upgrade_test_support.h"

#include "app/upgrade/multicastdatagram.h"
#include "app/upgrade/packagedescription.h"
#include "app/upgrade/upgradedlg.h"
#include "common/test_support.h"
#include "foundation/chiptype.h"
#include "mainwindow/aboutdlg.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/chiplistdlg.h"
#include "platform/processexit.h"
#include "platform/prompt.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>
#include <memory>

using namespace UpgradeDlgClass;
using upgradetest::FakeSocketFactory;

namespace {

// Each entry is name, start-end, mode. The second number is an end address, not a size, and
// "cover" starts checked while "keep" starts unchecked.
const QByteArray kPartitions = "boot,0x0-0x10000,cover|app,0x10000-0x80000,keep";
// 61 characters, so the cut at 45 falls right after "longer".
const QString kLongDescription = QStringLiteral("Ethernet Controller with a description longer than forty-five");

class UpgradeDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The state is shared by all tests in the process; a flag left set, such as `sending`,
        // would change how the next dialog behaves.
        GetUpgradeState().Reset();
        adapters_ = {{kLongDescription, QStringLiteral("127.0.0.1")},
                     {QStringLiteral("Second"), QStringLiteral("127.0.0.3")}};
        // Must come before the dialog, which fills its adapter list while it is being built.
        seams_ = std::make_unique<upgradetest::ScopedSenderSeams>(&sockets_, adapters_);
        dlg_ = std::make_unique<UpgradeDlg>();
    }
    void TearDown() override
    {
        // The dialog goes first, while the fakes it may still use are in place.
        dlg_.reset();
        seams_.reset();
        GetUpgradeState().Reset();
    }

    template <typename T>
    T* Child(const char* name) const
    {
        T* widget = dlg_->findChild<T*>(QString::fromLatin1(name));
        // ASSERT_NE works only in functions returning void, so a missing or wrongly typed widget
        // is reported here and null goes back to the caller.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QPushButton* Button(const char* name) const { return Child<QPushButton>(name); }
    BurnDlg::BinFileModel* Model() const
    {
        return qobject_cast<BurnDlg::BinFileModel*>(Child<QTableView>("tableView")->model());
    }

    // An image with its description beside it; returns the image path.
    QString WriteImage(const QString& name, int size, const QByteArray& description)
    {
        const QString path = app_.path() + QStringLiteral("/") + name;
        upgradetest::WriteFile(path, upgradetest::PatternBytes(size));
        QByteArray descriptionPath;
        MakeIniPath(path.toUtf8(), descriptionPath);
        // Null and empty differ here: QByteArray() leaves the image without a description file,
        // while an empty but non-null array would write an empty file.
        if (!description.isNull()) {
            upgradetest::WriteFile(QString::fromUtf8(descriptionPath), description);
        }
        return path;
    }
    void Choose(const QString& path)
    {
        // The answer is queued before the click because mouseClick runs the button's slot before
        // it returns. Callers can therefore check the outcome straight after Choose.
        prompt_.fileAnswers.append(path);
        QTest::mouseClick(Button("btnSelectFile"), Qt::LeftButton);
    }
    QString LastMessage() const { return prompt_.messages.isEmpty() ? QString() : prompt_.messages.last().text; }

    // Members are destroyed in reverse order, so the prompt guard goes before the prompt it points
    // to, and the sockets outlive the seams.
    testsupport::TempAppDir app_;
    platform::ScriptedPrompt prompt_;
    platform::ScopedPrompt promptGuard_{&prompt_};
    FakeSocketFactory sockets_;
    QList<NetworkAdapter> adapters_;
    std::unique_ptr<upgradetest::ScopedSenderSeams> seams_;
    std::unique_ptr<UpgradeDlg> dlg_;
};

}  // namespace

TEST_F(UpgradeDlgTest, StartsIdleWithAdaptersAndMenus)
{
    auto* combo = Child<QComboBox>("cbNetworkCard");
    ASSERT_EQ(combo->count(), 2);
    // Only the description is shortened, to 45 characters; the "...IP:" part follows short names
    // too, as the next check shows.
    EXPECT_EQ(combo->itemText(0), kLongDescription.left(45) + QStringLiteral("...IP:127.0.0.1"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Second...IP:127.0.0.3"));
    EXPECT_FALSE(Button("btnStart")->isEnabled());
    EXPECT_FALSE(Button("btnStop")->isEnabled());
    EXPECT_TRUE(Button("btnSelectFile")->isEnabled());
    EXPECT_EQ(GetUpgradeState().upgradePolicy, kPolicyBinImage);
    EXPECT_EQ(GetUpgradeState().job.groupAddressText, QByteArray("224.0.0.119"));

    EXPECT_EQ(Child<QMenu>("menuHelp")->actions().value(0)->text(), QStringLiteral("About"));
    EXPECT_EQ(Child<QMenu>("menuOption")->actions().value(0)->text(), QStringLiteral("Change chip"));
    const auto settingActions = Child<QMenu>("menuSetting")->actions();
    ASSERT_EQ(settingActions.size(), 1);
    QMenu* language = settingActions[0]->menu();
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->title(), QStringLiteral("Language"));
    ASSERT_EQ(language->actions().size(), 2);
    EXPECT_TRUE(language->actions()[0]->isChecked()) << "no TRANSLATE setting means English";
    EXPECT_FALSE(language->actions()[1]->isCheckable());

    // Pressing the combo box rebuilds the list from the adapters present now.
    adapters_.removeLast();
    seams_ = std::make_unique<upgradetest::ScopedSenderSeams>(&sockets_, adapters_);
    QTest::mouseClick(combo, Qt::LeftButton);
    EXPECT_EQ(combo->count(), 1);
}

TEST_F(UpgradeDlgTest, VerifiedImageListsPartitionsAndEnablesStart)
{
    Choose(WriteImage(QStringLiteral("fw.bin"), 2500, upgradetest::StandardDescription(kPartitions)));
    EXPECT_TRUE(prompt_.messages.isEmpty()) << qPrintable(LastMessage());
    EXPECT_TRUE(Button("btnStart")->isEnabled());
    EXPECT_TRUE(Button("btnSelectFile")->isEnabled());

    const BinFileMap rows = Model()->CopyFileInfoMap();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].fileName, QStringLiteral("boot"));
    EXPECT_EQ(rows[0].burnAddr, QStringLiteral("0x0"));
    EXPECT_EQ(rows[0].burnSize, QStringLiteral("0x10000"));
    EXPECT_EQ(rows[1].fileName, QStringLiteral("app"));
    EXPECT_EQ(rows[1].burnAddr, QStringLiteral("0x10000"));
    // The size is end minus start: 0x80000 - 0x10000 = 0x70000.
    EXPECT_EQ(rows[1].burnSize, QStringLiteral("0x70000"));
    EXPECT_TRUE(Model()->IsRowChecked(0));
    EXPECT_FALSE(Model()->IsRowChecked(1));

    // The first header section checks all unless all are checked, then unchecks all.
    auto* header = Child<QTableView>("tableView")->horizontalHeader();
    // Any section other than the first must leave the checks alone, so "app" stays unchecked.
    emit header->sectionClicked(1);
    EXPECT_FALSE(Model()->IsRowChecked(1));
    // "boot" is checked and "app" is not, so this click checks both; the next one finds all
    // checked and clears both.
    emit header->sectionClicked(0);
    EXPECT_TRUE(Model()->IsRowChecked(0) && Model()->IsRowChecked(1));
    emit header->sectionClicked(0);
    EXPECT_FALSE(Model()->IsRowChecked(0) || Model()->IsRowChecked(1));
}

TEST_F(UpgradeDlgTest, UnverifiedImagesAreRefused)
{
    const QByteArray good = upgradetest::StandardDescription(kPartitions);
    // The first two cases edit the text after it was signed, so the stored checksum no longer
    // matches in either. The emptied PCB_VERSION is still expected to give the "incomplete or
    // malformed" text, so that fault takes precedence over the self-check in what the user reads.
    const struct {
        const char* name;
        QString file;
        QByteArray description;
        QString expectedText;
    } cases[] = {
        {"bad self-check", QStringLiteral("crc.bin"), QByteArray(good).replace("fw.bin", "fw.bim"),
         QStringLiteral("self-check")},
        {"missing field", QStringLiteral("field.bin"), QByteArray(good).replace("PCB_VERSION=B", "PCB_VERSION="),
         QStringLiteral("incomplete or malformed")},
        {"no description", QStringLiteral("alone.bin"), QByteArray(),
         QStringLiteral("Make sure the file exists and is readable.")},
        {"upper-case suffix", QStringLiteral("upper.BIN"), good, QStringLiteral("File Version: Error file type.")},
    };
    for (const auto& c : cases) {
        // A verified image first, so the refusal must also clear what it listed.
        Choose(WriteImage(QStringLiteral("fw.bin"), 2500, good));
        ASSERT_EQ(Model()->rowCount(), 2);
        // Cleared so that the count of one below covers the refusal alone.
        prompt_.messages.clear();

        Choose(WriteImage(c.file, 2500, c.description));
        ASSERT_EQ(prompt_.messages.size(), 1) << c.name;
        EXPECT_TRUE(LastMessage().contains(c.expectedText)) << c.name << ": " << qPrintable(LastMessage());
        EXPECT_FALSE(Button("btnStart")->isEnabled()) << c.name;
        EXPECT_TRUE(Button("btnSelectFile")->isEnabled()) << c.name;
        // A refusal because of the suffix is not expected to empty the table, so the row count is
        // checked for the other three cases only.
        if (QString(c.name) != QLatin1String("upper-case suffix")) {
            EXPECT_EQ(Model()->rowCount(), 0) << c.name;
        }
    }
    dlg_->SlotBtnStart();  // even when called directly nothing is sent
    // Open records even refused attempts, so an empty list means that no socket was asked for at
    // all.
    EXPECT_TRUE(sockets_.Configs().isEmpty());
}

TEST_F(UpgradeDlgTest, OtherPackageTypesAreRefusedAtStart)
{
    Choose(WriteImage(QStringLiteral("fw.trx"), 2500, upgradetest::StandardDescription(kPartitions)));
    // The package type does not matter when the file is chosen: a .trx with a good description
    // enables Start, and the refusal comes only on the click.
    ASSERT_TRUE(Button("btnStart")->isEnabled());
    QTest::mouseClick(Button("btnStart"), Qt::LeftButton);
    EXPECT_EQ(LastMessage(), QStringLiteral("Parsing file failed, maybe caused by unmatched upgrade policy."));
    EXPECT_FALSE(Button("btnStop")->isEnabled());

    // An image of 2 GiB or more does not fit the boards' size field.
    const QString big = WriteImage(QStringLiteral("big.bin"), 10, upgradetest::StandardDescription(kPartitions));
    // 1 << 31 is 2147483648, one more than a signed 32-bit integer can hold, and so the smallest
    // size to be refused. Growing the file with resize avoids building 2 GiB in memory. The
    // description still says IMAGE_SIZE=2500, yet Start becomes enabled, so choosing a file does
    // not reject that mismatch.
    ASSERT_TRUE(QFile(big).resize(qint64{1} << 31));
    Choose(big);
    ASSERT_TRUE(Button("btnStart")->isEnabled());
    QTest::mouseClick(Button("btnStart"), Qt::LeftButton);
    EXPECT_EQ(LastMessage(), QStringLiteral("The image is too large. Images must be smaller than 2 GiB."));
    EXPECT_FALSE(Button("btnStop")->isEnabled());
    // Covers both refusals above: each happened before a socket was opened.
    EXPECT_TRUE(sockets_.Configs().isEmpty());
}

// Follows a whole run: choose, start, wait for progress, inspect the first datagram, stop, and
// wait until the sender is quiet. The sender works on its own thread, so the two waits poll
// instead of expecting a result at once.
TEST_F(UpgradeDlgTest, StartSendsWithProgressAndStopStops)
{
    Choose(WriteImage(QStringLiteral("fw.bin"), 2500, upgradetest::StandardDescription(kPartitions)));
    emit Child<QTableView>("tableView")->horizontalHeader()->sectionClicked(0);  // both partitions "cover"
    // Has to be set before Start, since the combo box is disabled while sending. Index 1 is the
    // adapter with 127.0.0.3.
    Child<QComboBox>("cbNetworkCard")->setCurrentIndex(1);
    QTest::mouseClick(Button("btnStart"), Qt::LeftButton);

    EXPECT_FALSE(Button("btnStart")->isEnabled());
    EXPECT_FALSE(Button("btnSelectFile")->isEnabled());
    EXPECT_FALSE(Child<QComboBox>("cbNetworkCard")->isEnabled());
    EXPECT_TRUE(Button("btnStop")->isEnabled());
    auto* passes = Child<QLineEdit>("lineEditSendTime");
    auto* packet = Child<QLineEdit>("lineEditCurrentPacketNo");
    auto* progress = Child<QProgressBar>("progressBarReceive");
    // A pass count of 2 shows that the sender begins the image again by itself. An empty field
    // converts to 0, so the wait simply goes on until the first update.
    ASSERT_TRUE(testsupport::WaitFor([&]() { return passes->text().toInt() >= 2 && progress->value() > 0; }, 5000))
        << "passes " << qPrintable(passes->text()) << " progress " << progress->value();
    EXPECT_FALSE(packet->text().isEmpty());

    const auto configs = sockets_.Configs();
    ASSERT_FALSE(configs.isEmpty());
    EXPECT_EQ(configs[0].localAddress, 0x7F000003u) << "the chosen adapter";
    const auto sent = sockets_.SentDatagrams();
    const auto start = upgradetest::Decode(sent.first().bytes);
    ASSERT_EQ(start.kind, kStartDatagramKind);
    // Partition records are 32 bytes apart and the checked flag sits at offset 28 of each, so the
    // two flags are at 28 and 60. The flag is four bytes, low byte first. The length 4 is passed
    // because the literal contains zero bytes, at which the constructor would otherwise stop.
    EXPECT_EQ(start.payload.mid(28, 4), QByteArray("\x01\0\0\0", 4));
    EXPECT_EQ(start.payload.mid(32 + 28, 4), QByteArray("\x01\0\0\0", 4)) << "app checked: cover";
    EXPECT_EQ(start.imageSize, 2500u);

    QTest::mouseClick(Button("btnStop"), Qt::LeftButton);
    // The buttons change back during the click itself, without waiting for the last datagram.
    EXPECT_FALSE(Button("btnStop")->isEnabled());
    EXPECT_TRUE(Button("btnStart")->isEnabled());
    EXPECT_TRUE(Button("btnSelectFile")->isEnabled());
    EXPECT_TRUE(Child<QComboBox>("cbNetworkCard")->isEnabled());
    // No real count is -1, so the first round can never pass and at least two are needed.
    int count = -1;
    ASSERT_TRUE(testsupport::WaitFor(
        [&]() {
            const int now = sockets_.SentCount();
            QTest::qWait(20);
            // Settled means three equal readings: the previous round's, this round's, and one
            // taken after the 20 ms pause. A datagram sent between any of them starts the
            // comparison again.
            const bool settled = now == count && now == sockets_.SentCount();
            count = now;
            return settled;
        },
        3000))
        << "the sender went on after Stop";
    EXPECT_EQ(GetUpgradeState().sending, 0);
}

// Plays the sender's part by writing result codes into the shared state and calling the timer slot
// by hand, so each code is tested without a real failure.
TEST_F(UpgradeDlgTest, SenderResultsReachTheUser)
{
    Choose(WriteImage(QStringLiteral("fw.bin"), 2500, upgradetest::StandardDescription(kPartitions)));
    UpgradeState& state = GetUpgradeState();

    state.sendResult = 20;  // retrying: only Stop
    dlg_->SlotStartTimerOut();
    EXPECT_TRUE(Button("btnStop")->isEnabled());
    EXPECT_FALSE(Button("btnStart")->isEnabled());
    EXPECT_TRUE(prompt_.messages.isEmpty());

    // The first entry starts from the retrying state, with Stop enabled and Start disabled, so it
    // also proves that a final error switches both buttons back.
    const QPair<int, QString> shown[] = {{9, QStringLiteral("CRC error!")},
                                         {2, QStringLiteral("Failed to open package file.")},
                                         {3, QStringLiteral("Internal error.")},
                                         {10, QStringLiteral("Socket error.")},
                                         {12, QStringLiteral("File sending failed. Check network connection.")},
                                         {16, QStringLiteral("The IP address of network card is incorrect.")}};
    for (const auto& s : shown) {
        state.sendResult = s.first;
        dlg_->SlotStartTimerOut();
        EXPECT_TRUE(LastMessage().startsWith(s.second)) << s.first << ": " << qPrintable(LastMessage());
        EXPECT_EQ(prompt_.messages.last().title, QStringLiteral("Upgrade"));
        // The slot has to clear the result once it is shown, or the next timer tick would show the
        // same message again.
        EXPECT_EQ(state.sendResult, 0);
        EXPECT_FALSE(Button("btnStop")->isEnabled());
        EXPECT_TRUE(Button("btnStart")->isEnabled());
    }

    state.imageSize = 1000;  // at most one payload: full at once
    state.packetNumber = 1;
    // The loop left sendResult at 0, so this tick has only progress to report. 1000 bytes fit in
    // one 1024-byte payload, whereas a 2500-byte image would need three packets.
    dlg_->SlotStartTimerOut();
    EXPECT_EQ(Child<QProgressBar>("progressBarReceive")->value(), 100);
}

TEST_F(UpgradeDlgTest, ChoosingAnImageWhileSendingIsRefused)
{
    // No sender is running; the flag alone must cause the refusal. TearDown resets it for the next
    // test.
    GetUpgradeState().sending = 1;
    Choose(WriteImage(QStringLiteral("fw.bin"), 10, upgradetest::StandardDescription(kPartitions)));
    ASSERT_EQ(prompt_.messages.size(), 1);
    EXPECT_EQ(prompt_.messages[0].icon, platform::PromptIcon::Critical);
    EXPECT_EQ(prompt_.messages[0].title, QStringLiteral("error"));
    EXPECT_EQ(prompt_.messages[0].text, QStringLiteral("Stop file sending before any other operation."));
    EXPECT_EQ(prompt_.messages[0].buttons, QStringList{QStringLiteral("yes")});
    // The description is a good one, so an empty table shows that the refusal came before the
    // image was loaded.
    EXPECT_EQ(Model()->rowCount(), 0);
}

TEST_F(UpgradeDlgTest, LanguageChoiceIsStoredAndRestarts)
{
    int exitCode = 0;
    // Receives the exit code so that the test can go on and check it. The lambda refers to a local
    // variable, so the hook must be removed before the test returns.
    platform::SetExitHook([&exitCode](int code) {
        exitCode = code;
        return true;
    });
    Child<QMenu>("menuSetting")->actions()[0]->menu()->actions()[1]->trigger();
    // The exit may come later from the event loop, so the test waits for it; any code other than 0
    // ends the wait.
    EXPECT_TRUE(testsupport::WaitFor([&exitCode]() { return exitCode != 0; }, 3000));
    platform::SetExitHook(nullptr);
    EXPECT_EQ(exitCode, 773);
    // Read through a new QSettings object from the temporary app directory, so the check covers
    // the stored file and leaves the user's own settings alone. The value 1 matches the index of
    // the triggered menu entry.
    QSettings settings(app_.configureDir() + QStringLiteral("/config_all_chip_type.ini"), QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("ZOQCHIPTYPECONFIG/TRANSLATE")).toInt(), 1);
}

TEST_F(UpgradeDlgTest, ChineseTranslationCoversTheWindow)
{
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral(EMBERVOX_QM_PATH))) << EMBERVOX_QM_PATH;
    QCoreApplication::installTranslator(&chinese);
    // Replaces the dialog from SetUp, which was built without the translator. Widget texts are
    // looked up during construction and stay Chinese after the translator is removed, as the
    // checks below rely on.
    dlg_ = std::make_unique<UpgradeDlg>();
    QCoreApplication::removeTranslator(&chinese);

    EXPECT_EQ(Button("btnStart")->text(), QString::fromUtf8("开始升级"));
    EXPECT_EQ(Button("btnStop")->text(), QString::fromUtf8("停止升级"));
    EXPECT_EQ(Child<QMenu>("menuHelp")->title(), QString::fromUtf8("帮助"));

    // Message texts are translated when they are shown, not when the dialog is built, so the
    // translator has to be installed again around the choice.
    QCoreApplication::installTranslator(&chinese);
    Choose(WriteImage(QStringLiteral("upper.BIN"), 10, upgradetest::StandardDescription(kPartitions)));
    QCoreApplication::removeTranslator(&chinese);
    EXPECT_EQ(LastMessage(), QString::fromUtf8("文件版本：文件类型错误。"));
}

TEST_F(UpgradeDlgTest, AboutAndChipChangeComeFromTheMenus)
{
    Child<QMenu>("menuHelp")->actions().value(0)->trigger();
    // Triggered twice on purpose: a handler that made a new window each time would leave two
    // visible and fail the count below.
    Child<QMenu>("menuHelp")->actions().value(0)->trigger();
    int aboutWindows = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        aboutWindows += qobject_cast<BurnDlg::AboutWindow*>(w) != nullptr && w->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(aboutWindows, 1) << "made on first use, shown again after";

    int exitCode = 0;
    platform::SetExitHook([&exitCode](int code) {
        exitCode = code;
        return true;
    });
    // This is a global that the chip change overwrites, so the old value is kept and put back at
    // the end for the tests that follow.
    const int chipBefore = g_currentChipTypeId;
    Child<QMenu>("menuOption")->actions().value(0)->trigger();
    auto* chips = dlg_->findChild<BurnDlg::ChangeChip*>();
    ASSERT_NE(chips, nullptr);
    // Emitting the signal directly skips picking a chip in the window and allows a name that no
    // list would offer. The handlers run inside the emit, so unlike the language test this one
    // removes the hook and checks the code without waiting.
    emit chips->SignalChanceChipVersion(QStringLiteral("no such chip"));
    platform::SetExitHook(nullptr);
    EXPECT_EQ(exitCode, 773);
    EXPECT_EQ(g_currentChipTypeId, 3) << "an unknown chip name gives 3";
    g_currentChipTypeId = chipBefore;
}
