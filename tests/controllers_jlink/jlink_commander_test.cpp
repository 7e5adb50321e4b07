// The J-Link controller against the fake commander as a real child process: the whole road with
// several images, the erase runs, the confirmation text, the retries and their count, and the
// commander's faults.
#include "jlink_fixture.h"

#include "engine/messageids.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using jlinktest::Entry;
using jlinktest::JLinkBench;
using jlinktest::RandomBytes;
using jlinktest::Recorder;

struct Image {
    QString name;
    qint64 index;
    int size;
    uint32_t address;
};

// A plain source file holding the images one after another at their file indexes.
class JLinkRoad : public ::testing::Test {
protected:
    void Prepare(BurnCtrl& ctrl, const QVector<Image>& list)
    {
        images = list;
        QByteArray source = RandomBytes(20000, 11);
        package = bench.WriteSource(QStringLiteral("pkg.bin"), source);
        BinFileMap given;
        for (int i = 0; i < images.size(); ++i) {
            const Image& image = images.at(i);
            given.insert(i, Entry(package, image.name, image.index, image.size, image.address));
            contents.append(source.mid(static_cast<int>(image.index), image.size));
        }
        ctrl.BuildBurnCmdList(given);
    }
    // The flash holds every image at its address and is erased everywhere else.
    void ExpectFlashHoldsTheImages() const
    {
        QByteArray expected(jlinktest::kFlashSize, '\xFF');
        for (int i = 0; i < images.size(); ++i) {
            expected.replace(static_cast<int>(images.at(i).address), contents.at(i).size(), contents.at(i));
        }
        const QByteArray flash = bench.Flash();
        ASSERT_EQ(flash.size(), expected.size());
        EXPECT_TRUE(flash == expected) << "the flash differs from the images";
    }

    JLinkBench bench{8};
    QVector<Image> images;
    QVector<QByteArray> contents;
    QString package;
};

TEST_F(JLinkRoad, SeveralImagesLandAtTheirAddressesAfterTheEraseRuns)
{
    bench.SetSetting(QStringLiteral("JLinkEraseScripts/JLinkEraseFileNumber"), 2);
    auto ctrl = bench.MakeController();
    Recorder recorder(ctrl.get());
    Prepare(*ctrl, {{QStringLiteral("boot.bin"), 0, 3000, 0x0},
                    {QStringLiteral("app.bin"), 4096, 9000, 0x10000},
                    {QStringLiteral("nv.bin"), 0x3400, 2500, 0x3F000}});
    ASSERT_TRUE(jlinktest::RunToEnd(*ctrl, recorder));

    EXPECT_EQ(recorder.finished, 1);
    EXPECT_EQ(recorder.failed, 0);
    EXPECT_EQ(recorder.progress, (QList<int>{10922, 21844, 32767}));
    ExpectFlashHoldsTheImages();

    // Two erase runs, then one run per image, each judged on its own command file.
    const QList<QJsonObject> starts = bench.Journal(QStringLiteral("start"));
    ASSERT_EQ(starts.size(), 5);
    const QString commandFile = bench.WorkFolder() + QStringLiteral("/scripts.txt");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(starts.at(i).value(QStringLiteral("kind")).toString(), QStringLiteral("erase"));
        EXPECT_EQ(starts.at(i).value(QStringLiteral("script")).toString(), QStringLiteral("connect\nh\nerase\nq\n"));
    }
    for (int i = 0; i < 3; ++i) {
        const QJsonObject start = starts.at(2 + i);
        const QString target = bench.WorkFolder() + QLatin1Char('/') + images.at(i).name;
        EXPECT_EQ(start.value(QStringLiteral("script")).toString(),
                  QStringLiteral("connect\nh\nloadbin %1 0x%2\nq\n").arg(target).arg(images.at(i).address, 0, 16));
        EXPECT_EQ(start.value(QStringLiteral("args")).toArray().toVariantList(),
                  (QVariantList{QStringLiteral("-device"), QStringLiteral("RISC-V"), QStringLiteral("-if"),
                                QStringLiteral("SWD"), QStringLiteral("-speed"), QStringLiteral("4000"),
                                QStringLiteral("-autoconnect"), QStringLiteral("1"), commandFile}));
        EXPECT_NE(start.value(QStringLiteral("group")).toInt(), static_cast<int>(::getpgrp()))
            << "the commander runs in a process group of its own";
    }
    EXPECT_TRUE(recorder.AllText().contains(QStringLiteral("Erasing done.")));
    // The command file is gone; the cut images stay for the window, which removes the folder.
    EXPECT_FALSE(QFile::exists(commandFile));
    EXPECT_EQ(QDir(bench.WorkFolder()).entryList(QDir::Files).size(), 3);
    EXPECT_FALSE(ctrl->IsBusy());
}

