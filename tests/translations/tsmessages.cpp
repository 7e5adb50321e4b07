/*
 * Turns .ts files and C++ sources into the keys and entries that the translation tests compare.
 * ReadTs walks the XML as a stream, carrying the current context, key and entry along until a
 * message closes. WrapperTexts works on source text with regular expressions: it finds the wrapper
 * definitions, then their calls, and has LiteralText resolve the literals into the same form of
 * key. PlaceMarkers reduces a text to its marker numbers, so that two texts can be compared
 * whatever their word order.
 */
#include "tsmessages.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>

namespace tscheck {

// Orders by context, then source, then comment, the same three fields operator== compares, so sets
// and maps treat two keys as one exactly when they are equal.
bool TsKey::operator<(const TsKey& o) const
{
    return std::tie(context, source, comment) < std::tie(o.context, o.source, o.comment);
}

QString TsKey::Text() const
{
    QString s = source;
    // Keeps a key on one line of a failure message and makes a differing line end visible.
    s.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return context + QStringLiteral(" | ") + s + (comment.isEmpty() ? QString() : QStringLiteral(" (") + comment + ')');
}

namespace {

// The text of the current element; lupdate writes characters XML cannot hold as <byte value="xd"/>.
QString ElementText(QXmlStreamReader& xml)
{
    QString text;
    // The reader stands on the element's start tag, which counts as level 1. The loop ends on the
    // matching end tag, so the caller's next readNext() goes on behind the element. Broken XML
    // ends it too, through atEnd().
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
            text += xml.text();
            break;
        case QXmlStreamReader::StartElement:
            ++depth;
            if (xml.name() == QLatin1String("byte")) {
                QString value = xml.attributes().value(QStringLiteral("value")).toString();
                bool ok = false;
                // A leading x means hexadecimal: "xd" gives 13, a carriage return, and so does
                // "13". A value that is no number adds nothing.
                const uint code = value.startsWith(QLatin1Char('x')) ? value.mid(1).toUInt(&ok, 16) : value.toUInt(&ok, 10);
                if (ok) {
                    text += QChar(code);
                }
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return text;
}

// A translation without a type attribute gives an empty string here and so counts as unmarked.
bool IsUnfinishedType(const QStringRef& type)
{
    return type == QLatin1String("unfinished") || type == QLatin1String("vanished") || type == QLatin1String("obsolete");
}

}  // namespace

// Appends to `messages` without clearing it. When the XML breaks off midway, the messages
// completed before that point stay in the list although the result is false.
bool ReadTs(const QString& path, QList<QPair<TsKey, TsEntry>>& messages, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open ") + path;
        return false;
    }
    QXmlStreamReader xml(&file);
    QString context;
    TsKey key;
    TsEntry entry;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
                // Only at the closing tag are source, comment and translation all in. A message
                // without a translation element is appended too, with finished still false.
                messages.append({key, entry});
            }
            continue;
        }
        const QStringRef name = xml.name();
        if (name == QLatin1String("name")) {
            // Holds for the messages that follow, until the next name element replaces it.
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // Starts afresh, or a message without a comment would inherit the one before it.
            key = TsKey{context, QString(), QString()};
            entry = TsEntry{};
            entry.file = path;
        } else if (name == QLatin1String("source")) {
            key.source = ElementText(xml);
        } else if (name == QLatin1String("comment")) {
            key.comment = ElementText(xml);
        } else if (name == QLatin1String("translation")) {
            // Read before the loop below moves the reader off the start tag, after which the
            // attribute is gone.
            const bool marked = IsUnfinishedType(xml.attributes().value(QStringLiteral("type")));
            // Numerus forms are child elements of their own; a plain translation is text.
            QString text;
            int depth = 1;
            while (depth > 0 && !xml.atEnd()) {
                const auto token = xml.readNext();
                if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("numerusform")) {
                    // ElementText consumes the form's end tag as well, so depth must not be raised
                    // here.
                    entry.translations.append(ElementText(xml));
                } else if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("byte")) {
                    const QString value = xml.attributes().value(QStringLiteral("value")).toString();
                    bool ok = false;
                    const uint code = value.startsWith(QLatin1Char('x')) ? value.mid(1).toUInt(&ok, 16) : value.toUInt(&ok, 10);
                    if (ok) {
                        text += QChar(code);
                    }
                    ++depth;
                } else if (token == QXmlStreamReader::StartElement) {
                    ++depth;
                } else if (token == QXmlStreamReader::EndElement) {
                    --depth;
                } else if (token == QXmlStreamReader::Characters) {
                    text += xml.text();
                }
            }
            // With numerus forms, `text` holds just what stands between them and is dropped. A
            // plain translation is always added, even when empty, so the list has at least one
            // item.
            if (entry.translations.isEmpty()) {
                entry.translations.append(text);
            }
            // White space alone is no translation, but one filled numerus form is enough.
            const bool someText = std::any_of(entry.translations.cbegin(), entry.translations.cend(),
                                              [](const QString& t) { return !t.trimmed().isEmpty(); });
            entry.finished = !marked && someText;
        }
    }
    if (xml.hasError()) {
        error = path + QStringLiteral(": ") + xml.errorString();
        return false;
    }
    return true;
}

