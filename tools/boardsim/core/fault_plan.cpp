/*
 * Parses fault specifications and decides, each time the board reaches a named point, whether a
 * fault acts there. Fault::Parse splits the text, resolves kind and point, decodes the argument
 * and last checks that the kind suits the point. FaultPlan::Hit counts arrivals per point and
 * compares the count with each fault's occurrence, while Persistent tells whether the fault goes
 * on after it. Points are compared as plain strings.
 */
#include "core/fault_plan.h"

#include <QRegularExpression>

namespace boardsim {

namespace {

struct KindName {
    const char* name;
    FaultKind kind;
};

constexpr KindName kKindNames[] = {
    {"silent", FaultKind::Silent},       {"silence", FaultKind::Silent},
    {"disconnect", FaultKind::Disconnect}, {"stall", FaultKind::Stall},
    {"slow", FaultKind::Slow},           {"late", FaultKind::Late},
    {"refuse", FaultKind::Refuse},
    {"status0", FaultKind::Status0},     {"badcrc", FaultKind::BadCrc},
    {"bad-crc", FaultKind::BadCrc},      {"nak", FaultKind::Nak},
    {"dup", FaultKind::Dup},             {"garbage", FaultKind::Garbage},
    {"retry", FaultKind::Retry},         {"wronghash", FaultKind::WrongHash},
    {"wrong-hash", FaultKind::WrongHash}, {"bare-hs", FaultKind::BareHandshake},
};

const QRegularExpression& PointPattern()
{
    // Built once, on first use. A blk number has no leading zero, so blk3 passes and blk03 does
    // not.
    static const QRegularExpression pattern(QStringLiteral(
        "^(hs|loader|c|cmd|blk0-ack|blk[1-9][0-9]*|eot|final|end|a55a|rb|rb-blk[0-9]+|rb-eot|rb-final|"
        "rb-end|hash|efuse|reset|dfu|beacon)$"));
    return pattern;
}

bool IsReplyPoint(const QString& where)
{
    static const QStringList replies = {QStringLiteral("hs"),  QStringLiteral("cmd"),    QStringLiteral("end"),
                                        QStringLiteral("a55a"), QStringLiteral("rb"),    QStringLiteral("rb-end"),
                                        QStringLiteral("hash"), QStringLiteral("efuse"), QStringLiteral("reset"),
                                        QStringLiteral("dfu"),  QStringLiteral("beacon")};
    return replies.contains(where);
}

bool IsSentBlockPoint(const QString& where)
{
    return where.startsWith(QLatin1String("rb-blk")) || where == QLatin1String("rb-final");
}

// A backslash at the very end stays, and before an unlisted character it is dropped, so a doubled
// one gives one. \x41 gives the byte 0x41, while \xZZ stays as written because ZZ is not
// hexadecimal.
QByteArray DecodeEscapes(const QString& text)
{
    const QByteArray in = text.toLatin1();
    QByteArray out;
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] != '\\' || i + 1 >= in.size()) {
            out.append(in[i]);
            continue;
        }
        const char c = in[++i];
        if (c == 'r') {
            out.append('\r');
        } else if (c == 'n') {
            out.append('\n');
        } else if (c == 't') {
            out.append('\t');
        } else if (c == 'x' && i + 2 < in.size()) {
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out.append(static_cast<char>(v));
                i += 2;
            } else {
                out.append("\\x");
            }
        } else {
            out.append(c);
        }
    }
    return out;
}

QString ApplicabilityProblem(const Fault& f)
{
    switch (f.kind) {
    case FaultKind::Refuse:
    case FaultKind::Status0:
        return IsReplyPoint(f.where) ? QString() : QStringLiteral("needs a reply point");
    case FaultKind::BadCrc:
        return IsReplyPoint(f.where) || IsSentBlockPoint(f.where) ? QString()
                                                                   : QStringLiteral("needs a reply or sent block");
    // Points such as rb-blk2 begin with rb, so the prefix test admits only blocks the board
    // receives; blk0-ack is excluded by name.
    case FaultKind::Retry:
        return f.where.startsWith(QLatin1String("blk")) && f.where != QLatin1String("blk0-ack")
                   ? QString()
                   : QStringLiteral("needs a received data block (blk<K>)");
    case FaultKind::WrongHash:
        return f.where == QLatin1String("hash") ? QString() : QStringLiteral("acts on the hash reply only");
    case FaultKind::BareHandshake:
        return f.where == QLatin1String("hs") ? QString() : QStringLiteral("acts on the handshake reply only");
    case FaultKind::Slow:
    case FaultKind::Late:
    case FaultKind::Garbage:
        return f.hasArg ? QString() : QStringLiteral("needs an argument (:ARG)");
    default:
        return QString();
    }
}

}  // namespace