TEST_F(JLinkRoad, TheEraseRunCountFollowsTheSettingsUpToTen)
{
    struct Case {
        QVariant setting;  // invalid: the key is missing
        int runs;
    };
    const Case cases[] = {{QVariant(), 0}, {0, 0}, {QStringLiteral("many"), 0}, {3, 3}, {12, 10}};
    auto ctrl = bench.MakeController();
    Recorder recorder(ctrl.get());
    Prepare(*ctrl, {{QStringLiteral("app.bin"), 0, 1000, 0x2000}});
    for (const Case& c : cases) {
        if (c.setting.isValid()) {
            bench.SetSetting(QStringLiteral("JLinkEraseScripts/JLinkEraseFileNumber"), c.setting);
        } else {
            bench.RemoveSetting(QStringLiteral("JLinkEraseScripts/JLinkEraseFileNumber"));
        }
        QFile::remove(bench.JournalFile());
        recorder.texts.clear();
        ASSERT_TRUE(jlinktest::RunToEnd(*ctrl, recorder)) << c.setting.toString().toStdString();
        EXPECT_EQ(bench.Runs(QStringLiteral("erase")), c.runs) << c.setting.toString().toStdString();
        EXPECT_EQ(bench.Runs(QStringLiteral("loadbin")), 1);
        if (c.runs == 0) {
            ASSERT_FALSE(recorder.texts.isEmpty());
            EXPECT_EQ(recorder.texts.first(), QString()) << "no erase run: an empty erase text";
        }
    }
    EXPECT_EQ(recorder.finished, 5);
    ExpectFlashHoldsTheImages();
}

// An erase run that prints nothing fails the run at once: no burn, no retry, the work folder goes,
// and the window hears of the failure.
TEST_F(JLinkRoad, ASilentEraseRunFailsTheRunWithoutRetry)
{
    bench.SetSetting(QStringLiteral("JLinkEraseScripts/JLinkEraseFileNumber"), 3);
    bench.SetFault(QStringLiteral("silent@erase#2"));
    auto ctrl = bench.MakeController();
    Recorder recorder(ctrl.get());
    Prepare(*ctrl, {{QStringLiteral("app.bin"), 0, 1000, 0x2000}});
    ASSERT_TRUE(jlinktest::RunToEnd(*ctrl, recorder));

    EXPECT_EQ(recorder.failed, 1);
    EXPECT_EQ(recorder.finished, 0);
    EXPECT_TRUE(recorder.texts.contains(QStringLiteral("Erase flash faild.")));
    EXPECT_EQ(bench.Runs(QStringLiteral("erase")), 2);
    EXPECT_EQ(bench.Runs(QStringLiteral("loadbin")), 0);
    EXPECT_FALSE(QDir(bench.WorkFolder()).exists());
    EXPECT_FALSE(ctrl->IsBusy());
}

// Every attempt makes the whole erase phase again; after the first attempt six retries follow.
TEST_F(JLinkRoad, AnImageThatNeverBurnsIsTriedSevenTimesThenTheRunFails)
{
    bench.SetFault(QStringLiteral("fail@loadbin#*"));
    auto ctrl = bench.MakeController();
    Recorder recorder(ctrl.get());
    Prepare(*ctrl, {{QStringLiteral("app.bin"), 0, 1000, 0x2000}, {QStringLiteral("nv.bin"), 1000, 500, 0x8000}});
    ASSERT_TRUE(jlinktest::RunToEnd(*ctrl, recorder));

    EXPECT_EQ(recorder.failed, 1);
    EXPECT_EQ(recorder.finished, 0);
    EXPECT_EQ(bench.Runs(QStringLiteral("loadbin")), 7) << "the first image only, seven times";
    EXPECT_EQ(bench.Runs(QStringLiteral("erase")), 7);
    EXPECT_TRUE(recorder.progress.isEmpty());
    EXPECT_TRUE(recorder.AllText().contains(QStringLiteral("trying again (6 of 6)")));
    EXPECT_EQ(ctrl->GetRetryCount(), 0);
    EXPECT_FALSE(QDir(bench.WorkFolder()).exists());
    EXPECT_EQ(bench.Flash(), QByteArray(jlinktest::kFlashSize, '\xFF')) << "the erase runs cleared the flash";
}