QString LiteralText(const QString& literals)
{
    QByteArray out;
    // Works on bytes, since \x escapes may spell out UTF-8: "\xe4\xb8\xad" collects three bytes
    // that become the single character U+4E2D at the end.
    const QByteArray in = literals.toUtf8();
    bool inside = false;
    for (int i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (!inside) {
            // Whatever lies between two literals is skipped, which joins them: "a" "b" gives ab.
            inside = c == '"';
            continue;
        }
        if (c == '"') {
            inside = false;
        } else if (c == '\\' && i + 1 < in.size()) {
            // Takes the escaped character along, so that \" does not end the literal.
            const char e = in[++i];
            switch (e) {
            case 'n': out.append('\n'); break;
            case 'r': out.append('\r'); break;
            case 't': out.append('\t'); break;
            case 'x': {
                int value = 0;
                // Like C++, takes as many hex digits as follow; the closing quote stops it. "\x41"
                // "b" gives 4, then 4 * 16 + 1 = 65, so Ab.
                while (i + 1 < in.size() && isxdigit(static_cast<unsigned char>(in[i + 1]))) {
                    value = value * 16 + QByteArray(1, in[++i]).toInt(nullptr, 16);
                }
                out.append(static_cast<char>(value));
                break;
            }
            default: out.append(e); break;
            }
        } else {
            out.append(c);
        }
    }
    return QString::fromUtf8(out);
}

QList<TsKey> WrapperTexts(const QString& code)
{
    // The body must be a single return, and \2 demands that the wrapper's own parameter is what
    // goes to translate. Captured are the wrapper's name and the context.
    static const QRegularExpression wrapper(QStringLiteral(
        R"re(\b(\w+)\s*\(\s*const\s+char\s*\*\s*(\w+)\s*\)\s*\{\s*return\s+(?:QCoreApplication|QApplication|QObject)::translate\(\s*"([^"]+)"\s*,\s*\2\s*\)\s*;\s*\})re"));
    QList<TsKey> texts;
    auto defs = wrapper.globalMatch(code);
    while (defs.hasNext()) {
        const QRegularExpressionMatch def = defs.next();
        const QString context = def.captured(3);
        // Matches the wrapper's name followed by one or more literals and then a comma or closing
        // bracket. The definition itself has no quote after its bracket and so is not taken for a
        // call.
        const QRegularExpression call(QStringLiteral(R"re(\b%1\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)[,)])re")
                                          .arg(QRegularExpression::escape(def.captured(1))));
        auto calls = call.globalMatch(code);
        while (calls.hasNext()) {
            texts.append(TsKey{context, LiteralText(calls.next().captured(1)), QString()});
        }
    }
    return texts;
}

QList<int> PlaceMarkers(const QString& text)
{
    static const QRegularExpression marker(QStringLiteral("%(\\d{1,2})"));
    // The set both sorts and removes repeats: "%2 of %1, %1%" finds 2, 1, 1 and returns 1, 2. The
    // last percent sign has no digit after it and is ignored.
    std::set<int> found;
    auto it = marker.globalMatch(text);
    while (it.hasNext()) {
        found.insert(it.next().captured(1).toInt());
    }
    return QList<int>(found.begin(), found.end());
}

}  // namespace tscheck
