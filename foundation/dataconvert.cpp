/*
 * Converts between the values the program works with and what a user reads or types: serial parity
 * and flow-control codes, hexadecimal bytes, code-page text, packed bits and the choices in the
 * settings lists. The functions share no data of their own and may be called in any order. Both
 * directions of a serial setting use the same translated-text helpers, so a text finds its code
 * again as long as the language has not changed in between. The last two functions reach outside
 * the process: one asks the platform for its ports, the other creates a folder.
 */
#include "foundation/dataconvert.h"

#include "foundation/chiptype.h"
#include "foundation/configure_dir.h"
#include "platform/appdir.h"
#include "platform/commap.h"

#include <QDebug>
#include <QDir>
#include <QObject>
#include <QTextCodec>
#include <QVector>

#include <algorithm>

namespace {

// Counted after the blanks are removed. The byte limit below it is reached first, since 4096
// digits already make 2048 bytes.
constexpr int kMaxHexTextLength = 65538;
constexpr int kMaxHexBytes = 2048;
constexpr int kSpaceRemovalLimit = 0x10000000;
constexpr uint32_t kMaxSearchLength = 0x0FFFFFFF;

// The texts are looked up on each call, so they follow the translator installed at that moment; a
// constant built at start-up would keep whatever was valid then.
QString NoneText() { return QObject::tr("None"); }
QString EvenText() { return QObject::tr("Even"); }
QString OddText() { return QObject::tr("Odd"); }
QString HardwareText() { return QObject::tr("Hardware"); }
QString OnlyRtsText() { return QObject::tr("OnlyRts"); }
QString OnlyCtsText() { return QObject::tr("OnlyCts"); }

// Value of one hexadecimal digit, or -1.
int HexDigit(QChar c)
{
    // Compares the UTF-16 code unit, so only ASCII digits and letters count; a full-width digit
    // gives -1.
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    return -1;
}

}  // namespace

DataConvertor::~DataConvertor() = default;

QString ParityToText(int parity)
{
    // Codes without a case here, 1 included, show as None, and TextToParity then turns them into
    // 0.
    switch (parity) {
    case 2: return EvenText();
    case 3: return OddText();
    default: return NoneText();
    }
}

int TextToParity(const QString& text)
{
    if (text == OddText()) {
        return 3;
    }
    if (text == EvenText()) {
        return 2;
    }
    // Also the result for a text written in another language, because the comparison is with the
    // current translation.
    return 0;
}

QString FlowCtrlToText(int flowCtrl)
{
    switch (flowCtrl) {
    case 1: return HardwareText();
    case 2: return OnlyRtsText();
    case 3: return OnlyCtsText();
    default: return NoneText();
    }
}

int TextToFlowCtrl(const QString& text)
{
    if (text == HardwareText()) {
        return 1;
    }
    if (text == OnlyRtsText()) {
        return 2;
    }
    if (text == OnlyCtsText()) {
        return 3;
    }
    return 0;
}

uint32_t StrToUIntBase(const QString& text, int base)
{
    // A result of 0 means either the number 0 or a text that does not convert, such as "-1" or a
    // value above 32 bits; the caller cannot tell which.
    bool ok = false;
    const uint value = text.toUInt(&ok, base);
    return ok ? value : 0;
}

int HexTextToBytes(const QString& text, uint8_t* output, int capacity, int& count)
{
    // Works on a copy, so the caller's text stays as it is. Only the blank itself is removed: a
    // tab or line break remains and fails as part of a digit pair.
    QString digits = text;
    if (digits.size() <= kSpaceRemovalLimit) {
        digits.remove(QLatin1Char(' '));
    }
    const int length = digits.size();
    if (length == 0 || length > kMaxHexTextLength || output == nullptr) {
        return -1;
    }
    // Rounded up: 5 digits give 2 + 1 = 3 bytes. It is set before the size check, so a caller
    // refused for lack of room can still read how much is needed.
    count = length / 2 + length % 2;
    if (count > kMaxHexBytes || count > capacity) {
        return -1;
    }
    int pos = 0;
    int out = 0;
    if (length % 2 != 0) {
        // A lone leading character is a byte of its own; one that is no digit reads as 0.
        output[out++] = static_cast<uint8_t>(std::max(HexDigit(digits.at(0)), 0));
        // An even number of characters is left from here, which keeps the read at pos + 1 inside
        // the text. "ABC" gives 0x0A, then 0xBC.
        pos = 1;
    }
    for (; pos < length; pos += 2) {
        const int high = HexDigit(digits.at(pos));
        const int low = HexDigit(digits.at(pos + 1));
        if (high < 0 || low < 0) {
            return -1;
        }
        output[out++] = static_cast<uint8_t>(high << 4 | low);
    }
    return 0;
}

