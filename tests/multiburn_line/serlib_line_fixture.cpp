#include "serlib_line_fixture.h"

#include "controllers/seriallib/burnctrlz9.h"
#include "controllers/seriallib/seriallibregistration.h"
#include "engine/burnctrlfactory.h"
#include "mainwindow/multiburnopener.h"
#include "multiburn/multiburnregistration.h"
#include "multiburn/multipleburndlgforone.h"
#include "sim/simbench.h"
#include "sim/simservices.h"

#include <QDir>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>

namespace serlibline {

namespace {

QString BoardName(int station)
{
    return QStringLiteral("station%1").arg(station);
}

}  // namespace

void SerialLibraryLine::SetUp()
{
    // The station controllers as the family makes them, with a short bound for a board that stops
    // answering in the middle of its burn; the presence probe keeps its own pauses.
    BurnCtrlFactory::RegisterCreator(ControllerKind::Z9, [](int chipType) -> BurnCtrl* {
        auto* ctrl = new BurnCtrlZ9Class::BurnCtrlZ9(chipType, nullptr);
        TimeoutTable table = ctrl->GetTimeoutTable();
        table.familyDelays.insert(QStringLiteral("z9.boardHandshake"), 1500);
        table.timerStopPauseMs = 0;
        ctrl->SetTimeoutTable(table);
        return ctrl;
    });
    BurnDlg::RegisterMultipleBurnDlg();
    images = {{QStringLiteral("loader.bin"), 0, 0, z9wintest::Bytes(3000, 1)},
              {QStringLiteral("app.bin"), 20, 0x10000, z9wintest::Bytes(40000, 2)},
              {QStringLiteral("nv.bin"), 100, 0x30000, z9wintest::Bytes(5000, 3)}};
    app.File(QStringLiteral("keep"), "");
    package = app.path() + QStringLiteral("/files/line.fwpkg");
    ASSERT_TRUE(z9wintest::WritePackage(app.path() + QStringLiteral("/files"), package, images));
}

void SerialLibraryLine::TearDown()
{
    line = nullptr;
    window.reset();  // its multi-station window, stations and controllers with it
    platform::sim::RemoveSimulatedServices();
    BurnDlg::RegisterMultipleBurnDlgCreator(nullptr);
    seriallib::RegisterSerialLibFamily();
}

void SerialLibraryLine::MakeBench(int stations, const QMap<int, QString>& faults)
{
    platform::sim::Bench bench;
    for (int i = 0; i < stations; ++i) {
        platform::sim::BenchBoard board;
        board.name = BoardName(i);
        board.type = QStringLiteral("serlib");
        board.benchFolder = app.path();
        board.values = {{QStringLiteral("type"), QStringLiteral("serlib")},
                        {QStringLiteral("com"), QString::number(kFirstCom + i)},
                        {QStringLiteral("flash"), board.name + QStringLiteral(".flash")},
                        {QStringLiteral("flash_size"), QStringLiteral("0x40000")},
                        {QStringLiteral("journal"), board.name + QStringLiteral(".jsonl")}};
        if (faults.contains(i)) {
            board.values.insert(QStringLiteral("fault"), faults.value(i));
        }
        bench.boards.append(board);
    }
    QString error;
    ASSERT_TRUE(platform::sim::InstallSimulatedServices(bench, error)) << error.toStdString();
}

void SerialLibraryLine::OpenLine(int stations, bool resetAfterSuccess)
{
    window = std::make_unique<z9wintest::Window>(9);
    window->FireConfigTimer();
    window->LoadBurnFileToTable(package);
    ASSERT_EQ(window->Model()->rowCount(), images.size());
    window->burnCtrl->SetBurnNum(stations);
    window->burnCtrl->SetOneLineNum(4);
    window->burnCtrl->SetResetAfterSuccess(resetAfterSuccess);
    window->Child<QPushButton>("btnMultipleBurn")->click();
    line = qobject_cast<BurnDlg::MultipleBurnDlg*>(window->multipleBurnDlg.data());
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->Stations().size(), stations);
    for (int i = 0; i < stations; ++i) {
        ASSERT_EQ(line->Stations().at(i)->GetComNumber(), kFirstCom + i);
    }
    line->findChild<QPushButton*>(QStringLiteral("btnConnectAll"))->click();
    ASSERT_EQ(line->GetStationCount(), stations);
}

void SerialLibraryLine::Unplug(int station)
{
    QString error;
    ASSERT_TRUE(platform::sim::UnplugBoard(BoardName(station), error)) << error.toStdString();
}

void SerialLibraryLine::Plug(int station, const QStringList& faults)
{
    QString error;
    ASSERT_TRUE(platform::sim::PlugBoard(BoardName(station), faults, error)) << error.toStdString();
}

