// The main window texts in the embedded Chinese translation.
#include "mainwindow_fixtures.h"

#include "mainwindow/aboutdlg.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/diaglogcomsetting.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QTranslator>

namespace {

// Installs the translator before a test body constructs any widget, since texts fetched in a
// constructor are translated at that moment. If loading fails, the body is skipped but TearDown
// still runs, and removing a translator that was not installed does no harm.
class ChineseTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(translator.load(QStringLiteral(":/CNEmbervox.qm")));
        QCoreApplication::installTranslator(&translator);
    }
    void TearDown() override { QCoreApplication::removeTranslator(&translator); }

    // Chip 3 with TRANSLATE=1, in contrast to the default of 0 used by the other window tests.
    mwtest::ChipTableAppDir appDir{3, 1};
    QTranslator translator;
};

TEST_F(ChineseTexts, TableHeaderDialogsAndAbout)
{
    BurnDlg::BinFileModel model;
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("名称"));
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), QString::fromUtf8("烧录地址"));

    DiaglogComSetting settings;
    EXPECT_EQ(settings.windowTitle(), QString::fromUtf8("设置"));
    EXPECT_EQ(settings.findChild<QGroupBox*>(QStringLiteral("groupMutipleBurn"))->title(),
              QString::fromUtf8("多路烧录"));
    // The leading space and the full-width colon belong to the expected text.
    EXPECT_EQ(settings.findChild<QLabel*>(QStringLiteral("labelBaud"))->text(), QString::fromUtf8(" 波特率："));

    BurnDlg::AboutWindow about;
    EXPECT_EQ(about.windowTitle(), QString::fromUtf8("关于 Embervox"));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("labelVersion"))->text(),
              QString::fromUtf8("产品：26.03.3，构建：20260328"));
}

}  // namespace
