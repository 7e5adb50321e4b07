/*
 * Reads settings keys and values as parameter records and display texts. RecordsOfGroup takes the
 * sorted child keys of a group and passes them through ParseParameterKey, which drops keys of
 * another form and uses the number readers for width and value. A width or value that does not
 * parse becomes 0.
 */
#include "windows/mcu/paramkeys.h"

#include "foundation/dataconvert.h"

#include <QSettings>
#include <QVariant>
#include <algorithm>

namespace McuParamKeys {

uint32_t HexUnsigned(const QString& text)
{
    return StrToUIntBase(text.trimmed(), 16);
}

int32_t HexSigned(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 16);
    return ok ? value : 0;
}

int Decimal(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

QString DisplayText(const QString& raw)
{
    // Going through Latin-1 bytes recovers UTF-8 text that was read one byte per character; each
    // '*' stands for a line break.
    QByteArray bytes = raw.toLatin1();
    bytes.replace('*', '\n');
    return QString::fromUtf8(bytes);
}

QString ReadText(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    // QSettings splits an unquoted INI value at its commas, so the list is joined back into one
    // text.
    if (value.type() == QVariant::StringList) {
        return value.toStringList().join(QStringLiteral(", "));
    }
    return value.toString();
}

QStringList SortedChildKeys(QSettings& settings, const QString& group)
{
    settings.beginGroup(group);
    QStringList keys = settings.childKeys();
    settings.endGroup();
    // Sorting is by character, so 10-a comes before 2-a.
    std::sort(keys.begin(), keys.end());
    return keys;
}

QStringList SortedAllKeys(const QSettings& settings)
{
    QStringList keys = settings.allKeys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

QString AfterFirstDash(const QString& key)
{
    const int dash = key.indexOf(QLatin1Char('-'));
    return dash < 0 ? key : key.mid(dash + 1);
}

bool ParseParameterKey(const QString& key, ParameterInfo* record)
{
    if (!key.contains(QLatin1Char('-'))) {
        return false;
    }
    // The key 3-gain:8:1F gives the name gain, width 8 and value 31. Only the text between the
    // first and second dash counts, and a missing part reads as 0.
    const QString field = key.split(QLatin1Char('-')).value(1);
    if (!field.contains(QLatin1Char(':'))) {
        return false;
    }
    const QStringList parts = field.split(QLatin1Char(':'));
    record->name = parts.at(0);
    record->bitWidth = std::clamp(Decimal(parts.value(1)), 0, kMaxBitWidth);
    // A negative value keeps its bits: -1 is stored as 0xFFFFFFFF.
    record->value = static_cast<uint32_t>(HexSigned(parts.value(2)));
    return true;
}

QString RowTitle(const QString& key)
{
    if (!key.contains(QLatin1Char('-'))) {
        return key;
    }
    return key.split(QLatin1Char('-')).value(1).section(QLatin1Char(':'), 0, 0);
}

QList<ParameterInfo> RecordsOfGroup(QSettings& settings, const QString& group)
{
    QList<ParameterInfo> records;
    for (const QString& key : SortedChildKeys(settings, group)) {
        ParameterInfo record;
        if (ParseParameterKey(key, &record)) {
            records.append(record);
        }
    }
    return records;
}

}  // namespace McuParamKeys
