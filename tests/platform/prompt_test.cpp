// The Qt form of the prompt service, with the real file dialogs offscreen: a save dialog opens on the
// filter asked for (added when the list lacks it), asks its own overwrite question only when the caller
// does not ask one, and every dialog gets the patterns of one filter separated as Qt reads them.
#include "platform/prompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// What the next file dialog showed; it is cancelled once seen.
struct SeenDialog {
    bool seen = false;
    QStringList filters;
    QString selectedFilter;
    bool confirmsOverwrite = true;
};

// Runs `ask` (which opens a modal file dialog) and notes what that dialog shows before cancelling it.
SeenDialog WatchFileDialog(const std::function<void()>& ask)
{
    SeenDialog seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        poll.stop();
        seen.seen = true;
        seen.filters = dialog->nameFilters();
        seen.selectedFilter = dialog->selectedNameFilter();
        seen.confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        dialog->reject();
    });
    poll.start(10);
    ask();
    return seen;
}

class QtPromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetPrompt(nullptr);
        platform::SetPromptMode(platform::PromptMode::Gui);
    }
};

const QString kConfigFilter = QStringLiteral("Burn Files(*.txt;*.ini);;All Files(*.*)");

TEST_F(QtPromptTest, ASaveDialogOpensOnTheAskedFilterAndLeavesTheOverwriteQuestionToTheCaller)
{
    platform::SaveFileOptions options;
    options.selectedFilter = QStringLiteral("All Files (*)");
    options.confirmOverwrite = false;
    QString answer = QStringLiteral("unset");
    const SeenDialog seen = WatchFileDialog(
        [&] { answer = platform::Prompt().SaveFileName(nullptr, QStringLiteral("Select File"), QString(), kConfigFilter, options); });
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.filters, QStringList({QStringLiteral("Burn Files(*.txt *.ini)"), QStringLiteral("All Files(*.*)"),
                                         QStringLiteral("All Files (*)")}));
    EXPECT_EQ(seen.selectedFilter, QStringLiteral("All Files (*)"));
    EXPECT_FALSE(seen.confirmsOverwrite);
    EXPECT_TRUE(answer.isEmpty()) << "a cancelled dialog answers nothing";
}

TEST_F(QtPromptTest, WithoutOptionsTheDialogAsksItselfAndOpensOnTheFirstFilter)
{
    const SeenDialog plain = WatchFileDialog(
        [&] { platform::Prompt().SaveFileName(nullptr, QStringLiteral("Select File"), QString(), kConfigFilter, {}); });
    ASSERT_TRUE(plain.seen);
    EXPECT_EQ(plain.filters, QStringList({QStringLiteral("Burn Files(*.txt *.ini)"), QStringLiteral("All Files(*.*)")}));
    EXPECT_EQ(plain.selectedFilter, QStringLiteral("Burn Files(*.txt *.ini)"));
    EXPECT_TRUE(plain.confirmsOverwrite);

    // A filter the list already holds is chosen, not added twice.
    platform::SaveFileOptions listed;
    listed.selectedFilter = QStringLiteral("All Files(*.*)");
    const SeenDialog chosen = WatchFileDialog(
        [&] { platform::Prompt().SaveFileName(nullptr, QStringLiteral("Select File"), QString(), kConfigFilter, listed); });
    ASSERT_TRUE(chosen.seen);
    EXPECT_EQ(chosen.filters.size(), 2);
    EXPECT_EQ(chosen.selectedFilter, QStringLiteral("All Files(*.*)"));

    const SeenDialog open = WatchFileDialog(
        [&] { platform::Prompt().OpenFileName(nullptr, QStringLiteral("Select File"), QString(), kConfigFilter); });
    ASSERT_TRUE(open.seen);
    EXPECT_EQ(open.filters.first(), QStringLiteral("Burn Files(*.txt *.ini)"));
}

TEST(ScriptedPromptTest, SaveDialogOptionsAreRecordedInOrder)
{
    platform::ScriptedPrompt scripted;
    platform::SaveFileOptions options;
    options.selectedFilter = QStringLiteral("All Files (*)");
    options.confirmOverwrite = false;
    scripted.fileAnswers = QStringList{QStringLiteral("/tmp/a.ini")};
    EXPECT_EQ(scripted.SaveFileName(nullptr, QStringLiteral("one"), QString(), kConfigFilter, options),
              QStringLiteral("/tmp/a.ini"));
    scripted.SaveFileName(nullptr, QStringLiteral("two"), QString(), kConfigFilter, {});
    ASSERT_EQ(scripted.saveOptions.size(), 2);
    EXPECT_EQ(scripted.saveOptions.at(0).selectedFilter, QStringLiteral("All Files (*)"));
    EXPECT_FALSE(scripted.saveOptions.at(0).confirmOverwrite);
    EXPECT_TRUE(scripted.saveOptions.at(1).confirmOverwrite);
    EXPECT_EQ(scripted.fileCaptions, QStringList({QStringLiteral("one"), QStringLiteral("two")}));
}

}  // namespace
