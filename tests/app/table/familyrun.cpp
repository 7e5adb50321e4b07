/*
 * Builds the surroundings for one test run of the program: a work folder with the shipped
 * configuration and a port folder, firmware packages, a bench description and a simulated board in
 * a process of its own. The constructor lays out the folders and the environment, and the other
 * methods add files beneath the same work folder or variables to that environment. Simulator
 * journals land there too, which is how the time since a board fault can be read back from them.
 * The free functions supply repeatable test data and check the framed outcome block in the
 * program's output.
 */
#include "familyrun.h"

#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace familyrun {

const QStringList kDfuIds{QStringLiteral("-vid:0xfff0"), QStringLiteral("-pid:0x0001"), QStringLiteral("-usage:1"),
                          QStringLiteral("-usagepage:0xff00")};
const QStringList kSleIds{QStringLiteral("-vid:0xfff1"), QStringLiteral("-pid:0x5e1e"), QStringLiteral("-usage:0x1"),
                          QStringLiteral("-usagepage:0xff00")};
const QString kSleAddress = QStringLiteral("0a:1b:2c:3d:4e:5f");

const QByteArray kSuccessText("All images burnt successfully.");
const QByteArray kFailureText("Images burn failed");
const QByteArray kParameterText("Parameter error. Check the parameters.");
const QByteArray kFileErrorText("Failed to open file. Check the file path.");
const QByteArray kSleSuccessText("Upgrade successfully!");

const QByteArray kVersionText("V1.2.3");
const QByteArray kVersionDate("2024-05-01");
const QByteArray kVersionTime("12:34:56");

QByteArray VersionArea()
{
    // Each entry is a 16-bit little-endian address of a text inside this same area, so
    // kVersionArea plus the offset has to fit in 16 bits. The texts replace as many zeros as they
    // are long, which keeps the area at 0x80 bytes and leaves a zero behind each: the six
    // characters of the version fill 0x20 to 0x25, and 0x26 stays zero.
    QByteArray area(0x80, '\0');
    const auto point = [&area](int at, int offset, const QByteArray& text) {
        const uint32_t address = kVersionArea + static_cast<uint32_t>(offset);
        area[at] = static_cast<char>(address & 0xFF);
        area[at + 1] = static_cast<char>(address >> 8);
        area.replace(offset, text.size(), text);
    };
    point(4, 0x20, kVersionText);
    point(16, 0x40, kVersionDate);
    point(20, 0x50, kVersionTime);
    return area;
}

QByteArray Bytes(qint64 size, quint32 seed)
{
    QByteArray bytes(static_cast<int>(size), '\0');
    // The size is part of the seed, so the same size and seed repeat the same bytes, while a
    // longer image is not simply a shorter one extended. Seed 1 with 4096 bytes gives 977 + 4096 =
    // 5073.
    QRandomGenerator rng(seed * 977u + static_cast<quint32>(size));
    for (char& b : bytes) {
        b = static_cast<char>(rng.bounded(256));
    }
    return bytes;
}

void WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too. The failure is recorded without stopping the test, so
    // callers carry on.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
    }
}

bool Framed(const QByteArray& out, const QByteArray& text)
{
    // The text must stand alone between two rules of exactly 54 equals signs, though blank lines
    // around it are accepted. It is escaped because its full stops would otherwise match any
    // character.
    const QRegularExpression block(QStringLiteral("(^|\n)={54}\n+%1\n+={54}\n")
                                       .arg(QRegularExpression::escape(QString::fromUtf8(text))));
    return block.match(QString::fromUtf8(out)).hasMatch();
}

FamilyRun::FamilyRun(int limitMs) : TableRun(limitMs)
{
    app_ = work_.filePath(QStringLiteral("app"));
    com_ = work_.filePath(QStringLiteral("com"));
    QDir().mkpath(com_);
    programrun::CopyShippedConfiguration(app_);
    env_ = programrun::Environment(app_, com_);
}

FamilyRun::~FamilyRun()
{
    // Runs before the members are destroyed, so the simulator has stopped using the work folder by
    // then, or has had three seconds to.
    if (board_.state() != QProcess::NotRunning) {
        board_.kill();
        board_.waitForFinished(3000);
    }
}

QString FamilyRun::Path(const QString& name) const
{
    return work_.filePath(name);
}

QString FamilyRun::Package(const QList<Image>& images)
{
    const QString package = Path(QStringLiteral("fw.fwpkg"));
    programrun::WritePackage(images, work_.path(), package);
    return package;
}

void FamilyRun::Bench(const QString& text)
{
    WriteFile(Path(QStringLiteral("bench.ini")), text.toUtf8());
    // Only a process started after this call sees the variable.
    env_.insert(QStringLiteral("EMBERVOX_SIM"), Path(QStringLiteral("bench.ini")));
}

void FamilyRun::StartBoardSimulator(const QStringList& extra)
{
    const QByteArray ready = testsupport::StartSimulator(
        board_, QStringLiteral(BOARDSIM_EXECUTABLE),
        QStringList{QStringLiteral("--pty-link"), com_ + QStringLiteral("/COM%1").arg(kCom), QStringLiteral("--log"),
                    Path(QStringLiteral("boardsim.jsonl"))} +
            extra);
    // Started before the check, as close to READY as possible, because fault times in the
    // simulator's journal are measured against this clock.
    boardReady_.start();
    ASSERT_TRUE(ready.startsWith("READY")) << board_.readAllStandardError().constData();
}

qint64 FamilyRun::MsSinceBoardFault() const
{
    qint64 since = -1;
    const QStringList journals = QDir(work_.path()).entryList({QStringLiteral("*.jsonl")}, QDir::Files);
    for (const QString& name : journals) {
        QFile journal(Path(name));
        if (!journal.open(QIODevice::ReadOnly)) {
            continue;
        }
        while (!journal.atEnd()) {
            const QJsonObject event = QJsonDocument::fromJson(journal.readLine()).object();
            qint64 at = -1;
            if (event.value(QStringLiteral("ev")).toString() == QLatin1String("fault") && boardReady_.isValid()) {
                // The board simulator counts from a moment before its READY reached us: this errs
                // towards the run.
                at = boardReady_.elapsed() - static_cast<qint64>(event.value(QStringLiteral("t")).toDouble());
            } else if (event.value(QStringLiteral("event")).toString() == QLatin1String("fault")
                       || event.contains(QStringLiteral("fault"))) {
                // A bench in the program counts from its making, after the program's start: this errs
                // against the run. A library call is written when it returns: it struck as it began.
                at = ElapsedMs() - static_cast<qint64>(event.value(QStringLiteral("ms")).toDouble()
                                                       - event.value(QStringLiteral("took_ms")).toDouble());
            } else {
                continue;
            }
            // Only the first fault of a journal counts, and the largest age wins, so the result is
            // the time since the earliest fault in any journal, or -1 without one. Ages of 3800
            // and 3900 ms give 3900.
            since = qMax(since, at);
            break;
        }
    }
    return since;
}

}  // namespace familyrun
