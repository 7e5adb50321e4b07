#pragma once
// Why the failed boards of a station failed, as their burn records say it.
#include <QString>
#include <QStringList>

namespace benchline {

// The reason lines ("失败原因：" and the text) of the burn records in `folder`/optLog that name
// COM<com>, in order, without the label; a record without one gives nothing.
QStringList RecordReasons(const QString& folder, int com);

}  // namespace benchline
