/*
 * Turns raw console bytes into commands and keeps two environments, the running one and the saved
 * one. Feed gathers bytes until a line ends and passes its parts to Run, which applies setenv and
 * saveenv at once and classifies the rest for the caller. Restart drops the running state, while
 * Serialize and Parse carry an environment to and from text.
 */
#include "sim/simubootconsole.h"

#include <QRegularExpression>

namespace platform::sim {

QList<SimUbootCommand> SimUbootConsole::Feed(const QByteArray& bytes)
{
    // Bytes may arrive in any split: "res" and then "et\r" in a later call yield one reset. With
    // CR LF the LF ends an empty line, which yields no command.
    QList<SimUbootCommand> commands;
    for (const char c : bytes) {
        if (c != '\r' && c != '\n') {
            pending_.append(c);
            continue;
        }
        const QString line = QString::fromLatin1(pending_);
        pending_.clear();
        for (const QString& part : line.split(QLatin1Char(';'))) {
            if (!part.trimmed().isEmpty()) {
                commands.append(Run(part.trimmed()));
            }
        }
    }
    return commands;
}

void SimUbootConsole::Restart()
{
    // SetSaved alone leaves the running environment as it was; its values take effect here.
    pending_.clear();
    running_ = saved_;
}

SimUbootCommand SimUbootConsole::Run(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    SimUbootCommand command;
    command.text = text;
    command.words = text.split(blanks, Qt::SkipEmptyParts);
    const QString verb = command.words.value(0);
    if (verb == QLatin1String("setenv") && command.words.size() >= 2) {
        command.kind = SimUbootCommand::Kind::SetEnv;
        command.name = command.words.at(1);
        // The words are joined with single blanks, so a run of blanks inside a value shrinks to
        // one.
        command.value = command.words.mid(2).join(QLatin1Char(' '));
        if (command.value.isEmpty()) {
            running_.remove(command.name);
        } else {
            running_.insert(command.name, command.value);
        }
    } else if (verb == QLatin1String("saveenv") && command.words.size() == 1) {
        command.kind = SimUbootCommand::Kind::SaveEnv;
        saved_ = running_;
    } else if (verb == QLatin1String("mtd") && command.words.size() == 3 && command.words.at(1) == QLatin1String("erase")) {
        command.kind = SimUbootCommand::Kind::MtdErase;
        command.name = command.words.at(2);
    } else if (verb == QLatin1String("reset") && command.words.size() == 1) {
        command.kind = SimUbootCommand::Kind::Reset;
    }
    return command;
}

QByteArray SimUbootConsole::Serialize(const Environment& environment)
{
    QByteArray text;
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        text += it.key().toLatin1() + '=' + it.value().toLatin1() + '\n';
    }
    return text;
}

SimUbootConsole::Environment SimUbootConsole::Parse(const QByteArray& text)
{
    Environment environment;
    for (const QByteArray& line : text.split('\n')) {
        const int equals = line.indexOf('=');
        // The first '=' splits the line, so "a=b=c" gives a the value "b=c". Lines without a name
        // are skipped, and a repeated name keeps its last value.
        if (equals > 0) {
            environment.insert(QString::fromLatin1(line.left(equals)), QString::fromLatin1(line.mid(equals + 1)));
        }
    }
    return environment;
}

}  // namespace platform::sim
