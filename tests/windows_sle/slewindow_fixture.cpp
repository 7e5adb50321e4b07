/*
 * Works the SLE window as a user would, against a simulated dongle and board, and reads the
 * outcome from the window, the journals and the burn records. OpenWindow comes first, then
 * Connect, which needs the bench's one dongle and one board; Close ends the session. A failed
 * ASSERT in these helpers leaves only the helper, so callers wrap them in ASSERT_NO_FATAL_FAILURE.
 */
#include "slewindow_fixture.h"

#include "foundation/chiptype.h"
#include "mainwindow/comboboxcom.h"

#include <QDir>
#include <QJsonDocument>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

namespace sletest {

namespace {

QByteArray WindowBench(const QByteArray& board, const QByteArray& dongle)
{
    // Extra keys go at the end of their own section: "fault = unplug@relay#8" lands above the
    // [board] header and so belongs to the dongle.
    return "[dongle]\ntype = sle_dongle\npath = sim:dongle\nproduct = Dongle\njournal = dongle.jsonl\n" + dongle +
           "\n[board]\ntype = sle_board\naddress = 0a:1b:2c:3d:4e:5f\naddress_type = 1\nimage = board.img\n"
           "journal = board.jsonl\n" +
           board + "\n";
}

}  // namespace

bool LinesInOrder(const QString& log, const QStringList& lines)
{
    const QStringList logged = log.split(QLatin1Char('\n'));
    // `at` moves past each match, so a line listed twice must be logged twice. In the log a, b, c
    // the list {a, c} is found, but {c, a} and {a, a} are not.
    int at = 0;
    for (const QString& line : lines) {
        while (at < logged.size() && logged.at(at) != line) {
            ++at;
        }
        if (at == logged.size()) {
            return false;
        }
        ++at;
    }
    return true;
}

void SleWindowTest::SetUp()
{
    SleTest::SetUp();
    platform::SetPrompt(&prompt);
}

void SleWindowTest::TearDown()
{
    // The window goes while the prompt is still installed; a test that has already reset it does
    // no harm.
    window.reset();
    platform::SetPrompt(nullptr);
    SleTest::TearDown();
}

void SleWindowTest::OpenWindow(const QByteArray& board, const QByteArray& dongle)
{
    InstallBench(WindowBench(board, dongle));
    // The window reads the stored chip type at construction, and its controller that chip's config.ini
    // (the report interval).
    app.writeFile(QStringLiteral("configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=21\n");
    window = std::make_unique<BurnDlg::BurnDlgSle>();
    ASSERT_EQ(g_currentChipTypeId, 21);
    // Tests change `timings` before OpenWindow, because the controller is given the table here.
    window->Controller()->SetTimeoutTable(timings);
}

QPushButton* SleWindowTest::Button(const char* name) const
{
    return Child<QPushButton>(name);
}

QProgressBar* SleWindowTest::Bar() const
{
    return Child<QProgressBar>("progressBarReceive");
}

QString SleWindowTest::Log() const
{
    return Child<QTextEdit>("textEditReceive")->toPlainText();
}

QString SleWindowTest::LastLine() const
{
    // Log lines end in a newline, so the last section is empty: "a\nb\n" gives "b".
    return Log().section(QLatin1Char('\n'), -2, -2);
}

void SleWindowTest::Connect()
{
    auto* usb = Child<BurnDlg::ComboBoxCom>("comboBoxUsb");
    ASSERT_EQ(usb->count(), 1);
    EXPECT_TRUE(usb->itemText(0).startsWith(
        QStringLiteral("Dongle (vid: 0xfff1, pid: 0x5e1e, usage: 0x1, usage page: 0xff00)")))
        << usb->itemText(0).toStdString();
    Button("btnOpen")->click();
    EXPECT_EQ(Button("btnOpen")->text(), QStringLiteral("Close"));
    auto* address = Child<BurnDlg::ComboBoxCom>("cbAddress");
    // The address arrives from a search that runs on after the click.
    ASSERT_TRUE(testsupport::WaitFor([&] { return address->count() > 0; }, 20000)) << Log().toStdString();
    EXPECT_EQ(address->currentText(), QStringLiteral("0a:1b:2c:3d:4e:5f"));
    Button("btnConnect")->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Button("btnConnect")->text() == QStringLiteral("Disconnect"); },
                                     20000))
        << Log().toStdString();
}

void SleWindowTest::Close()
{
    Button("btnOpen")->click();
    EXPECT_EQ(Button("btnOpen")->text(), QStringLiteral("Open"));
    // The button changes at once, the log line only later.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Log().contains(QStringLiteral("Close!")); }, 5000));
}

void SleWindowTest::Settle() const
{
    // The empty job queues behind messages already sent, so once it has run they are handled.
    testsupport::RunOnThreadOf(window->Controller(), [] {});
}

QStringList SleWindowTest::DongleCommands() const
{
    QStringList commands;
    // A message with group 2 and code 2 gives "2,2".
    for (const QString& line : JournalEvents(app.path() + QStringLiteral("/dongle.jsonl"), QStringLiteral("message"))) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        commands.append(
            QStringLiteral("%1,%2").arg(o.value(QStringLiteral("group")).toInt()).arg(o.value(QStringLiteral("code")).toInt()));
    }
    return commands;
}

int SleWindowTest::Records() const
{
    int records = 0;
    const QDir folder(app.path() + QStringLiteral("/optLog"));
    for (const QString& name : folder.entryList(QDir::Files)) {
        // One file may hold several records, so matches are counted, not files; a missing folder
        // gives 0.
        records += QString::fromUtf8(testsupport::ReadAll(folder.filePath(name))).count(QStringLiteral("烧写时间"));
    }
    return records;
}

QList<QJsonObject> SleWindowTest::BoardJournal() const
{
    return ReadJournal(app.path() + QStringLiteral("/board.jsonl"));
}

qint64 SleWindowTest::Field(const QJsonObject& event, const char* key)
{
    // Goes through QVariant because values such as epoch_ms do not fit an int; a missing key reads
    // as 0.
    return event.value(QLatin1String(key)).toVariant().toLongLong();
}

}  // namespace sletest
