/*
 * Turns Qt strings into the GBK bytes the burn library takes. BuildLibrarySpec sends each field
 * through ToLibraryPath and joins the results, and the first refused field ends the work with
 * `error` set. The outputs are written only on success, so `bytes` or `spec` keeps its old value
 * after a refusal.
 */
#include "engine/library/libtext.h"

#include "foundation/globalhelpers.h"

#include <QCoreApplication>
#include <QTextCodec>

namespace library {

bool ToLibraryPath(const QString& path, QByteArray& bytes, QString& error)
{
    QTextCodec* codec = QTextCodec::codecForName("gbk");
    if (codec == nullptr) {
        error = QCoreApplication::translate("BurnLibrary", "The GBK code page is not available on this system.");
        return false;
    }
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QByteArray encoded = codec->fromUnicode(path.constData(), path.size(), &state);
    // Converting back and comparing also catches a character that the codec replaced by another
    // one without counting it as invalid.
    if (state.invalidChars != 0 || codec->toUnicode(encoded) != path) {
        error = QCoreApplication::translate("BurnLibrary",
                                            "The path %1 holds characters that the burn library cannot take (GBK).")
                    .arg(path);
        return false;
    }
    bytes = encoded;
    return true;
}

bool BuildLibrarySpec(const QStringList& fields, QByteArray& spec, QString& error)
{
    QList<QByteArray> parts;
    for (const QString& field : fields) {
        if (field.contains(QLatin1Char('|'))) {
            error = QCoreApplication::translate("BurnLibrary", "The path %1 holds a \"|\", which the burn library "
                                                               "takes as a field separator.")
                        .arg(field);
            return false;
        }
        QByteArray bytes;
        if (!ToLibraryPath(field, bytes, error)) {
            return false;
        }
        parts.append(bytes);
    }
    // Empty fields keep their place: "a", "" and "b" become a||b.
    spec = parts.isEmpty() ? QByteArray() : parts.join('|');
    return true;
}

}  // namespace library
