#include "mcu_line_fixture.h"

#include "controllers/mcu/burnctrlmcu.h"
#include "controllers/mcu/mcudelays.h"
#include "controllers/mcu/mcuregistration.h"
#include "engine/burnctrlfactory.h"
#include "mainwindow/multiburnopener.h"
#include "multiburn/multiburnregistration.h"
#include "multiburn/multipleburndlgforone.h"
#include "sim/simbench.h"
#include "sim/simservices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>

namespace mculine {

namespace {

constexpr int kChipCode = 0x20001;  // the sample's first model
constexpr int kImageSize = 0x3000;

QString BoardName(int station)
{
    return QStringLiteral("station%1").arg(station);
}

QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

}  // namespace

void McuLine::SetUp()
{
    // The MCU window reads its chips from the shipped sample.
    const QString source = testsupport::SourcePath(QStringLiteral("configure/config_mcu"));
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = app.configureDir() + QStringLiteral("/config_mcu") + file.mid(source.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
    app.writeFile(QStringLiteral("configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=28\n");
    platform::SetPrompt(&prompt);
    mcu::RegisterMcuFamily();
    // The station controllers as the family makes them, without the pauses a test need not wait out.
    BurnCtrlFactory::RegisterCreator(ControllerKind::Mcu, [](int chipType) -> BurnCtrl* {
        auto* ctrl = new EmbervoxSpace::BurnCtrlMcu(chipType, nullptr);
        TimeoutTable table = ctrl->GetTimeoutTable();
        for (const McuDelay::Delay& d : {McuDelay::kAfterChipId, McuDelay::kCancelToDestroy, McuDelay::kVerifyPerBlock}) {
            table.familyDelays.insert(QString::fromLatin1(d.name), 1);
        }
        table.timerStopPauseMs = 0;
        ctrl->SetTimeoutTable(table);
        return ctrl;
    });
    BurnDlg::RegisterMultipleBurnDlg();
    image = Pattern(kImageSize, 4);
    imagePath = app.writeFile(QStringLiteral("files/app.bin"), image);
}

void McuLine::TearDown()
{
    line = nullptr;
    window.reset();  // its multi-station window, stations and controllers with it
    platform::sim::RemoveSimulatedServices();
    BurnDlg::RegisterMultipleBurnDlgCreator(nullptr);
    mcu::RegisterMcuFamily();
    platform::SetPrompt(nullptr);
}

void McuLine::MakeBench(int stations, const QMap<int, QString>& faults)
{
    platform::sim::Bench bench;
    for (int i = 0; i < stations; ++i) {
        platform::sim::BenchBoard board;
        board.name = BoardName(i);
        board.type = QStringLiteral("mcu");
        board.benchFolder = app.path();
        board.values = {{QStringLiteral("type"), QStringLiteral("mcu")},
                        {QStringLiteral("com"), QString::number(kFirstCom + i)},
                        {QStringLiteral("chip_code"), QString::number(kChipCode)},
                        {QStringLiteral("flash"), board.name + QStringLiteral(".flash")},
                        {QStringLiteral("flash_base"), QStringLiteral("0x08000000")},
                        {QStringLiteral("flash_size"), QStringLiteral("0x48000")},
                        {QStringLiteral("main_size"), QStringLiteral("0x40000")},
                        {QStringLiteral("info_start"), QStringLiteral("0x08040000")},
                        {QStringLiteral("param_address"), QStringLiteral("0x0803F800")},
                        {QStringLiteral("param_size"), QStringLiteral("0x800")},
                        {QStringLiteral("handshake_default_ms"), QStringLiteral("2000")},
                        {QStringLiteral("journal"), board.name + QStringLiteral(".jsonl")}};
        if (faults.contains(i)) {
            board.values.insert(QStringLiteral("fault"), faults.value(i));
        }
        bench.boards.append(board);
    }
    QString error;
    ASSERT_TRUE(platform::sim::InstallSimulatedServices(bench, error)) << error.toStdString();
}

void McuLine::OpenLine(int stations, bool run)
{
    window = std::make_unique<BurnDlg::BurnDlgMcu>(28);
    BurnCtrl* ctrl = window->Controller();
    ASSERT_NE(ctrl, nullptr);
    auto* com = window->findChild<QComboBox*>(QStringLiteral("cbCom"));
    com->addItem(QStringLiteral("COM%1").arg(kFirstCom));
    com->setCurrentText(QStringLiteral("COM%1").arg(kFirstCom));
    window->AddFileToTable(imagePath, kImageAddress);
    window->findChild<QCheckBox*>(QStringLiteral("cbReadBack"))->setChecked(false);
    window->findChild<QCheckBox*>(QStringLiteral("cbRunDirectly"))->setChecked(run);
    ctrl->SetBurnNum(stations);
    ctrl->SetOneLineNum(4);
    window->findChild<QPushButton*>(QStringLiteral("pbMultipleBurn"))->click();
    line = qobject_cast<BurnDlg::MultipleBurnDlg*>(window->MultipleBurnWindow());
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->Stations().size(), stations);
    for (int i = 0; i < stations; ++i) {
        ASSERT_EQ(line->Stations().at(i)->GetComNumber(), kFirstCom + i);
    }
    line->findChild<QPushButton*>(QStringLiteral("btnConnectAll"))->click();
    ASSERT_EQ(line->GetStationCount(), stations);
}

void McuLine::Unplug(int station)
{
    QString error;
    ASSERT_TRUE(platform::sim::UnplugBoard(BoardName(station), error)) << error.toStdString();
}

void McuLine::Plug(int station, const QStringList& faults)
{
    QString error;
    ASSERT_TRUE(platform::sim::PlugBoard(BoardName(station), faults, error)) << error.toStdString();
}

QString McuLine::Tile(int station) const
{
    return line->Stations().at(station)->findChild<QTextEdit*>(QStringLiteral("textEdit"))->toPlainText();
}

bool McuLine::WaitTile(int station, const QString& word)
{
    return testsupport::WaitFor([&] { return Tile(station) == word; }, kEventBoundMs);
}

bool McuLine::WaitCounted(int ended)
{
    return testsupport::WaitFor([&] { return Passes() + Failures() >= ended; }, kEventBoundMs);
}

int McuLine::Passes() const
{
    return line->findChild<QLineEdit*>(QStringLiteral("lineEditSuccess"))->text().toInt();
}

int McuLine::Failures() const
{
    return line->findChild<QLineEdit*>(QStringLiteral("lineEditFail"))->text().toInt();
}

QString McuLine::Tiles() const
{
    QStringList words;
    for (int i = 0; i < line->Stations().size(); ++i) {
        words << QStringLiteral("COM%1 %2").arg(kFirstCom + i).arg(Tile(i));
    }
    return words.join(QStringLiteral(", ")) + QStringLiteral("; passes %1, failures %2").arg(Passes()).arg(Failures());
}

QList<QList<QJsonObject>> McuLine::PlugIns(int station) const
{
    QList<QList<QJsonObject>> plugIns{{}};
    const QByteArray journal = testsupport::ReadAll(app.path() + QLatin1Char('/') + BoardName(station) + QStringLiteral(".jsonl"));
    for (const QByteArray& text : journal.split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(text).object();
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

int McuLine::Calls(const QList<QJsonObject>& plugIn, const QString& event)
{
    int count = 0;
    for (const QJsonObject& e : plugIn) {
        count += e.value(QStringLiteral("event")).toString() == event ? 1 : 0;
    }
    return count;
}

QList<int> McuLine::BurnsPerPlugIn(int station) const
{
    QList<int> burns;
    for (const QList<QJsonObject>& plugIn : PlugIns(station)) {
        burns << Calls(plugIn, QStringLiteral("DownloadToFlash"));
    }
    return burns;
}

int McuLine::ChipIdReads(int station) const
{
    int reads = 0;
    const QList<QList<QJsonObject>> plugIns = PlugIns(station);
    for (const QJsonObject& e : plugIns.last()) {
        reads += e.value(QStringLiteral("event")).toString() == QStringLiteral("SendCmd") &&
                         e.value(QStringLiteral("command_hex")).toString() == QStringLiteral("b7")
                     ? 1
                     : 0;
    }
    return reads;
}

bool McuLine::FlashHoldsImage(int station) const
{
    const QByteArray flash = testsupport::ReadAll(app.path() + QLatin1Char('/') + BoardName(station) + QStringLiteral(".flash"));
    return flash.mid(static_cast<int>(kImageAddress - 0x08000000), image.size()) == image;
}

std::string McuLine::Records(int station) const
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
                            record.contains(QStringLiteral("烧写文件：") + imagePath + QLatin1Char('\n'));
            complete = complete && record.contains(QStringLiteral("0.app.bin\n"));
            results << (record.contains(QStringLiteral("烧写结果：成功")) ? QStringLiteral("pass")
                                                                           : QStringLiteral("fail ") + failed.captured(1)) +
                           (complete ? QString() : QStringLiteral(" (incomplete)"));
        }
    }
    return results.join(QStringLiteral(", ")).toStdString();
}

}  // namespace mculine
