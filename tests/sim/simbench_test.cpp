/*
 * Checks the simulator's plain building blocks against real files in temporary folders: bench text
 * goes through the loader into boards with typed look-ups and fault entries, flash bytes go
 * through a mirror kept in step with its file, and journal records become lines of JSON. Parsing
 * and installing are separate stages here: text that loads may still be refused when its services
 * are installed. Each test makes its own folder, so no file carries over from one to the next.
 */
#include "common/test_support.h"
#include "sim/flashmirror.h"
#include "sim/simbench.h"
#include "sim/simjournal.h"
#include "sim/simservices.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using platform::sim::Bench;
using platform::sim::BenchFault;

// The file object closes when the function returns, which flushes the text before the caller hands
// the path to the loader. The folder must outlive the use of the path, as it deletes its contents
// when destroyed.
QString WriteBench(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("bench.ini"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

TEST(SimBench, ReadsBoardsKeysPathsAndFaults)
{
    QTemporaryDir dir;
    // The text mixes letter case, spacing around "=", and number bases on purpose. A semicolon
    // starts a comment only at the beginning of a line: inside the fault value it separates
    // entries just as the comma does, so three faults come out.
    const QString file = WriteBench(dir, "; a comment\n"
                                         "[Board7]\n"
                                         "Type = SerLib\n"
                                         "com=7\n"
                                         "flash_size = 0x400000\n"
                                         "flash = out/board7.flash\n"
                                         "absolute = /tmp/x.bin\n"
                                         "present = yes\n"
                                         "fault = fail@Download#2, leave@Burn=50; absent\n"
                                         "\n# another\n"
                                         "[dongle]\n"
                                         "type=sle-dongle\n");
    Bench bench;
    QString error;
    ASSERT_TRUE(platform::sim::LoadBench(file, bench, error)) << error.toStdString();
    ASSERT_EQ(bench.boards.size(), 2);
    const auto& board = bench.boards[0];
    EXPECT_EQ(board.name, QStringLiteral("Board7"));
    EXPECT_EQ(board.type, QStringLiteral("serlib"));
    EXPECT_EQ(board.Number(QStringLiteral("COM"), -1), 7);
    EXPECT_EQ(board.Number(QStringLiteral("flash_size"), -1), 0x400000);
    EXPECT_EQ(board.Number(QStringLiteral("missing"), -1), -1);
    EXPECT_TRUE(board.Flag(QStringLiteral("present")));
    // A relative path is resolved against the folder of the bench file, not the working directory,
    // while an absolute one comes back unchanged.
    EXPECT_EQ(board.Path(QStringLiteral("flash")), QDir(dir.path()).filePath(QStringLiteral("out/board7.flash")));
    EXPECT_EQ(board.Path(QStringLiteral("absolute")), QStringLiteral("/tmp/x.bin"));
    const QList<BenchFault> faults = board.Faults();
    ASSERT_EQ(faults.size(), 3);
    EXPECT_EQ(faults[0].kind, QStringLiteral("fail"));
    EXPECT_EQ(faults[0].where, QStringLiteral("Download"));
    EXPECT_EQ(faults[0].occurrence, 2);
    EXPECT_EQ(faults[1].kind, QStringLiteral("leave"));
    EXPECT_EQ(faults[1].argument, QStringLiteral("50"));
    // A fault without "#n" means the first occurrence.
    EXPECT_EQ(faults[1].occurrence, 1);
    EXPECT_EQ(faults[2].kind, QStringLiteral("absent"));
    EXPECT_TRUE(faults[2].where.isEmpty());
    EXPECT_EQ(bench.BoardsOfType(QStringLiteral("SLE-dongle")).size(), 1);
}

TEST(SimBench, RefusesMalformedBenchesWithTheLine)
{
    struct Row {
        const char* text;
        const char* reasonPart;
    };
    // Lines count from 1. Section names are compared without regard to case, so [A] repeats [a],
    // and the message uses the spelling of the later one. The missing type is reported by section,
    // as no single line is at fault.
    const Row rows[] = {
        {"key=1\n[a]\ntype=x\n", ":1: key outside a section"},
        {"[a]\ntype=x\njunk line\n", ":3: expected key=value"},
        {"[a]\ntype=x\n[A]\ntype=y\n", ":3: section [A] appears twice"},
        {"[a]\ncom=1\n", "section [a] has no type"},
        {"[a\ntype=x\n", ":1: malformed section line"},
    };
    for (const Row& row : rows) {
        QTemporaryDir dir;
        Bench bench;
        QString error;
        EXPECT_FALSE(platform::sim::LoadBench(WriteBench(dir, row.text), bench, error)) << row.text;
        EXPECT_TRUE(error.contains(QLatin1String(row.reasonPart))) << error.toStdString();
    }
    Bench bench;
    QString error;
    EXPECT_FALSE(platform::sim::LoadBench(QStringLiteral("/nonexistent/bench.ini"), bench, error));
    EXPECT_TRUE(error.contains(QLatin1String("cannot be read")));
}

TEST(SimBench, FaultTexts)
{
    BenchFault fault;
    EXPECT_FALSE(platform::sim::ParseBenchFault(QStringLiteral("fail#0"), fault));
    EXPECT_FALSE(platform::sim::ParseBenchFault(QStringLiteral("fail#x"), fault));
    EXPECT_FALSE(platform::sim::ParseBenchFault(QStringLiteral("@Open"), fault));
    // Outer blanks are dropped and the kind is lower-cased, but the place keeps its case:
    // "Stall@Open#3=2000" gives stall, Open, 3 and 2000.
    ASSERT_TRUE(platform::sim::ParseBenchFault(QStringLiteral(" Stall@Open#3=2000 "), fault));
    EXPECT_EQ(fault.kind, QStringLiteral("stall"));
    EXPECT_EQ(fault.where, QStringLiteral("Open"));
    EXPECT_EQ(fault.occurrence, 3);
    EXPECT_EQ(fault.argument, QStringLiteral("2000"));
}

TEST(SimBench, UnknownBoardTypeIsRefusedAndNothingStaysInstalled)
{
    QTemporaryDir dir;
    Bench bench;
    QString error;
    // Loading succeeds because the parser does not judge the type; the refusal comes from the
    // installation, which must leave no active bench behind.
    ASSERT_TRUE(platform::sim::LoadBench(WriteBench(dir, "[x]\ntype=no-such-board\n"), bench, error));
    EXPECT_FALSE(platform::sim::InstallSimulatedServices(bench, error));
    EXPECT_TRUE(error.contains(QLatin1String("no-such-board")));
    EXPECT_EQ(platform::sim::ActiveBench(), nullptr);
}

TEST(FlashMirror, NorSemanticsAndTheMirrorFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flash.bin"));
    platform::sim::FlashMirror flash(path, 16);
    EXPECT_EQ(testsupport::ReadAll(path), QByteArray(16, '\xFF'));
    EXPECT_TRUE(flash.Program(4, QByteArray::fromHex("0F F0")));
    // Programming ANDs the new bytes into the old: 0F & F3 = 03 and F0 & 3F = 30.
    EXPECT_TRUE(flash.Program(4, QByteArray::fromHex("F3 3F")));  // NOR: only clears bits
    EXPECT_EQ(flash.Read(4, 2), QByteArray::fromHex("03 30"));
    EXPECT_FALSE(flash.Program(15, QByteArray(2, 0)));  // past the end: nothing changes
    EXPECT_FALSE(flash.Erase(-1, 2));
    EXPECT_EQ(testsupport::ReadAll(path), flash.Contents());
    // The mirror erases exactly the range asked for, with no rounding to sectors: one byte returns
    // to FF and its neighbour keeps 30.
    EXPECT_TRUE(flash.Erase(4, 1));
    EXPECT_EQ(flash.Read(4, 2), QByteArray::fromHex("FF 30"));

    flash.BeginBatch();
    flash.Program(0, QByteArray(4, 0));
    EXPECT_EQ(testsupport::ReadAll(path).left(4), QByteArray(4, '\xFF'));  // held until the batch ends
    EXPECT_TRUE(flash.EndBatch());
    EXPECT_EQ(testsupport::ReadAll(path), flash.Contents());

    // With the third argument true the existing file is taken over, but only when its size
    // matches. The 16-byte file opened as 8 bytes starts erased instead of being cut short.
    platform::sim::FlashMirror reopened(path, 16, true);
    EXPECT_EQ(reopened.Contents(), flash.Contents());
    platform::sim::FlashMirror otherSize(path, 8, true);
    EXPECT_EQ(otherSize.Contents(), QByteArray(8, '\xFF'));
}

TEST(SimJournal, OneObjectPerLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.jsonl"));
    platform::sim::SimJournal journal(path);
    journal.Record(QStringLiteral("b1"), QStringLiteral("Open"), QJsonObject{{QStringLiteral("com"), 7}});
    journal.Record(QStringLiteral("b1"), QStringLiteral("Close"));
    // Each record ends in a newline, so two records split into three pieces, the last one empty.
    // The journal object is still alive here, so records must reach the file as they are made.
    const QList<QByteArray> lines = testsupport::ReadAll(path).split('\n');
    ASSERT_EQ(lines.size(), 3);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first.value(QStringLiteral("event")).toString(), QStringLiteral("Open"));
    EXPECT_EQ(first.value(QStringLiteral("com")).toInt(), 7);
    EXPECT_EQ(first.value(QStringLiteral("board")).toString(), QStringLiteral("b1"));
    EXPECT_TRUE(lines[2].isEmpty());
}

}  // namespace
