#pragma once
// The U-Boot console of a simulated network boot board. Bytes come in as the burn library sends
// them; every complete line (ended by CR, LF or CR LF) is split as U-Boot's shell splits it: commands
// separated by ';', words by blanks. setenv and saveenv act on the environment kept here (the running
// one, and the saved one that survives resets); every command, these included, is handed back for the
// board to journal and to act on (mtd erase, reset).
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace platform::sim {

struct SimUbootCommand {
    enum class Kind { SetEnv, SaveEnv, MtdErase, Reset, Unknown };
    Kind kind = Kind::Unknown;
    QString text;        // the command as split from its line
    QStringList words;
    QString name;        // SetEnv: the variable; MtdErase: the partition
    QString value;       // SetEnv: the value (empty: the variable is removed)
};

class SimUbootConsole {
public:
    using Environment = QMap<QString, QString>;

    // Adds bytes; returns the commands of the lines they completed, in order.
    QList<SimUbootCommand> Feed(const QByteArray& bytes);
    // U-Boot (re)starts: half a line is lost and the running environment is the saved one again.
    void Restart();

    const Environment& Running() const { return running_; }
    const Environment& Saved() const { return saved_; }
    void SetSaved(const Environment& saved) { saved_ = saved; }

    // The saved environment as a text file holds it: "name=value" lines, sorted by name.
    static QByteArray Serialize(const Environment& environment);
    static Environment Parse(const QByteArray& text);

private:
    SimUbootCommand Run(const QString& text);

    QByteArray pending_;
    Environment running_;
    Environment saved_;
};

}  // namespace platform::sim
