/*
 * Supplies the file-table tests with a small application folder, a window that has a real table
 * model, fake controllers and scripted file dialogs. Rows go into the model as maps keyed by row
 * number and are read back from it as vectors. The current chip loaded by the folder also decides
 * the burn size given to a plain row, so the folder has to be set up before such rows are made.
 * Describe turns rows into text, so that a failed comparison prints readable values.
 */
#include "files_fixtures.h"

#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"

#include <QDir>
#include <QFile>

namespace filetest {

ChipAppDir::ChipAppDir(int current)
{
    writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
              "[ZOQCHIPTYPECONFIG]\nTRANSLATE=0\nCONFIG_ID_NUM=2\n"
              "CONFIG_ID1=3\nCHIP_NAME1=wifi3\nBAUND_RATE1=115200\n"
              "CONFIG_ID2=28\nCHIP_NAME2=mcu28\nBAUND_RATE2=115200\n");
    writeFile(QStringLiteral("configure/config_chip_type.ini"),
              "[ChipType]\nCurrentChipTypeId=" + QByteArray::number(current) + "\n");
    // Loaded after both files are written; from here on g_currentChipTypeId is meant to reflect
    // `current`.
    LoadChipTypeTable();
    LoadCurrentChipType();
}

QString ChipAppDir::File(const QString& name, const QByteArray& content) const
{
    return writeFile(QStringLiteral("files/") + name, content);
}

FilesWindow::FilesWindow(int chipTypeId)
{
    chipType = chipTypeId;
    binFileModel = new ::BurnDlg::BinFileModel();
    CreateBurnCtrl();
}

// The window owns the model it created. The base destructor runs after this body, so the pointer
// is cleared to keep it from seeing a deleted model.
FilesWindow::~FilesWindow()
{
    delete binFileModel;
    binFileModel = nullptr;
}

void FilesWindow::SetRows(const QVector<BinFileInfo>& rows, const QVector<bool>& checks)
{
    QMap<int, BinFileInfo> files;
    QMap<int, bool> marks;
    for (int i = 0; i < rows.size(); ++i) {
        files.insert(i, rows.at(i));
        // Rows beyond the end of `checks` count as checked: three rows with checks {false} give
        // false, true, true.
        marks.insert(i, i < checks.size() ? checks.at(i) : true);
    }
    binFileModel->SetCheckMap(marks);
    binFileModel->SetFileInfoMap(files);
}

QVector<BinFileInfo> FilesWindow::Rows() const
{
    // QMap returns its values in key order, so the vector follows the row numbers.
    return binFileModel->GetFileInfoMap().values().toVector();
}

QVector<bool> FilesWindow::Checks() const
{
    QVector<bool> out;
    for (int i = 0; i < binFileModel->rowCount(); ++i) {
        out.append(binFileModel->IsRowChecked(i));
    }
    return out;
}

FakeCtrlCreators::FakeCtrlCreators()
{
    // One creator serves both families, and `made` points to the latest controller only. It
    // captures this object, so it must not stay registered after the object is gone; the
    // destructor replaces it with null for both kinds.
    const auto creator = [this](int chipType) {
        made = new FakeCtrl(chipType);
        return made;
    };
    BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, creator);
    BurnCtrlFactory::RegisterCreator(ControllerKind::Mcu, creator);
}

FakeCtrlCreators::~FakeCtrlCreators()
{
    BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, nullptr);
    BurnCtrlFactory::RegisterCreator(ControllerKind::Mcu, nullptr);
}

// Notes the folder and filter the window asked for, then leaves the answer to the script. Open and
// save requests share the same two lists, in the order they were made.
QStringList PromptScript::OpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                        const QString& filter)
{
    fileDirs << dir;
    fileFilters << filter;
    return ScriptedPrompt::OpenFileNames(parent, caption, dir, filter);
}

QString PromptScript::SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter, const platform::SaveFileOptions& options)
{
    fileDirs << dir;
    fileFilters << filter;
    return ScriptedPrompt::SaveFileName(parent, caption, dir, filter, options);
}

BinFileInfo PlainRow(const QString& path, const QString& name, int type)
{
    BinFileInfo info;
    info.filePath = path;
    info.fileName = name;
    info.fileIndex = QStringLiteral("0");
    // QFileInfo reports a size of 0 for a file that does not exist, so the file should be written
    // before its row is made.
    info.fileSize = QString::number(QFileInfo(path).size());
    info.burnAddr = QStringLiteral("0");
    // On chip 28 the burn size equals the file size, so a 10-byte file gets "10"; on other chips
    // it is the fixed "0x200000".
    info.burnSize = g_currentChipTypeId == 28 ? info.fileSize : QStringLiteral("0x200000");
    info.fileType = type;
    return info;
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Joins the seven fields with '|', the type last. The check mark is not part of BinFileInfo's text
// here and has to be compared through Checks.
std::string Describe(const BinFileInfo& info)
{
    return QStringList{info.filePath, info.fileName, info.fileIndex, info.fileSize, info.burnAddr, info.burnSize,
                       QString::number(info.fileType)}
        .join(QLatin1Char('|'))
        .toStdString();
}

std::vector<std::string> Describe(const QVector<BinFileInfo>& rows)
{
    std::vector<std::string> out;
    for (const BinFileInfo& info : rows) {
        out.push_back(Describe(info));
    }
    return out;
}

}  // namespace filetest
