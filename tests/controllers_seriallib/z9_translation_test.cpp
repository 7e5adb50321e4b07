// The embedded Chinese translation covers the family's texts, but for the one the product leaves in
// English; pieces are translated one by one.
#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// The translator is local and never installed, so each lookup asks this one translation directly
// and gets an empty string for a text it lacks, not the English source that tr() would fall back
// to.
TEST(Z9Translation, TheEmbeddedChineseCoversTheTexts)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(EMBERVOX_QM_PATH)));
    const char* context = "BurnCtrlZ9Class::BurnCtrlZ9";
    // Lookups match the source exactly, so the reset prompt ending in \n and the one ending in
    // \r\n need an entry each.
    for (const char* source : {"No files can be burned.\n", "Connecting...Reset the device...\n",
                               "Connecting...Reset the device...\r\n", "Burn ", " succeeded.\n", " failed.\n",
                               "Start burning ", ".", "SSB burning ...\n", "Export started.\n",
                               "Flash erase succeeded.\n", "Flash export succeeded.\n", "Flash export failed.\n",
                               "Failed to create folder.\n"}) {
        const QString text = translator.translate(context, source);
        EXPECT_FALSE(text.isEmpty()) << source;
        // An entry that merely repeats the English would pass the check for emptiness.
        EXPECT_NE(text, QString::fromLatin1(source)) << source;
    }
    EXPECT_TRUE(translator.translate(context, "Connecting...Reset the device...\r\n").endsWith(QStringLiteral("\r\n")));
    // Empty here means no entry, so tr() shows the source text.
    EXPECT_TRUE(translator.translate(context, "CreateSha256File...Please wait...\n").isEmpty());
    // Entries are keyed by context as well, so these two need their own.
    EXPECT_FALSE(translator.translate("ImageStaging", "%1 ends before the image %2 does.").isEmpty());
    EXPECT_FALSE(translator.translate("BurnLibrary", "The path %1 holds characters that the burn library cannot take (GBK).").isEmpty());
}

}  // namespace
