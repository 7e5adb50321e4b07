/*
 * Checks the table of user-visible texts in StringClass: the English wording of its 84 members,
 * the moment at which they are translated, and the completeness of the Chinese translation.
 * kMembers ties each member to its English text, and two of the tests walk it to compare a freshly
 * built table. A table takes its texts from the translator installed when it is built and keeps
 * them afterwards, so the order of building tables and installing translators matters.
 * InstalledTranslator takes its translator out again at the end of the scope, which gives the next
 * test English texts to start from.
 */
#include "common/test_support.h"
#include "foundation/common_constants.h"
#include "foundation/stringclass.h"

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

using MyStringClass::StringClass;

// Any other member would change the table's layout.
static_assert(sizeof(StringClass) == sizeof(QObject) + 84 * sizeof(QString), "the text table has 84 members");

// The first field is a pointer to a data member, so one row can read its text out of whichever
// table a test has built, as texts.*member.
struct Member {
    QString StringClass::*member;
    const char* english;  // UTF-8
};

// In declaration order; the index is the table number.
const Member kMembers[] = {
        {&StringClass::noFileSelected, "No file selected. Please confirm."},
        {&StringClass::comWillDisconnect, "COM will disconnect and button will disable if you click OK. Are you sure you want to continue?"},
        {&StringClass::connectionLost, "Connection lost"},
        {&StringClass::failedToOpenFile, "Failed to open file."},
        {&StringClass::failedToOpenCom, "Failed to open COM%1. Check whether COM is busy or does not exist."},
        {&StringClass::setResult, "Set result "},
        {&StringClass::allImagesBurnt, "All images burnt successfully."},
        {&StringClass::imagesBurnFailed, "Images burn failed.\n"},
        {&StringClass::startBurning, "Start burning "},
        {&StringClass::overwriteExistingFile, "Overwrite existing file."},
        {&StringClass::cmdFailed, "Cmd failed."},
        {&StringClass::ackFailReturn, "ACK fail return:%1"},
        {&StringClass::uploadEnd, "Upload end."},
        {&StringClass::waitConnectSuccessTimeout, "Wait connect success flag timeout."},
        {&StringClass::disconnectLine, "Disconnect\r\n"},
        {&StringClass::connectingLine, "Connecting...\n"},
        {&StringClass::noValidCom, "No valid COM."},
        {&StringClass::connect, "Connect"},
        {&StringClass::burnFilesFilterAll, "Burn Files(*.hbin *.hnv *.bin *.fwpkg *.tlv *.hex *.xml)"},
        {&StringClass::pleaseConnectFirst, "Please connect first."},
        {&StringClass::burningPleaseWait, "Burning\u2026Please wait."},
        {&StringClass::pleaseSelectBurnFile, "Please select burn file."},
        {&StringClass::burnFilesFilterBin, "Burn Files(*.hbin *.hnv *.bin *.hex);;All Files(*.*)"},
        {&StringClass::recalibrateBoard, "Recalibrate your board if RadioConfig file is programmed."},
        {&StringClass::comNotOpen, "COM not open."},
        {&StringClass::busy, "Embervox is busy. Please wait until it is idle."},
        {&StringClass::configFilesFilter, "Burn Files(*.txt;*.ini);;All Files(*.*)"},
        {&StringClass::overwriteExistingConfig, "Overwrite existing config?"},
        {&StringClass::outOfMemory, "Out of memory."},
        {&StringClass::tooManyImages, "Too many images: a package holds at most 255."},
        {&StringClass::crcError, "CRC error."},
        {&StringClass::tooManyLoaders, "Too many loaders. Burning will fail."},
        {&StringClass::loadComConfig, "Load com config?"},
        {&StringClass::invalidPathExits, "Invalid path exits.\n"},
        {&StringClass::incorrectIpPort, "Incorrect IP address and port"},
        {&StringClass::programParametersOrReboot, "Whether to program the parameters or reeboot. If yes, forbid terminating or powering off during the programming process."},
        {&StringClass::parameterError, "Parameter error. Check the parameters.\n"},
        {&StringClass::failedToOpenFileCheckPath, "Failed to open file. Check the file path.\n"},
        {&StringClass::efuseIrreversible, "The EFUSE will be changed irreversibly. Are you sure you want to continue?"},
        {&StringClass::information, "Information"},
        {&StringClass::settings, "Settings"},
        {&StringClass::jlinkSettings, "J-Link Settings"},
        {&StringClass::usbSettings, "USB Settings"},
        {&StringClass::importConfig, "Import Config"},
        {&StringClass::saveConfig, "Save Config"},
        {&StringClass::saveAsConfig, "Save As Config"},
        {&StringClass::language, "Language"},
        {&StringClass::error, "error"},
        {&StringClass::noValidFlashFile, "No valid flash file."},
        {&StringClass::loadExistingConfig, "Load existing config?"},
        {&StringClass::burnIntervalMs, "Burn Interval(MS)"},
        {&StringClass::yes, "yes"},
        {&StringClass::no, "no"},
        {&StringClass::outputConfigFile, "Output config file?"},
        {&StringClass::disconnect, "Disconnect"},
        {&StringClass::normal, "normal"},
        {&StringClass::eraseAll, "erase all"},
        {&StringClass::noErase, "no erase"},
        {&StringClass::maintenance, "maintenance"},
        {&StringClass::changeChip, "Change chip"},
        {&StringClass::about, "About"},
        {&StringClass::startBurn, "Start burn"},
        {&StringClass::stopBurn, "Stop burn"},
        {&StringClass::exportText, "Export"},
        {&StringClass::stop, "Stop"},
        {&StringClass::assertText, "Assert"},
        {&StringClass::failedToReadFile, "Failed to read the %1 file. Please obtain the file read permission or release the occupation and try again."},
        {&StringClass::fileFormatError, "%1 file format error, please confirm whether the file is damaged."},
        {&StringClass::failedToOpenFileWrite, "Failed to open the %1 file. Please obtain file write permission or unoccupy and try again."},
        {&StringClass::failedToReadChipInfo, "Failed to read the %1 file. The chip information cannot be displayed. Please obtain file read permission or restart the tool after unoccupying it."},
        {&StringClass::fileMissingChipInfo, "The %1 file does not exist and the chip information cannot be displayed. Please re-decompress the compressed package. If it is still missing, please re-download the release package."},
        {&StringClass::ok, "OK"},
        {&StringClass::cancel, "Cancel"},
        {&StringClass::open, "Open"},
        {&StringClass::close, "Close"},
        {&StringClass::stopButton, "Stop"},
        {&StringClass::start, "Start"},
        {&StringClass::burnIntervalOutOfRange, "Burn Interval is out of range.The maximum value is 30 and the minimum value is 1."},
        {&StringClass::burnModeUsb, "Burn mode is USB"},
        {&StringClass::burnModeUart, "Burn mode is UART"},
        {&StringClass::eraseModeIs, "Erase mode is %1"},
        {&StringClass::failedToWriteFile, "Failed to write the %1 file. Please obtain file write permission or unoccupy and try again."},
        {&StringClass::createNewFile, "Create new file"},
        {&StringClass::saveSplitFile, "Save spilt file"},
};
// Together with the size check above, this stops the build when a member is added, until both
// counts and the list of rows are brought up to date.
static_assert(sizeof(kMembers) / sizeof(kMembers[0]) == 84, "one row per member");