QString SerialLibraryLine::Tile(int station) const
{
    return line->Stations().at(station)->findChild<QTextEdit*>(QStringLiteral("textEdit"))->toPlainText();
}

bool SerialLibraryLine::WaitTile(int station, const QString& word)
{
    return testsupport::WaitFor([&] { return Tile(station) == word; }, kEventBoundMs);
}

bool SerialLibraryLine::WaitCounted(int ended)
{
    return testsupport::WaitFor([&] { return Passes() + Failures() >= ended; }, kEventBoundMs);
}

int SerialLibraryLine::Passes() const
{
    return line->findChild<QLineEdit*>(QStringLiteral("lineEditSuccess"))->text().toInt();
}

int SerialLibraryLine::Failures() const
{
    return line->findChild<QLineEdit*>(QStringLiteral("lineEditFail"))->text().toInt();
}

QString SerialLibraryLine::Tiles() const
{
    QStringList words;
    for (int i = 0; i < line->Stations().size(); ++i) {
        words << QStringLiteral("COM%1 %2").arg(kFirstCom + i).arg(Tile(i));
    }
    return words.join(QStringLiteral(", ")) + QStringLiteral("; passes %1, failures %2").arg(Passes()).arg(Failures());
}

QList<QList<QJsonObject>> SerialLibraryLine::PlugIns(int station) const
{
    QList<QList<QJsonObject>> plugIns{{}};
    const QByteArray journal = testsupport::ReadAll(app.path() + QLatin1Char('/') + BoardName(station) + QStringLiteral(".jsonl"));
    for (const QByteArray& line : journal.split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event.isEmpty()) {
            continue;
        }
        if (event.value(QStringLiteral("event")).toString() == QStringLiteral("plugged")) {
            plugIns.append(QList<QJsonObject>());
        }
        plugIns.last().append(event);
    }
    return plugIns;
}

int SerialLibraryLine::Calls(const QList<QJsonObject>& plugIn, const QString& event)
{
    int count = 0;
    for (const QJsonObject& e : plugIn) {
        count += e.value(QStringLiteral("event")).toString() == event ? 1 : 0;
    }
    return count;
}

QList<int> SerialLibraryLine::BurnsPerPlugIn(int station) const
{
    QList<int> burns;
    for (const QList<QJsonObject>& plugIn : PlugIns(station)) {
        burns << Calls(plugIn, QStringLiteral("BootDownload"));
    }
    return burns;
}

int SerialLibraryLine::Probes(int station) const
{
    return Calls(PlugIns(station).last(), QStringLiteral("UploadFile"));
}

bool SerialLibraryLine::FlashHoldsImages(int station) const
{
    const QByteArray flash = testsupport::ReadAll(app.path() + QLatin1Char('/') + BoardName(station) + QStringLiteral(".flash"));
    for (const z9wintest::PackageImage& image : images) {
        if (image.type != 0 && flash.mid(static_cast<int>(image.address), image.bytes.size()) != image.bytes) {
            return false;
        }
    }
    return true;
}

std::string SerialLibraryLine::Records(int station) const
{
    QStringList results;
    const QDir folder(app.path() + QStringLiteral("/optLog"));
    const QString com = QStringLiteral("COM口：COM%1\n").arg(kFirstCom + station);
    for (const QString& name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
        const QString text = QString::fromUtf8(testsupport::ReadAll(folder.filePath(name)));
        for (const QString& record : text.split(QRegularExpression(QStringLiteral("-{36}\\n")))) {
            if (!record.contains(com)) {
                continue;
            }
            const QRegularExpressionMatch failed = QRegularExpression(QStringLiteral("烧写结果：失败，(-?\\d+)")).match(record);
            // A whole record: the start and end of the burn, the package, its images and the port.
            bool complete = QRegularExpression(QStringLiteral("烧写时间：\\d{4}-[^~\\n]+~\\d{4}-[^\\n]+\\n")).match(record).hasMatch() &&
                            record.contains(QStringLiteral("烧写文件：") + package + QLatin1Char('\n'));
            for (const z9wintest::PackageImage& image : images) {
                complete = complete && record.contains(QLatin1Char('.') + image.name + QLatin1Char('\n'));
            }
            results << (record.contains(QStringLiteral("烧写结果：成功")) ? QStringLiteral("pass")
                                                                           : QStringLiteral("fail ") + failed.captured(1)) +
                           (complete ? QString() : QStringLiteral(" (incomplete)"));
        }
    }
    return results.join(QStringLiteral(", ")).toStdString();
}

}  // namespace serlibline
