#pragma once
// Reading Qt Linguist .ts files, and finding the texts of the sources: lupdate's view of them plus the
// texts handed to a file's own translate wrappers (QString Text(const char* s) { return
// QCoreApplication::translate("Context", s); }), which lupdate cannot see.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace tscheck {

struct TsKey {
    QString context;
    QString source;
    QString comment;

    bool operator<(const TsKey& o) const;
    bool operator==(const TsKey& o) const { return context == o.context && source == o.source && comment == o.comment; }
    QString Text() const;  // "context | source" with line breaks shown as \n and \r
};

struct TsEntry {
    QStringList translations;  // one, or the numerus forms
    bool finished = false;     // no unfinished, vanished or obsolete mark, and some text
    QString file;
};

// The messages of one .ts file; false with `error` set when it is no readable .ts file.
bool ReadTs(const QString& path, QList<QPair<TsKey, TsEntry>>& messages, QString& error);

// Calls of file-local translate wrappers with string literals, in one C++ source text.
QList<TsKey> WrapperTexts(const QString& code);

// The string a run of adjacent C++ string literals stands for (escapes resolved, UTF-8).
QString LiteralText(const QString& literals);

// The %1..%99 place markers of a text, in ascending order, each once.
QList<int> PlaceMarkers(const QString& text);

}  // namespace tscheck
