#pragma once
// A folder of one run's scratch files (the copies it hands to the burn library or the J-Link
// commander, its read-backs, its converted and cut images), inside the place the program keeps such
// files ("tempFile_7", "tempFileJlink", "config_mcu/temp"). Several runs may work from one program
// folder at once, so no run ever writes, reads or removes another's scratch: each run has a folder
// of its own, "run-<process id>-<count>", which it holds locked (platform/exclusivelock.h) while it
// lives and removes when it ends.
//
// A run that crashed leaves its folder behind, unlocked: the next run that makes a folder in the same
// place removes it then. A folder still locked belongs to a live run and is never touched.
//
// One thread at a time uses an object.
#include "platform/exclusivelock.h"

#include <QString>

class RunScratch {
public:
    // `place` is the folder the run folders go in; with `removeEmptyPlace` the place itself goes too
    // once the last run folder in it has gone.
    explicit RunScratch(const QString& place, bool removeEmptyPlace = false);
    ~RunScratch();
    RunScratch(const RunScratch&) = delete;
    RunScratch& operator=(const RunScratch&) = delete;

    QString Place() const { return place_; }
    // Makes the run's folder unless it has one; false with `reason` (naming the folder and why) when it
    // cannot be made.
    bool Create(QString* reason = nullptr);
    bool Exists() const { return !path_.isEmpty(); }
    // The run's folder; empty until Create.
    QString Path() const { return path_; }
    // `name` in the run's folder (made first when needed); empty when it cannot be made.
    QString FilePath(const QString& name);
    // Removes the run's folder with everything in it (and the place, see above); the next Create
    // makes a new one.
    void Remove();

    // True when `name` is the name of a run folder.
    static bool IsRunFolderName(const QString& name);
    // True when `path` lies inside a run folder directly below `place`.
    static bool IsInRunFolder(const QString& path, const QString& place);
    // Removes the run folders in `place` whose run has ended without removing them.
    static void RemoveAbandoned(const QString& place);
    // Writes a copy of a run's file where the user reads it (a name the user knows, shared by every
    // run): the file there is replaced whole, through a temporary beside it renamed into place, so a
    // reader never sees half of one run's bytes or a mix of two runs'. False when it cannot be written.
    static bool PublishCopy(const QString& file, const QString& userPath);

private:
    QString place_;
    bool removeEmptyPlace_ = false;
    QString path_;
    platform::ExclusiveLock lock_;
};