bool Fault::Persistent() const
{
    switch (kind) {
    case FaultKind::Refuse:
    case FaultKind::Status0:
    case FaultKind::BadCrc:
    case FaultKind::Nak:
    case FaultKind::WrongHash:
    case FaultKind::BareHandshake:
        return true;
    default:
        return false;
    }
}

// Narrower than Persistent: Status0, WrongHash and BareHandshake persist but do not count as
// rejections.
bool Fault::Rejects() const
{
    return kind == FaultKind::Refuse || kind == FaultKind::BadCrc || kind == FaultKind::Nak;
}

// Gives the fallback when the argument is missing, empty or not an integer, so "stall" and
// "stall:" both yield it.
int Fault::NumberArg(int fallback) const
{
    bool ok = false;
    const int v = arg.toInt(&ok);
    return ok && hasArg ? v : fallback;
}

QString FaultPointNames()
{
    return QStringLiteral(
        "hs loader c cmd blk0-ack blk<K> eot final end a55a rb rb-blk0 rb-blk<K> rb-eot rb-final rb-end hash "
        "efuse reset dfu beacon");
}

QString FaultKindNames()
{
    return QStringLiteral("silent disconnect stall[:MS] slow:MS late:MS refuse[:CODE] status0 badcrc nak dup garbage:TEXT "
                          "retry[:MS] wronghash bare-hs");
}

bool Fault::Parse(const QString& spec, Fault* fault, QString* error)
{
    // late@blk3#2:500 splits into late, blk3, 2 and 500. The dot also matches newlines, so an
    // argument may span lines.
    static const QRegularExpression syntax(
        QStringLiteral("^([a-z0-9-]+)(?:@([a-z0-9-]+))?(?:#([0-9]+))?(?::(.*))?$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = syntax.match(spec);
    if (!m.hasMatch()) {
        *error = QStringLiteral("fault \"%1\": expected KIND[@WHERE][#N][:ARG]").arg(spec);
        return false;
    }
    // Filled locally and copied out at the end, so a rejected spec leaves the caller's fault
    // untouched.
    Fault f;
    f.spec = spec;
    bool known = false;
    for (const KindName& k : kKindNames) {
        if (m.captured(1) == QLatin1String(k.name)) {
            f.kind = k.kind;
            known = true;
        }
    }
    if (!known) {
        *error = QStringLiteral("fault \"%1\": unknown kind \"%2\"").arg(spec, m.captured(1));
        return false;
    }
    f.where = m.captured(2);
    // The point pattern knows only blk0-ack, so the short form must be rewritten before that
    // check.
    if (f.where == QLatin1String("blk0")) {
        f.where = QStringLiteral("blk0-ack");
    }
    if (f.where.isEmpty()) {
        if (f.kind == FaultKind::WrongHash) {
            f.where = QStringLiteral("hash");
        } else if (f.kind == FaultKind::BareHandshake) {
            f.where = QStringLiteral("hs");
        } else {
            *error = QStringLiteral("fault \"%1\": name the point with @WHERE (%2)").arg(spec, FaultPointNames());
            return false;
        }
    }
    if (!PointPattern().match(f.where).hasMatch()) {
        *error = QStringLiteral("fault \"%1\": unknown point \"%2\" (%3)").arg(spec, f.where, FaultPointNames());
        return false;
    }
    if (!m.captured(3).isEmpty()) {
        // A number too large for int converts to 0 and is turned down by the same test as #0.
        f.occurrence = m.captured(3).toInt();
        if (f.occurrence < 1) {
            *error = QStringLiteral("fault \"%1\": #N counts from 1").arg(spec);
            return false;
        }
    }
    // The start is -1 when the group took no part, so a bare colon still counts as an argument, an
    // empty one.
    f.hasArg = m.capturedStart(4) >= 0;
    QString arg = m.captured(4);
    if (arg.size() >= 2 && arg.startsWith(QLatin1Char('"')) && arg.endsWith(QLatin1Char('"'))) {
        arg = arg.mid(1, arg.size() - 2);
    }
    f.arg = DecodeEscapes(arg);
    const QString problem = ApplicabilityProblem(f);
    if (!problem.isEmpty()) {
        *error = QStringLiteral("fault \"%1\": %2").arg(spec, problem);
        return false;
    }
    *fault = f;
    return true;
}

const Fault* FaultPlan::Hit(const QString& where)
{
    if (faults_.isEmpty()) {
        return nullptr;
    }
    // Counted once before the search, so several faults at one point see the same arrival number.
    // An empty plan counts nothing.
    const int arrival = ++arrivals_[where];
    for (const Fault& f : faults_) {
        if (f.where != where) {
            continue;
        }
        // refuse@hs#2 lets the first handshake pass and acts on the second and every later one;
        // dup@hs#2 acts on the second alone.
        if (arrival == f.occurrence || (f.Persistent() && arrival > f.occurrence)) {
            // The first match in the order added wins. The pointer refers into faults_, so do not
            // keep it across a call to Add.
            return &f;
        }
    }
    return nullptr;
}

}  // namespace boardsim