// Marks every text it is asked for, so a test can tell translated from untranslated.
class MarkingTranslator : public QTranslator {
public:
    // The base class calls itself empty while no file is loaded; this translator has answers
    // without one.
    bool isEmpty() const override { return false; }
    // The disambiguation and the plural number are ignored, so equal source texts in one context
    // get equal marks.
    QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override
    {
        // Context and text are joined first and put in with a single arg, so a %1 inside the text
        // survives: the mark for "ACK fail return:%1" still holds its %1.
        return QStringLiteral("<%1>").arg(QString::fromUtf8(context) + QLatin1Char('|') + QString::fromUtf8(sourceText));
    }
};

// Installs a translator for the scope of a test.
class InstalledTranslator {
public:
    // Keeps a reference and does not own the translator, which must therefore outlive this object;
    // the tests declare the translator first, so it is destroyed last.
    explicit InstalledTranslator(QTranslator& t) : translator(t) { QCoreApplication::installTranslator(&translator); }
    // Runs also when an ASSERT leaves the test early, so a failed test does not pass its
    // translator on to the next one.
    ~InstalledTranslator() { QCoreApplication::removeTranslator(&translator); }
    // The destructor of a copy would take the translator out while the first object still counts
    // on it.
    InstalledTranslator(const InstalledTranslator&) = delete;
    InstalledTranslator& operator=(const InstalledTranslator&) = delete;

private:
    QTranslator& translator;
};

TEST(StringClass, EnglishTextsAreExactInDeclarationOrder)
{
    // No translator is installed at this point, so the source texts come through unchanged.
    const StringClass texts;
    for (size_t i = 0; i < sizeof(kMembers) / sizeof(kMembers[0]); ++i) {
        // One row holds an ellipsis, which takes three bytes in UTF-8, hence fromUtf8 for the
        // expected text.
        EXPECT_EQ(texts.*kMembers[i].member, QString::fromUtf8(kMembers[i].english)) << "member " << i;
    }
    // The tricky ones, byte for byte.
    EXPECT_EQ(texts.burningPleaseWait.toUtf8().toHex(), QByteArray("4275726e696e67e280a6506c6561736520776169742e"));
    // Line ends and the trailing blank below belong to the texts; trimming them in the table would
    // be caught here.
    EXPECT_EQ(texts.disconnectLine.toUtf8(), QByteArray("Disconnect\r\n"));
    EXPECT_EQ(texts.connectingLine.toUtf8(), QByteArray("Connecting...\n"));
    EXPECT_EQ(texts.setResult.toUtf8(), QByteArray("Set result "));
    EXPECT_EQ(texts.invalidPathExits.toUtf8(), QByteArray("Invalid path exits.\n"));
    EXPECT_EQ(texts.configFilesFilter.toUtf8(), QByteArray("Burn Files(*.txt;*.ini);;All Files(*.*)"));
    // Separate members that must keep the same wording; the Chinese test asks the same of the
    // translation.
    EXPECT_EQ(texts.stop, texts.stopButton);
    // The stored text keeps its %1, and the file name goes in when the text is used.
    EXPECT_EQ(texts.failedToReadFile.arg(QStringLiteral("a.bin")),
              QStringLiteral("Failed to read the a.bin file. Please obtain the file read permission or release the "
                             "occupation and try again."));
    // The process-wide table must be in English too; the next test checks that a translator
    // installed later leaves it so.
    EXPECT_EQ(g_stringClass->busy, QStringLiteral("Embervox is busy. Please wait until it is idle."));
}

