#pragma once
// Counts the runs of each kind across processes in a small state file, so that "the second burn run"
// means the same thing to every commander process of a test.
#include <QString>

namespace fakejlink {

struct RunCount {
    int ofKind = 1;  // this run is the ofKind-th run of its kind
    int ofAll = 1;   // and the ofAll-th run of any kind
};

// Adds one to the count of `kind` and to the count of all runs. Without a state file every run is the
// first.
RunCount CountRun(const QString& stateFile, const QString& kind);

}  // namespace fakejlink