// Retries used by one run are not taken from the next: a fresh start has all six again.
TEST_F(JLinkRoad, EveryFreshRunHasItsSixRetries)
{
    bench.SetFault(QStringLiteral("fail@loadbin#1-6, fail@loadbin#8"));
    auto ctrl = bench.MakeController();
    Recorder recorder(ctrl.get());
    Prepare(*ctrl, {{QStringLiteral("app.bin"), 0, 1000, 0x2000}});
    ASSERT_TRUE(jlinktest::RunToEnd(*ctrl, recorder));
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_EQ(ctrl->GetRetryCount(), 6);
    EXPECT_EQ(bench.Runs(QStringLiteral("loadbin")), 7);

    ASSERT_TRUE(jlinktest::RunToEnd(*ctrl, recorder));
    EXPECT_EQ(recorder.finished, 2);
    EXPECT_EQ(recorder.failed, 0);
    EXPECT_EQ(ctrl->GetRetryCount(), 1);
    EXPECT_EQ(bench.Runs(QStringLiteral("loadbin")), 9);
    ExpectFlashHoldsTheImages();
}

// What the commander prints decides: the confirmation with Linux line ends passes, output cut by a
// zero byte before it does not, and a commander that dies half-way is retried and the image burns.
TEST(JLinkFaults, TheCommandersOutputDecidesEachAttempt)
{
    struct Case {
        const char* fault;
        bool passes;
        int loadbinRuns;
    };
    const Case cases[] = {
        {"lf@loadbin", true, 1},
        {"crash@loadbin#1", true, 2},
        {"fail@loadbin#1-2, slow@loadbin=50", true, 3},
        {"nul@loadbin#*", false, 7},
        {"silent@loadbin#*", false, 7},
    };
    for (const Case& c : cases) {
        JLinkBench local(8);
        local.SetSetting(QStringLiteral("JLinkEraseScripts/JLinkEraseFileNumber"), 0);
        local.SetFault(QString::fromLatin1(c.fault));
        auto ctrl = local.MakeController();
        Recorder recorder(ctrl.get());
        const QByteArray image = RandomBytes(6000, 21);
        BinFileMap given;
        given.insert(0, Entry(local.WriteSource(QStringLiteral("app.bin"), image), QStringLiteral("app.bin"), 0,
                              image.size(), 0x5000));
        ctrl->BuildBurnCmdList(given);
        ASSERT_TRUE(jlinktest::RunToEnd(*ctrl, recorder)) << c.fault;
        EXPECT_EQ(recorder.finished, c.passes ? 1 : 0) << c.fault;
        EXPECT_EQ(recorder.failed, c.passes ? 0 : 1) << c.fault;
        EXPECT_EQ(local.Runs(QStringLiteral("loadbin")), c.loadbinRuns) << c.fault;
        if (c.passes) {
            EXPECT_EQ(local.Flash().mid(0x5000, image.size()), image) << c.fault;
        }
    }
}

// Package entry names reach the commander as one file name each: no command of their own, nothing
// outside the work folder, every image burned.
TEST_F(JLinkRoad, EntryNamesWithSeparatorsAndLineBreaksBurnAsPlainFiles)
{
    auto ctrl = bench.MakeController();
    Recorder recorder(ctrl.get());
    Prepare(*ctrl, {{QStringLiteral("../up.bin"), 0, 1000, 0x0},
                    {QStringLiteral("x.bin\nerase\nq"), 1000, 1000, 0x1000},
                    {QStringLiteral("a/b.bin"), 2000, 1000, 0x2000},
                    {QStringLiteral("A.bin"), 3000, 1000, 0x3000},
                    {QStringLiteral("a.BIN"), 4000, 1000, 0x4000}});
    ASSERT_TRUE(jlinktest::RunToEnd(*ctrl, recorder));
    EXPECT_EQ(recorder.finished, 1);
    ExpectFlashHoldsTheImages();
    for (const QJsonObject& start : bench.Journal(QStringLiteral("start"))) {
        if (start.value(QStringLiteral("kind")).toString() != QStringLiteral("loadbin")) {
            continue;
        }
        const QStringList lines = start.value(QStringLiteral("script")).toString().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 5) << start.value(QStringLiteral("script")).toString().toStdString();
        EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("loadbin ") + bench.WorkFolder() + QLatin1Char('/')));
        EXPECT_EQ(lines.at(2).count(QLatin1Char('/')), bench.WorkFolder().count(QLatin1Char('/')) + 1);
    }
    EXPECT_EQ(bench.Journal(QStringLiteral("erase")).size(), 1) << "only the configured erase run erased";
    EXPECT_FALSE(QFile::exists(bench.AppDir() + QStringLiteral("/up.bin")));
}

}  // namespace