TEST(StringClass, TranslatesWhenBuiltAndKeepsAppendedLineEnds)
{
    // Has to be built before the translator goes in, as its texts are expected to stay English.
    const StringClass before;
    MarkingTranslator marking;
    InstalledTranslator installed(marking);
    const StringClass after;

    EXPECT_EQ(after.connect, QStringLiteral("<MyStringClass::StringClass|Connect>"));
    // The line end stands outside the mark: the word alone is looked up and \r\n is appended
    // afterwards, so a translation cannot lose it.
    EXPECT_EQ(after.disconnectLine, QStringLiteral("<MyStringClass::StringClass|Disconnect>\r\n"));
    EXPECT_EQ(after.connectingLine, QStringLiteral("<MyStringClass::StringClass|Connecting...>\n"));
    // Here the line end is inside the mark: it is part of the text that is looked up, so the
    // translation has to supply it.
    EXPECT_EQ(after.imagesBurnFailed, QStringLiteral("<MyStringClass::StringClass|Images burn failed.\n>"));
    // Built earlier, English for life: the per-object instance and the process-wide one.
    EXPECT_EQ(before.connect, QStringLiteral("Connect"));
    EXPECT_EQ(g_stringClass->tooManyImages, QStringLiteral("Too many images: a package holds at most 255."));
    // Made before any translator existed.
    EXPECT_EQ(PRODUCT_NAME, QStringLiteral("Embervox"));
    // The same word, looked up now, does come back marked, so PRODUCT_NAME above is plain because
    // of when it was made.
    EXPECT_EQ(QObject::tr("Embervox"), QStringLiteral("<QObject|Embervox>"));
}

TEST(StringClass, ChineseTranslationCoversEveryText)
{
    QTranslator chinese;
    // EMBERVOX_QM_PATH must be a string literal, as QStringLiteral takes nothing else. A missing
    // file is checked apart from a failed load, so the output tells the two apart.
    ASSERT_TRUE(QFile::exists(QStringLiteral(EMBERVOX_QM_PATH))) << "build the translation first: " << EMBERVOX_QM_PATH;
    ASSERT_TRUE(chinese.load(QStringLiteral(EMBERVOX_QM_PATH)));
    InstalledTranslator installed(chinese);
    const StringClass texts;

    for (size_t i = 0; i < sizeof(kMembers) / sizeof(kMembers[0]); ++i) {
        const QString text = texts.*kMembers[i].member;
        // Qt hands back the source text where a translation is missing, so equality with the
        // English means a gap. For the same reason a text whose translation reads exactly like the
        // English cannot pass.
        EXPECT_NE(text, QString::fromUtf8(kMembers[i].english)) << "member " << i << " is not translated";
        // These parts matter to the program and not just to the reader: %1 is the slot for arg, ;;
        // separates the filters of a file dialog, and the patterns pick the files. Presence is
        // compared, not number or place: a text with *.hbin and ;; must keep both, and one without
        // %1 must not gain it.
        for (const char* marker : {"%1", "*.hbin", "*.txt;*.ini", ";;", "\n"}) {
            EXPECT_EQ(text.contains(QLatin1String(marker)), QString::fromUtf8(kMembers[i].english).contains(QLatin1String(marker)))
                << "member " << i << " and its translation differ in " << marker;
        }
    }
    // disconnectLine is the translated word plus the appended line end, so both members share one
    // translation.
    EXPECT_EQ(texts.disconnectLine, texts.disconnect + QStringLiteral("\r\n"));
    EXPECT_EQ(texts.disconnect, QString::fromUtf8("断开连接"));
    EXPECT_EQ(texts.connectingLine, QString::fromUtf8("正在连接...\n"));
    EXPECT_EQ(texts.stop, texts.stopButton);
    // This line end comes from the translation itself, unlike the one in disconnectLine.
    EXPECT_TRUE(texts.imagesBurnFailed.endsWith(QLatin1Char('\n')));
    // The product name has to read the same with the Chinese translator installed.
    EXPECT_EQ(QCoreApplication::translate("QObject", "Embervox"), QStringLiteral("Embervox"));
}

}  // namespace
