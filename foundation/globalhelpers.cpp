/*
 * Converts number texts, serial codes and text encodings, reverses bytes, reads files and sizes
 * combo boxes, with no state kept between calls. Bad input mostly ends in a fallback value:
 * unreadable numbers and unmapped serial codes become 0, null buffers and combo boxes are ignored.
 * ReadWholeFile reports failure by returning -1, which callers must check before they use its
 * outputs.
 */
#include "foundation/globalhelpers.h"

#include "foundation/chiptype.h"
#include "platform/processexit.h"

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QSettings>
#include <QTextCodec>

#include <limits>
#include <new>

namespace {
// The match is case-sensitive: "0X1F" is parsed as decimal, fails and ends up as 0.
bool HasHexPrefix(const QString& text)
{
    return text.size() >= 2 && text.at(0) == QLatin1Char('0') && text.at(1) == QLatin1Char('x');
}
}  // namespace

qlonglong StrToLongLong(const QString& text)
{
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, HasHexPrefix(text) ? 16 : 10);
    // Overflow and stray characters also give 0, so a caller cannot tell "10k" from "0".
    return ok ? v : 0;
}

uint32_t StrToUInt(const QString& text)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, HasHexPrefix(text) ? 16 : 10);
    return ok ? v : 0;
}

void ExitApp(int code)
{
    platform::RequestExit(code);
}

int ToLibParity(int parity)
{
    // 2 and 4 keep their value, while 3 becomes 1 and 5 becomes 3; 0 is also the answer for
    // unmapped values.
    switch (parity) {
    case 3: return 1;
    case 2: return 2;
    case 5: return 3;
    case 4: return 4;
    default: return 0;
    }
}

int ToLibStopBits(int stopBits)
{
    switch (stopBits) {
    case 2: return 1;
    case 3: return 2;
    default: return 0;
    }
}

QByteArray ToGbkBytes(const QString& text)
{
    QTextCodec* codec = QTextCodec::codecForName("gbk");
    if (codec == nullptr) {
        qWarning() << "Text codec gbk is not available";
        return {};
    }
    return codec->fromUnicode(text);
}

void ReverseBytes(uint8_t* buffer, unsigned int length)
{
    if (buffer == nullptr) {
        return;
    }
    // Swaps from both ends inward; with 5 bytes, 0 and 4 then 1 and 3 change places and byte 2
    // stays. Length 0 never enters the loop, so length - 1 cannot wrap.
    for (unsigned int i = 0; i < length / 2; ++i) {
        const uint8_t t = buffer[i];
        buffer[i] = buffer[length - 1 - i];
        buffer[length - 1 - i] = t;
    }
}

int ReadWholeFile(const QString& path, uint8_t*& buffer, int& length)
{
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty()) {
        return -1;
    }
    QFile file(clean);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const qint64 size = file.size();
    if (size < 0) {
        qDebug() << "Memory is not compliant";
        return -1;
    }
    // The result is size + 1 in an int: 2 GiB and more cannot be described, so refuse before allocating.
    if (size >= static_cast<qint64>(std::numeric_limits<int>::max())) {
        return -1;
    }
    length = static_cast<int>(size) + 1;
    // With nothrow, a failed allocation gives null, which becomes -1 here instead of an exception.
    buffer = new (std::nothrow) uint8_t[static_cast<size_t>(length)]();
    if (buffer == nullptr) {
        return -1;
    }
    // Read at most the measured size so the trailing zero survives a file that grew meanwhile.
    const qint64 got = size > 0 ? file.read(reinterpret_cast<char*>(buffer), size) : 0;
    if (got <= 0) {
        return -1;
    }
    file.close();
    return length;
}

void FitComboWidth(QComboBox* combo)
{
    if (combo == nullptr) {
        return;
    }
    const QFontMetrics metrics(combo->font());
    // Measures only the text selected now, so call again after the selection or font changes.
    const int width = metrics.horizontalAdvance(combo->currentText()) + 60;
    combo->setMinimumSize(width, combo->sizeHint().height());
}

QString MakeEmptyString()
{
    return QStringLiteral("");
}

bool IsSaveDieIdEnabled()
{
    QSettings s(GetChipSettingPath(), QSettings::IniFormat);
    const QString key = QStringLiteral("save_log_config/SAVE_DIEID");
    // A missing key counts as off.
    return s.contains(key) && s.value(key).toBool();
}
