#pragma once
// The program's arguments as text. A path is handed over as the bytes the system gives; Qt turns them
// into text through the locale's encoding, and bytes that are no valid text there (a file name in
// another encoding) would come back as other bytes, naming a file that does not exist. Such a
// firmware path is therefore reached through a link with a valid name, made in a private folder that
// lives as long as this object.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class CmdArguments {
public:
    // argv[1] to argv[argc - 1].
    QStringList Convert(int argc, char* argv[]);
    // The text for one argument: unchanged unless it is a "-bin:" argument whose path does not
    // survive the conversion and names an existing file.
    QString Convert(const QByteArray& argument);

private:
    // A valid path that opens the file at `rawPath`, or an empty text when none is made: the link
    // keeps the folder when the file name itself is valid text, so a key file beside it is still
    // found; a file whose own name is not valid text is not linked when a key file lies beside it.
    QString LinkTo(const QByteArray& rawPath);

    std::unique_ptr<QTemporaryDir> linkDir;
    int links = 0;
};
