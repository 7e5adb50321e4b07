/*
 * Builds what a serial library window test runs on: chip type files on disk, a controller that
 * notes calls instead of burning, table rows, and firmware packages made from given bytes. A
 * RecordingCreator must exist before the factory is asked for a Z9 controller, and from then on
 * its `ctrl` points at the latest one made. What the controller is asked to do lands in two lists:
 * `calls`, filled without a lock on the GUI thread, and `workerCalls`, which the worker fills
 * under a mutex.
 */
#include "z9window_fixtures.h"

#include "common/testpackage.h"
#include "controllers/seriallib/seriallibregistration.h"
#include "engine/burnctrlfactory.h"
#include "engine/mcurecords.h"
#include "foundation/chiptype.h"
#include "foundation/fwpkg_writer.h"

#include <QFile>
#include <QMutexLocker>
#include <QTextEdit>
#include <memory>

namespace z9wintest {

Z9AppDir::Z9AppDir(int current, const QByteArray& chipSettings)
{
    // Entries are numbered from 1, and CONFIG_ID_NUM gives how many there are, so a new chip type
    // changes both.
    writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
              "[ZOQCHIPTYPECONFIG]\nTRANSLATE=0\nCONFIG_ID_NUM=4\n"
              "CONFIG_ID1=6\nCHIP_NAME1=serlib6\nBAUND_RATE1=921600\n"
              "CONFIG_ID2=9\nCHIP_NAME2=serlib9\nBAUND_RATE2=921600\n"
              "CONFIG_ID3=11\nCHIP_NAME3=serlib11\nBAUND_RATE3=921600\n"
              "CONFIG_ID4=3\nCHIP_NAME4=wifi3\nBAUND_RATE4=115200\n");
    writeFile(QStringLiteral("configure/config_chip_type.ini"),
              "[ChipType]\nCurrentChipTypeId=" + QByteArray::number(current) + "\n");
    // Both files have to be on disk before these loads, which would otherwise miss the test's chip
    // types.
    LoadChipTypeTable();
    LoadCurrentChipType();
    if (!chipSettings.isEmpty()) {
        // For chip 6 this is configure/config_serlib6/config_setting.ini; with empty settings no
        // file is made.
        writeFile(QStringLiteral("configure/config_serlib%1/config_setting.ini").arg(current), chipSettings);
    }
}

QString Z9AppDir::ConfigPath(int chipType) const
{
    return configureDir() + QStringLiteral("/config_serlib%1/Embervox_config.ini").arg(chipType);
}

RecordingZ9Ctrl::RecordingZ9Ctrl(int chipType) : BurnCtrl(chipType, nullptr) {}

RecordingZ9Ctrl::~RecordingZ9Ctrl()
{
    // Done here and not left to the base: a worker message still running needs `lock` and
    // `workerCalls`, which are gone once this destructor ends.
    Shutdown();
}

int RecordingZ9Ctrl::SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl)
{
    calls << QStringLiteral("SetComParams %1 %2 %3 %4 %5").arg(baud).arg(dataBits).arg(stopBits).arg(parity).arg(flowCtrl);
    // The base still applies the values, and its result goes back to the window.
    return BurnCtrl::SetComParams(baud, dataBits, stopBits, parity, flowCtrl);
}

void RecordingZ9Ctrl::SetCancelFlag(int flag)
{
    calls << QStringLiteral("SetCancelFlag %1").arg(flag);
    BurnCtrl::SetCancelFlag(flag);
}

void RecordingZ9Ctrl::CancelBurn()
{
    // The base is not called, so a cancel is noted and nothing more happens.
    calls << QStringLiteral("CancelBurn");
}

void RecordingZ9Ctrl::BuildBurnCmdList(const QMap<int, BinFileInfo>& files)
{
    // Two files on port 5 read "BuildBurnCmdList 2 com5"; the full map goes to `fileMaps`, one
    // entry per such call.
    calls << QStringLiteral("BuildBurnCmdList %1 com%2").arg(files.size()).arg(comNumber);
    fileMaps.append(files);
}

void RecordingZ9Ctrl::StartConnect()
{
    // The test thread may read the list through WorkerCalls while the worker appends.
    QMutexLocker locker(&lock);
    workerCalls << QStringLiteral("StartConnect");
}

void RecordingZ9Ctrl::EraseAll()
{
    QMutexLocker locker(&lock);
    workerCalls << QStringLiteral("EraseAll");
}

void RecordingZ9Ctrl::ResetUIAndFSM()
{
    QMutexLocker locker(&lock);
    workerCalls << QStringLiteral("ResetUIAndFSM");
}

