/*
 * Checks a dialog that edits the J-Link folder stored in config.ini. Showing it fills the edit
 * with the stored folder if that exists, otherwise with the default; OK writes the text back and
 * Cancel leaves the file alone. The tests access the file through their own QSettings objects,
 * inside a temporary application folder.
 */
#include "common/test_support.h"
#include "foundation/chiptype.h"
#include "mainwindow/diaglogjlinksetting.h"
#include "platform/appdir.h"
#include "platform/prompt.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class JLinkSetting : public ::testing::Test {
protected:
    QString ConfigIni() const { return platform::JoinPath(GetChipConfigDir(), QStringLiteral("config.ini")); }
    QLineEdit* PathEdit() { return dialog->findChild<QLineEdit*>(QStringLiteral("lineJLinkPath")); }
    void Click(const char* name) { QTest::mouseClick(dialog->findChild<QPushButton*>(name), Qt::LeftButton); }
    void Store(const QString& folder)
    {
        // The destructor of this local object writes the value out, so a dialog made afterwards
        // finds it in the file.
        QSettings s(ConfigIni(), QSettings::IniFormat);
        s.setValue(QStringLiteral("JLinkPath/path"), folder);
    }
    QString Stored() const
    {
        QSettings s(ConfigIni(), QSettings::IniFormat);
        // The marker tells a missing key from a stored empty text.
        return s.value(QStringLiteral("JLinkPath/path"), QStringLiteral("<absent>")).toString();
    }
    void Make() { dialog = std::make_unique<DiaglogJLinkSetting>(); }

    // The dialog is declared last and so destroyed first, while the prompt and the folder still
    // exist.
    testsupport::TempAppDir app;
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt scoped{&prompt};
    std::unique_ptr<DiaglogJLinkSetting> dialog;
};

TEST_F(JLinkSetting, WithoutConfigTheDefaultIsProposedAndOkCreatesTheKey)
{
    Make();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("J-Link Settings"));
    dialog->show();
    EXPECT_EQ(PathEdit()->text(), QStringLiteral("/opt/SEGGER/JLink/"));
    Click("pbOk");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(Stored(), QStringLiteral("/opt/SEGGER/JLink/"));
}

TEST_F(JLinkSetting, StoredFolderIsShownOnEveryOpeningEvenAfterCancel)
{
    const QString folder = app.path() + QStringLiteral("/jlink");
    QDir().mkpath(folder);
    Store(folder);
    Make();
    dialog->show();
    EXPECT_EQ(PathEdit()->text(), folder);
    PathEdit()->setText(QStringLiteral("/typed/elsewhere"));
    Click("pbCancel");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(Stored(), folder);
    // The same dialog object is shown again, so the typed text can disappear only if showing
    // reloads the stored folder.
    dialog->show();
    EXPECT_EQ(PathEdit()->text(), folder);
}

TEST_F(JLinkSetting, StoredFolderThatIsGoneGivesTheDefaultButStaysStored)
{
    // This folder is never created. Only the edit falls back to the default; showing the dialog
    // does not rewrite the key.
    Store(app.path() + QStringLiteral("/missing"));
    Make();
    dialog->show();
    EXPECT_EQ(PathEdit()->text(), DiaglogJLinkSetting::kDefaultJLinkFolder);
    EXPECT_EQ(Stored(), app.path() + QStringLiteral("/missing"));
}

TEST_F(JLinkSetting, OkStoresTheTextUncheckedEvenWhenEmpty)
{
    Make();
    dialog->show();
    PathEdit()->clear();
    Click("pbOk");
    // If OK wrote nothing, this would read "<absent>", so the check proves that the empty text was
    // stored.
    EXPECT_EQ(Stored(), QString());
}

TEST_F(JLinkSetting, FolderChooserFillsTheEditAndItsCancelKeepsTheText)
{
    Make();
    dialog->show();
    PathEdit()->setText(QStringLiteral("/typed"));
    // Each click on pbMore takes the next answer. The empty one acts as a cancelled chooser and
    // must leave "/typed" in place.
    prompt.fileAnswers = QStringList{QString(), QStringLiteral("/opt/SEGGER/JLink")};
    Click("pbMore");
    EXPECT_EQ(PathEdit()->text(), QStringLiteral("/typed"));
    Click("pbMore");
    EXPECT_EQ(PathEdit()->text(), QStringLiteral("/opt/SEGGER/JLink"));
    EXPECT_EQ(prompt.fileCaptions, (QStringList{QStringLiteral("Select File"), QStringLiteral("Select File")}));
}

}  // namespace
