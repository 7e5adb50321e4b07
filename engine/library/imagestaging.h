#pragma once
// Copies the images of a burn into a work folder, as the library-driven families hand files to the
// burn library or to an outside program: each image's byte range out of its source (a plain image or
// a firmware package) into a copy, with its SHA-256 side file beside it when the family asks for one.
//
// The sources are taken as the staging starts (foundation/burnsources.h): each is read whole once and
// checked against the images listed from it, and every copy comes from those bytes. So the copies are
// the package as it was then, whatever happens to the file afterwards; a package rebuilt in place with
// another layout is refused rather than copied at stale offsets, and a source that is gone, unreadable
// or shorter than its images fails the whole staging, naming the file: a truncated copy is never
// burned.
//
// Copies are named by the image's name reduced to a plain file name (an entry name never becomes a
// path outside the work folder); a copy whose name or side-file name would clash with an earlier
// image's goes to a sub-folder of its own.
#include "foundation/burnsources.h"
#include "foundation/records.h"

#include <QMap>
#include <QString>

#include <atomic>

class ImageStaging {
public:
    enum class Outcome { Done, Cancelled, Failed };
    static constexpr qint64 kCopyPieceBytes = 16 * 1024 * 1024;

    explicit ImageStaging(const QString& workFolder);
    QString WorkFolder() const { return workFolder_; }

    // False when the work folder cannot be made; `reason` then names it and says why.
    bool CreateWorkFolder(QString* reason = nullptr) const;
    void RemoveWorkFolder() const;

    // Copies every entry of `list`, in key order, into the work folder; `staged` receives the entries
    // under their keys with filePath replaced by the copy. An entry with an empty path is left out.
    // The cancel flag is read before each piece: at 1 the staging stops (Cancelled) and `staged`
    // holds the images copied before. Failed comes with a user text in `error` that names the file
    // and says why.
    Outcome Stage(const QMap<int, BinFileInfo>& list, const std::atomic<int>* cancelFlag,
                  QMap<int, BinFileInfo>& staged, QString& error) const;
    // The same from sources the caller has taken (and checked against the images as they were
    // listed, where the entries of `list` are pieces of them).
    Outcome StageFrom(const BurnSources& sources, const QMap<int, BinFileInfo>& list,
                      const std::atomic<int>* cancelFlag, QMap<int, BinFileInfo>& staged, QString& error) const;

    // The plain file name an image is copied under: its name, else the file name of its path, reduced
    // to what follows the last '/' or '\'. False with a user text when that is empty, "." or "..".
    static bool CopyName(const BinFileInfo& info, QString& name, QString& error);
    // The side file of a copy, beside it: the copy's name up to its first dot, "_sha256.", and the part
    // after its last dot ("a.b.bin" -> "a_sha256.bin", "loader" -> "loader_sha256.").
    static QString SideFileName(const QString& copyName);
    static QString SideFilePath(const QString& copyPath);
    // Writes the side file of a copy: the 32 raw bytes of its SHA-256, or nothing when the copy cannot
    // be read. False when the side file cannot be written.
    static bool WriteSideFile(const QString& copyPath);

private:
    QString workFolder_;
};
