#pragma once
// What happens to a firmware file on a build server or a desk while a burn runs: it is rebuilt in
// place, one byte of it changes, another package is renamed over its path, it is deleted, or it is cut
// short. Each change is made as the tools that do it in the field make it (in place, or by rename).
#include <QByteArray>
#include <QList>
#include <QString>

namespace packagechange {

enum class Change {
    OverwrittenInPlace,       // the same file (same inode) written over with other bytes of the same size
    ByteFlipped,              // one byte of the file inverted in place
    OtherPackageRenamedOver,  // another file renamed over the path (the old file stays open elsewhere)
    Deleted,
    TruncatedTo1000,          // cut to its first 1000 bytes in place
};

struct Case {
    Change change;
    const char* name;
};

// Every change, in the order above.
const QList<Case>& AllChanges();

// A change made to a package after its rows were listed and before a burn takes it, with words of the
// refusal it must get: gone, cut short, rebuilt into other bytes, replaced by another layout.
struct Refusal {
    Change change;
    const char* reason;
};
const QList<Refusal>& ChangesRefusedAtTheStart();

// Makes `change` to the file at `path`. `flipAt` is the byte ByteFlipped inverts; `other` the content
// renamed over the path. False with a failure added when the change could not be made.
bool Apply(Change change, const QString& path, qint64 flipAt, const QByteArray& other);

}  // namespace packagechange