int BytesToHexText(const uint8_t* bytes, int count, QString& text)
{
    if (bytes == nullptr || count <= 0) {
        return -1;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    // Three characters for each byte is one more than needed, as the first byte has no blank
    // before it.
    text.reserve(text.size() + count * 3);
    for (int i = 0; i < count; ++i) {
        // The test looks at the index, not at the text: byte A0 appended to "0F" gives "0FA0", so
        // a caller adding in pieces puts its own blank between them.
        if (i > 0) {
            text += QLatin1Char(' ');
        }
        text += QLatin1Char(kDigits[bytes[i] >> 4]);
        text += QLatin1Char(kDigits[bytes[i] & 0x0F]);
    }
    return 0;
}

bool IsPrintableChar(uint8_t c)
{
    // Bytes from 128 up are refused, so the bytes of a multi-byte character do not pass.
    return (c >= 32 && c <= 127) || c == 8 || c == 9 || c == 10 || c == 13;
}

bool ContainsByte(const uint8_t* bytes, uint32_t length, uint8_t value)
{
    if (bytes == nullptr || length == 0 || length > kMaxSearchLength) {
        return false;
    }
    return std::find(bytes, bytes + length, value) != bytes + length;
}

void AppendLe16(QByteArray& out, uint16_t v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

void AppendLe32(QByteArray& out, uint32_t v)
{
    // Low half first, and each half low byte first: 0x12345678 is appended as 78 56 34 12.
    AppendLe16(out, static_cast<uint16_t>(v & 0xFFFF));
    AppendLe16(out, static_cast<uint16_t>(v >> 16));
}

QByteArray EncodeWithCodec(const QString& text, const QString& codecName)
{
    // Qt owns the codec, so it must not be deleted here.
    QTextCodec* codec = QTextCodec::codecForName(codecName.toLatin1());
    if (codec == nullptr) {
        qWarning() << "Unknown text codec" << codecName;
        return {};
    }
    QByteArray bytes = codec->fromUnicode(text);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0) {
        bytes.truncate(zero);
    }
    return bytes;
}

QByteArray BitArrayToBytes(const QBitArray& bits)
{
    // Rounded up to whole bytes: 10 bits take (10 + 7) / 8 = 2 bytes, and an empty array takes
    // none.
    QByteArray bytes((bits.size() + 7) / 8, '\0');
    for (int i = 0; i < bits.size(); ++i) {
        if (bits.testBit(i)) {
            bytes[i / 8] = static_cast<char>(bytes[i / 8] | (1 << (i % 8)));
        }
    }
    return bytes;
}

QStringList GetBaudRateList()
{
    return {QStringLiteral("6000000"), QStringLiteral("5000000"), QStringLiteral("4000000"),
            QStringLiteral("3000000"), QStringLiteral("2000000"), QStringLiteral("1500000"),
            QStringLiteral("1000000"), QStringLiteral("921600"),  QStringLiteral("750000"),
            QStringLiteral("600000"),  QStringLiteral("512000"),  QStringLiteral("500000"),
            QStringLiteral("460800"),  QStringLiteral("115200"),  QStringLiteral("57600"),
            QStringLiteral("56000"),   QStringLiteral("43000"),   QStringLiteral("38400"),
            QStringLiteral("19200"),   QStringLiteral("9600"),    QStringLiteral("4800")};
}

QStringList GetPackageSizeList()
{
    return {QStringLiteral("8192"), QStringLiteral("4096"), QStringLiteral("2048"), QStringLiteral("1024")};
}

QStringList GetPackageSizeListZ9()
{
    return {QStringLiteral("4096"), QStringLiteral("20480")};
}

QStringList GetDataBitList()
{
    return {QStringLiteral("8")};
}

QStringList GetStopBitList()
{
    return {QStringLiteral("1"), QStringLiteral("2")};
}

QStringList GetParityList()
{
    // The order is for display and does not follow the codes: index 0 is Odd, whose code is 3.
    // Convert a choice by its text, not by its index.
    return {OddText(), EvenText(), NoneText()};
}

QStringList GetFlowCtrlList()
{
    // Here each index equals the code that FlowCtrlToText takes, 0 to 3; keep it so when adding an
    // entry.
    return {NoneText(), HardwareText(), OnlyRtsText(), OnlyCtsText()};
}

void GetComPortList(QStringList& list)
{
    list.clear();
    QVector<int> numbers;
    for (const QString& name : platform::ListComPortNames()) {
        // Skips the three letters of "COM" and keeps the number, so that COM10 sorts after COM9;
        // sorted as text it would come before COM2.
        numbers.append(name.mid(3).toInt());
    }
    std::sort(numbers.begin(), numbers.end());
    for (int n : numbers) {
        list.append(QStringLiteral("COM%1").arg(n));
    }
}

QString GetProductConfigPath(int chipTypeId)
{
    const QString folder =
        platform::JoinPath(GetConfigureDir(), QStringLiteral("config_") + ChipIdToName(chipTypeId));
    // A failure is only logged and the path is still returned, so the caller meets the problem
    // when it opens the file. A folder that exists already counts as success.
    if (!QDir().mkpath(folder)) {
        qWarning() << "Cannot create the configuration folder" << folder;
    }
    return platform::JoinPath(folder, QStringLiteral("Embervox_config.ini"));
}
