// A name the splitter accepts names exactly one file directly inside the chosen folder.
#include "foundation/fwpkg_splitter.h"
#include "fuzz_common.h"

#include <QDir>

// Joins an accepted name to a folder and lets cleanPath resolve any dot segments. The result must
// keep the folder as prefix, add no further slash and not be empty; an accepted ".." would give
// "/chosen" and trap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (!IsSafeEntryFileName(name)) {
        return 0;
    }
    const QString folder = QStringLiteral("/chosen/folder");
    const QString joined = QDir::cleanPath(folder + QLatin1Char('/') + name);
    fuzzsupport::Require(joined.startsWith(folder + QLatin1Char('/')));
    fuzzsupport::Require(!joined.mid(folder.size() + 1).contains(QLatin1Char('/')));
    fuzzsupport::Require(!joined.mid(folder.size() + 1).isEmpty());
    return 0;
}
