// Saved file-table entries ("file_config" of a window configuration) and the eFuse row predicate.
#include "mainwindow/burndlg.h"

#include "foundation/chiptype.h"

#include <QSettings>

namespace BurnDlg {
namespace {

constexpr int kEfuseChipType = 3;
constexpr int kEfuseFileType = 4;

QString EntryKey(const char* name, unsigned n)
{
    return QStringLiteral("file_config/") + QLatin1String(name) + QString::number(n);
}

}  // namespace

// Fills every field even when keys are missing, using empty text or type 0, and returns true only
// if all seven keys exist. An empty value still counts as present.
bool BurnDlg::ReadFileInfoFromConfig(BinFileInfo* info, QSettings* settings, unsigned n)
{
    if (info == nullptr || settings == nullptr) {
        return false;
    }
    struct TextField {
        const char* key;
        QString BinFileInfo::*field;
    };
    static const TextField kTextFields[] = {
        {"FILE_PATH", &BinFileInfo::filePath}, {"FILE_NAME", &BinFileInfo::fileName},
        {"FILE_INDEX", &BinFileInfo::fileIndex}, {"FILE_SIZE", &BinFileInfo::fileSize},
        {"BURN_ADDR", &BinFileInfo::burnAddr}, {"BURN_SIZE", &BinFileInfo::burnSize},
    };
    bool complete = true;
    for (const TextField& f : kTextFields) {
        const QString key = EntryKey(f.key, n);
        complete = complete && settings->contains(key);
        // A hand-written value with commas reads as a list; it is still one text.
        const QVariant value = settings->value(key);
        // A value a,b arrives as the list "a" and "b"; joining gives "a,b" again, whereas
        // toString() on that list would give empty text.
        info->*f.field = value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(','))
                                                             : value.toString();
    }
    const QString typeKey = EntryKey("FILE_TYPE", n);
    complete = complete && settings->contains(typeKey);
    info->fileType = settings->value(typeKey, 0).toInt();
    return complete;
}

// The negative check comes before the cast, which would turn -1 into 4294967295.
bool BurnDlg::ReadFileInfoFromConfig(QSettings& settings, int n, BinFileInfo& info)
{
    return n >= 0 && ReadFileInfoFromConfig(&info, &settings, static_cast<unsigned>(n));
}

// Both numbers must match: file type 4 counts with chip type 3 current, but not with chip type 28.
bool BurnDlg::IsEfuseFileType(int fileType)
{
    return g_currentChipTypeId == kEfuseChipType && fileType == kEfuseFileType;
}

}  // namespace BurnDlg
