#pragma once
// Rows of a burn-library family's line (the serial library, the MCU) whose burn file changes between
// boards: it goes away and comes back, or it is rebuilt in place (with the same layout, another, or
// with what its rows send changed while every image keeps its name, place and size). Each board put in is judged by its
// journal, its flash, its tile, the window's counters and its burn record with the reason it gives.
#include "line_benchline.h"
#include "line_reasons.h"

#include "common/test_support.h"

#include <QFile>
#include <QTest>

namespace benchline {

template <typename Line>
class PackageFileLine : public Line {
protected:
    static constexpr int kSwapMs = 300;

    // The file the line burns, as the window listed it.
    virtual QString PackageFile() const = 0;
    // Rewrites it in place: the same images at the same places with other bytes, or another layout.
    // The line's boards are then judged by the new bytes.
    virtual void RebuildPackage(bool sameLayout) = 0;
    // What the record of a board says about a file rebuilt with another layout.
    virtual QString ChangedLayoutReason() const = 0;
    // Rewrites it in place so that what the line's rows send changes while every image keeps its name,
    // its place in the file and its size (a package: an image for another address; a plain image: the
    // file grown); the line's boards are then judged by the new file. Returns what the record of a
    // board says about it.
    virtual QString RebuildWithOtherRows() = 0;
    // The user loads the file again, so that the line burns it as it is now.
    virtual void LoadAgain() = 0;

    QStringList Reasons(int station) const { return RecordReasons(this->Folder(), this->firstCom + station); }

    // Two stations burn their boards; the file goes away and both boards are swapped: each fresh board
    // fails at once, untouched, with one record saying that the file is gone, and shows its failure
    // while it stays. Once the file is back, each board that leaves turns its tile to Waiting, and
    // every board put in from then on is burnt once and passes.
    void PlayAFileAwayWhileBoardsAreSwapped()
    {
        ASSERT_TRUE(this->WaitCounted(2)) << this->Tiles().toStdString();
        ASSERT_EQ(this->Passes(), 2);
        const QString away = PackageFile() + QStringLiteral(".away");
        ASSERT_TRUE(QFile::rename(PackageFile(), away));
        for (int station = 0; station < 2; ++station) {
            this->Swap(station, kSwapMs);
        }
        ASSERT_TRUE(this->WaitCounted(4)) << this->Tiles().toStdString();
        for (int station = 0; station < 2; ++station) {
            EXPECT_TRUE(this->WaitTile(station, QStringLiteral("Fail"))) << this->Tiles().toStdString();
        }
        ASSERT_TRUE(this->WaitProbes(0, 5)) << this->Tiles().toStdString();  // watched, not burnt again
        EXPECT_EQ(this->Tile(0), QStringLiteral("Fail"));
        EXPECT_EQ(this->Failures(), 2);
        ASSERT_TRUE(QFile::rename(away, PackageFile()));
        for (int round = 1; round <= 2; ++round) {
            for (int station = 0; station < 2; ++station) {
                this->Unplug(station);
            }
            for (int station = 0; station < 2; ++station) {
                EXPECT_TRUE(this->WaitTile(station, QStringLiteral("Waiting"))) << round << ": " << this->Tiles().toStdString();
            }
            for (int station = 0; station < 2; ++station) {
                this->Plug(station);
            }
            ASSERT_TRUE(this->WaitCounted(4 + 2 * round)) << round << ": " << this->Tiles().toStdString();
            for (int station = 0; station < 2; ++station) {
                EXPECT_TRUE(this->WaitTile(station, QStringLiteral("Pass"))) << round << ": " << this->Tiles().toStdString();
                EXPECT_TRUE(this->HoldsBurn(station)) << round << ": " << station;
            }
        }
        const QString gone = QStringLiteral("Cannot open %1: the file is gone.").arg(PackageFile());
        for (int station = 0; station < 2; ++station) {
            EXPECT_EQ(this->BurnsPerPlugIn(station), QList<int>({1, 0, 1, 1})) << station;
            EXPECT_EQ(this->RecordsAt(station), "pass, " + this->FailRecord() + ", pass, pass") << station;
            EXPECT_EQ(Reasons(station), QStringList({gone})) << station;
        }
        EXPECT_EQ(this->Passes(), 6);
        EXPECT_EQ(this->Failures(), 2);
    }

    // The file is rebuilt in place after the first boards: with the same layout the next board gets the
    // new bytes; with another layout it fails, untouched, naming the file, until the user loads the
    // file again, and then the board in place is burnt with the new bytes.
    void PlayAFileRebuiltBetweenBoards(bool sameLayout)
    {
        ASSERT_TRUE(this->WaitCounted(2)) << this->Tiles().toStdString();
        RebuildPackage(sameLayout);
        this->Swap(0, kSwapMs);
        ASSERT_TRUE(this->WaitCounted(3)) << this->Tiles().toStdString();
        if (sameLayout) {
            EXPECT_TRUE(this->WaitTile(0, QStringLiteral("Pass"))) << this->Tiles().toStdString();
            EXPECT_TRUE(this->HoldsBurn(0));
            EXPECT_EQ(this->RecordsAt(0), "pass, pass");
            EXPECT_EQ(this->Failures(), 0);
            return;
        }
        ExpectRefusedUntilLoadedAgain(ChangedLayoutReason());
    }

    // The file is rebuilt in place after the first boards with what its rows send changed, each image
    // keeping its name, place and size: the next board fails, untouched, naming the file and the
    // change, until the user loads the file again; then the board in place gets the new file.
    void PlayAFileRebuiltWithOtherRowsBetweenBoards()
    {
        ASSERT_TRUE(this->WaitCounted(2)) << this->Tiles().toStdString();
        QString reason;
        ASSERT_NO_FATAL_FAILURE(reason = RebuildWithOtherRows());
        this->Swap(0, kSwapMs);
        ASSERT_TRUE(this->WaitCounted(3)) << this->Tiles().toStdString();
        ExpectRefusedUntilLoadedAgain(reason);
    }

private:
    // Station 0's board, put in after the file changed, failed untouched with one record whose reason
    // names the file and says `reason`; loaded again, the file is burnt into the board in place.
    void ExpectRefusedUntilLoadedAgain(const QString& reason)
    {
        EXPECT_TRUE(this->WaitTile(0, QStringLiteral("Fail"))) << this->Tiles().toStdString();
        EXPECT_EQ(this->BurnsPerPlugIn(0), QList<int>({1, 0}));
        EXPECT_EQ(this->RecordsAt(0), "pass, " + this->FailRecord());
        const QStringList reasons = Reasons(0);
        ASSERT_EQ(reasons.size(), 1);
        EXPECT_TRUE(reasons.first().startsWith(PackageFile() + QLatin1Char(' '))) << reasons.first().toStdString();
        EXPECT_TRUE(reasons.first().contains(reason)) << reasons.first().toStdString();
        LoadAgain();
        EXPECT_TRUE(this->WaitTile(0, QStringLiteral("Pass"))) << this->Tiles().toStdString();
        EXPECT_TRUE(this->HoldsBurn(0));
        EXPECT_EQ(this->RecordsAt(0), "pass, " + this->FailRecord() + ", pass");
    }
};

}  // namespace benchline
