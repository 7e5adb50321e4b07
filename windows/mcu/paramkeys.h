#pragma once
// How the parameter dialog reads a chip description: number texts, display texts, sorted keys and
// the parameter keys ORDER-NAME:BITS:DEFAULT that make the records of an area.
#include "engine/mcurecords.h"

#include <QList>
#include <QString>
#include <QStringList>

class QSettings;

namespace McuParamKeys {

// Widest field a description may give; wider widths are taken as this.
constexpr int kMaxBitWidth = 32;

// Hexadecimal text (optional 0x) as an unsigned 32-bit number; 0 when it does not parse.
uint32_t HexUnsigned(const QString& text);
// Hexadecimal text as a signed 32-bit number: above 7fffffff gives 0, "-1" gives -1; 0 when it does
// not parse.
int32_t HexSigned(const QString& text);
// Decimal text; 0 when it does not parse.
int Decimal(const QString& text);

// The description is read without a text codec, so each byte of a value arrives as one Latin-1
// character. Shown texts take those bytes as UTF-8, with "*" marking a line break.
QString DisplayText(const QString& raw);

// A value as text; a value the settings reader took as a list ("a, b") is joined again.
QString ReadText(const QSettings& settings, const QString& key);

// The keys of a group in ascending character order (not file order).
QStringList SortedChildKeys(QSettings& settings, const QString& group);
// Every key of the description, "group/key", in ascending character order.
QStringList SortedAllKeys(const QSettings& settings);

// The part of a key after its first "-", or the whole key when it has none.
QString AfterFirstDash(const QString& key);

// The record a parameter key describes: the key's second "-" field must hold NAME:BITS:DEFAULT (BITS
// decimal, clamped to 0..32; DEFAULT signed hex). False, with `record` untouched, for keys without "-"
// or without ":" in that field.
bool ParseParameterKey(const QString& key, ParameterInfo* record);

// The text a table row shows for a key (before display conversion): the whole key without "-", else
// its second "-" field, cut at its first ":".
QString RowTitle(const QString& key);

// The records of every parameter key of `group`, in key order.
QList<ParameterInfo> RecordsOfGroup(QSettings& settings, const QString& group);

}  // namespace McuParamKeys
