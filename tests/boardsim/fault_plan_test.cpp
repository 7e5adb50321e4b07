/*
 * Checks the text form of a fault, kind@point#occurrence:argument, and when a plan lets a fault
 * fire. Parsing fills a Fault, the plan collects them, and each Hit reports one pass of a point
 * and returns the fault due there or null.
 */
#include "core/fault_plan.h"

#include <gtest/gtest.h>

using namespace boardsim;

TEST(BoardFaultPlan, ParsesSpecs)
{
    // Without "#" the occurrence is 1, and "wronghash" and "bare-hs" bring their own point. A
    // quoted argument is unescaped, so "AB\x43" gives ABC. Rows with ok false must fail, for
    // instance for an unknown point, a kind that does not fit its point, or occurrence 0, as
    // counting starts at 1.
    struct Case {
        const char* spec;
        bool ok;
        FaultKind kind;
        const char* where;
        int occurrence;
        QByteArray arg;
    } cases[] = {
        {"silent@hs", true, FaultKind::Silent, "hs", 1, ""},
        {"silence@blk3", true, FaultKind::Silent, "blk3", 1, ""},
        {"nak@blk2#2", true, FaultKind::Nak, "blk2", 2, ""},
        {"stall@rb-blk4:7000", true, FaultKind::Stall, "rb-blk4", 1, "7000"},
        {"garbage@eot:\"AB\\x43\"", true, FaultKind::Garbage, "eot", 1, "ABC"},
        {"refuse@cmd:9", true, FaultKind::Refuse, "cmd", 1, "9"},
        {"wronghash", true, FaultKind::WrongHash, "hash", 1, ""},
        {"bare-hs", true, FaultKind::BareHandshake, "hs", 1, ""},
        {"retry@blk1:100", true, FaultKind::Retry, "blk1", 1, "100"},
        {"badcrc@rb-blk2", true, FaultKind::BadCrc, "rb-blk2", 1, ""},
        {"late@hs#2:500", true, FaultKind::Late, "hs", 2, "500"},
        {"blowup@hs", false, FaultKind::Silent, "", 0, ""},
        {"silent", false, FaultKind::Silent, "", 0, ""},
        {"silent@nowhere", false, FaultKind::Silent, "", 0, ""},
        {"refuse@blk2", false, FaultKind::Silent, "", 0, ""},
        {"retry@cmd", false, FaultKind::Silent, "", 0, ""},
        {"slow@cmd", false, FaultKind::Silent, "", 0, ""},
        {"late@hs", false, FaultKind::Silent, "", 0, ""},
        {"silent@hs#0", false, FaultKind::Silent, "", 0, ""},
    };
    for (const Case& c : cases) {
        Fault f;
        QString error;
        ASSERT_EQ(Fault::Parse(QString::fromLatin1(c.spec), &f, &error), c.ok) << c.spec << " " << qPrintable(error);
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
            // A rejected spec leaves nothing to compare; the remaining values in its row are
            // fillers.
            continue;
        }
        EXPECT_EQ(f.kind, c.kind) << c.spec;
        EXPECT_EQ(f.where, QString::fromLatin1(c.where)) << c.spec;
        EXPECT_EQ(f.occurrence, c.occurrence) << c.spec;
        EXPECT_EQ(f.arg, c.arg) << c.spec;
    }
}

TEST(BoardFaultPlan, FiresAtItsOccurrenceAndPersistsWhereItMust)
{
    FaultPlan plan;
    Fault nak;
    Fault refuse;
    QString error;
    // Despite the variable's name this is a silent fault. It fires on the second pass of blk2 and
    // not on the third.
    ASSERT_TRUE(Fault::Parse(QStringLiteral("silent@blk2#2"), &nak, &error));
    ASSERT_TRUE(Fault::Parse(QStringLiteral("refuse@hs#2"), &refuse, &error));
    plan.Add(nak);
    plan.Add(refuse);
    EXPECT_EQ(plan.Hit(QStringLiteral("blk2")), nullptr);
    EXPECT_NE(plan.Hit(QStringLiteral("blk2")), nullptr);
    EXPECT_EQ(plan.Hit(QStringLiteral("blk2")), nullptr) << "one-shot";
    // Passes are counted per point: the three hits on blk2 have not moved the count for hs.
    EXPECT_EQ(plan.Hit(QStringLiteral("hs")), nullptr);
    EXPECT_NE(plan.Hit(QStringLiteral("hs")), nullptr);
    EXPECT_NE(plan.Hit(QStringLiteral("hs")), nullptr) << "a refused handshake stays refused";
}
