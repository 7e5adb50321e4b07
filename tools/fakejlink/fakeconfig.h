#pragma once
// What the fake commander is told by its settings: the flash file, the journal, the state folder that
// counts runs across processes, and the faults to play.
#include <QList>
#include <QString>
#include <cstdint>

namespace fakejlink {

// One fault: KIND[@WHERE][#N|#N-M|#*][=ARG]. WHERE is "erase" (a run whose command file loads no
// image), "loadbin" (a run that does) or empty (any run); the range says which runs of that kind it
// strikes, counted from 1 across processes.
struct Fault {
    QString kind;
    QString where;
    int first = 1;
    int last = 1;  // -1: no end
    int arg = 0;
};

struct Config {
    QString flashFile;
    uint32_t flashBase = 0;
    uint32_t flashSize = 0x800000;
    QString journalFile;
    QString stateFile;
    int hangLimitMs = 300000;
    QList<Fault> faults;
};

// Parses "fail@loadbin#1-3, silent@erase"; false with a reason for text it does not understand.
bool ParseFaults(const QString& text, QList<Fault>& faults, QString& error);
// The settings: the INI file named by FAKEJLINK_CONFIG, else "fakejlink.ini" beside the program, each
// key overridden by its FAKEJLINK_* environment variable. False with a reason when a value is wrong.
bool LoadConfig(const QString& programDir, Config& config, QString& error);

}  // namespace fakejlink