void RecordingZ9Ctrl::SlotExport(WPARAM request)
{
    // The message carries ownership of a heap request, so it is freed here on return and must not
    // be used by the sender afterwards. Address and length are noted in decimal.
    const std::unique_ptr<McuRangeRequest> owned(reinterpret_cast<McuRangeRequest*>(request));
    QMutexLocker locker(&lock);
    workerCalls << QStringLiteral("Export %1 %2 %3").arg(owned->address).arg(owned->length).arg(owned->text);
}

QStringList RecordingZ9Ctrl::WorkerCalls() const
{
    QMutexLocker locker(&lock);
    // The copy is taken under the lock, so later worker calls do not change it.
    return workerCalls;
}

RecordingCreator::RecordingCreator()
{
    // The lambda holds `this`, so the object must stay in place while registered. The caller gets
    // the controller; `ctrl` is only a view of it.
    BurnCtrlFactory::RegisterCreator(ControllerKind::Z9, [this](int chipType) -> BurnCtrl* {
        ctrl = new RecordingZ9Ctrl(chipType);
        return ctrl;
    });
}

RecordingCreator::~RecordingCreator()
{
    // Registering the real family again displaces the lambda, which would otherwise point at a
    // destroyed object.
    seriallib::RegisterSerialLibFamily();
}

void Window::SetRows(const QVector<BinFileInfo>& rows, const QVector<bool>& checks)
{
    QMap<int, BinFileInfo> map;
    QMap<int, bool> checkMap;
    for (int i = 0; i < rows.size(); ++i) {
        map.insert(i, rows[i]);
        // Checks may be fewer than rows: with three rows and two checks, row 2 gets no entry in
        // the check map. Surplus checks are ignored.
        if (i < checks.size()) {
            checkMap.insert(i, checks[i]);
        }
    }
    binFileModel->SetCheckMap(checkMap);
    binFileModel->SetFileInfoMap(map);
}

QString Window::LogText() const
{
    return Child<QTextEdit>("textEditReceive")->toPlainText();
}

QStringList Prompts::Boxes() const
{
    QStringList boxes;
    for (const platform::PromptRequest& box : messages) {
        boxes << box.title + QLatin1Char('|') + box.text;
    }
    return boxes;
}

BinFileInfo Row(const QString& path, const QString& name, int type, const QString& addr)
{
    BinFileInfo info;
    info.filePath = path;
    info.fileName = name;
    info.fileIndex = QStringLiteral("0");
    // Both sizes are fixed text, whatever file `path` names.
    info.fileSize = QStringLiteral("16");
    info.burnAddr = addr;
    info.burnSize = QStringLiteral("16");
    info.fileType = type;
    return info;
}

QByteArray Bytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        // 29 is odd, so i * 29 alone repeats every 256 bytes; i / 257 shifts later stretches. With
        // seed 0, byte 1 is 29 and byte 257 is 30.
        bytes[i] = static_cast<char>((i * 29 + seed * 11 + i / 257) & 0xFF);
    }
    return bytes;
}

bool WritePackage(const QString& folder, const QString& path, const QList<PackageImage>& images)
{
    BinFileMap map;
    for (const PackageImage& image : images) {
        const QString file = folder + QLatin1Char('/') + image.name;
        QFile out(file);
        // A short write counts as failure too; files already written stay in the folder.
        if (!out.open(QIODevice::WriteOnly) || out.write(image.bytes) != image.bytes.size()) {
            return false;
        }
        // Closing flushes the bytes before CreateFwpkg is given the path.
        out.close();
        BinFileInfo info;
        info.filePath = file;
        info.fileName = image.name;
        info.fileIndex = QStringLiteral("0");
        info.fileSize = QString::number(image.bytes.size());
        // Address 4096 becomes "0x1000", while the sizes are decimal.
        info.burnAddr = QStringLiteral("0x") + QString::number(image.address, 16);
        info.burnSize = QString::number(image.bytes.size());
        info.fileType = image.type;
        map.insert(map.size(), info);
    }
    // `images` must not be empty, since first() needs an entry.
    return CreateFwpkg(map, path, map.first().filePath);
}

bool WriteOwnPackage(const QString& path, const QList<PackageImage>& images)
{
    QList<testsupport::TestPackageEntry> entries;
    for (const PackageImage& image : images) {
        entries.append({image.name, image.type, image.address, image.bytes});
    }
    // The encoder requires this argument; its content is not used here.
    QMap<int, BinFileInfo> rows;
    return testsupport::WriteTestPackage(path, entries, rows);
}

}  // namespace z9wintest
