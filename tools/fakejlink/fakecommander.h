#pragma once
// The fake commander's run: the options it was started with, the command file it reads, the
// commands it understands and the faults it plays.
#include "fakeconfig.h"
#include "fakeflash.h"
#include "fakejournal.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace fakejlink {

struct Invocation {
    QStringList args;
    QMap<QString, QString> options;  // option name in lower case (without '-') -> value
    QString commandFile;
};

// "-name value" pairs, case-insensitive names; the one argument that is not an option or a value
// names the command file ("-commandfile"/"-commanderscript" name it too).
bool ParseInvocation(const QStringList& args, Invocation& invocation, QString& error);

class FakeCommander {
public:
    FakeCommander(const Config& config, const Invocation& invocation);
    // Runs the command file (then standard input when it does not quit) and returns the exit status.
    int Run();

private:
    bool Strikes(const QString& kind) const;
    const Fault* Striking(const QString& kind) const;
    void Print(const QString& text);
    // False once the commander is asked to quit.
    bool Execute(const QString& line);
    void Loadbin(const QString& rest);
    void Erase();
    void RunScriptFile();
    [[noreturn]] void Hang(bool withChild);
    void SaveFlash();

    Config config_;
    Invocation invocation_;
    Journal journal_;
    FakeFlash flash_;
    QList<Fault> active_;
    QString lineEnd_ = QStringLiteral("\r\n");
    bool failed_ = false;
};

}  // namespace fakejlink
