// Reading, decoding and showing values; the checks, questions and refusals of Write and Save; the
// setter order of Write; saved bytes against the reference packer.
#include "mcudlg_fixtures.h"

#include "controllers/mcu/mcuparampacker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>

namespace {

using mcutest::DialogRig;
using mcutest::McuAppDir;

// The sample's area image with the given values for its fields, in list order.
QByteArray SampleImage(const DialogRig& rig, const QList<uint32_t>& values)
{
    // Works on a copy of the dialog's records, so names and widths match the screen while the
    // dialog's own values stay untouched. Fields beyond the given values keep their current ones.
    QList<ParameterInfo> list = rig.dlg.GetParameterList();
    for (int i = 0; i < list.size() && i < values.size(); ++i) {
        list[i].value = values.at(i);
    }
    return McuParamArea::Pack(list, McuParamArea::TotalBits(list));
}

// rdp, uart, usb, wdt_enable, reserved0, boot_delay, wdt_timeout, wp_start, wp_end, reserved1, user_word
const QList<uint32_t> kUnprotected = {0xA5, 1, 1, 0, 0, 0x20, 5, 2, 9, 0, 0xCAFEF00D};
// 0x33 differs from rdp_level's enable value 0xA5, which is what makes this the image of a
// protected chip.
const QList<uint32_t> kProtected = {0x33, 1, 1, 1, 0, 0x20, 5, 2, 9, 0, 0xCAFEF00D};

// Gives each test a freshly opened, connected dialog for the chip without info areas; ReadBack
// then supplies values as a chip read would.
class SampleDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.Open();
        rig.dlg.SetConnected(true);
    }
    // Puts an image through the slot that takes read data, then drops the calls and log lines up
    // to that point, so a test sees just its own. Prompt messages are left alone.
    void ReadBack(const QList<uint32_t>& values)
    {
        rig.dlg.SlotSetParameterInfoList(SampleImage(rig, values));
        rig.ctrl.calls.clear();
        rig.log.clear();
    }

    McuAppDir app;
    DialogRig rig{app.SamplePath(QStringLiteral("chip/EVM2001.ini"))};
};

TEST_F(SampleDialog, ReadAsksForTheAreaOnScreen)
{
    rig.ClickRead();
    // The bit count and start address reach the controller through setters before the read, so the
    // request itself has address 0, no area and 0 bits.
    EXPECT_EQ(rig.ctrl.calls, QStringList({"SetIsInfoPart 0", "SetTotalDigits 96", "SetParamStartAddress 803f800"}));
    ASSERT_EQ(rig.reads.size(), 1);
    EXPECT_EQ(rig.reads.at(0).address, 0UL);
    EXPECT_TRUE(rig.reads.at(0).area.isEmpty());
    EXPECT_EQ(rig.reads.at(0).bits, 0);
}

TEST_F(SampleDialog, DecodedValuesAreShown)
{
    rig.dlg.SlotSetParameterInfoList(SampleImage(rig, kProtected));
    EXPECT_EQ(rig.Shown(QStringLiteral("rdp_level")), QStringLiteral("33"));
    EXPECT_EQ(rig.Shown(QStringLiteral("wdt_enable")), QStringLiteral("1"));
    EXPECT_EQ(rig.Shown(QStringLiteral("boot_delay_ms")), QStringLiteral("20"));
    EXPECT_EQ(rig.Shown(QStringLiteral("wp_end_page")), QStringLiteral("9"));
    EXPECT_EQ(rig.Shown(QStringLiteral("user_word")), QStringLiteral("cafef00d"));
    EXPECT_EQ(rig.log, QStringList{QStringLiteral("Get parameter successfully.\n")});
    EXPECT_EQ(rig.logColours.value(0), QColor(Qt::green));
    EXPECT_FALSE(rig.dlg.IsFirstRead());
    // The first read fills the reference value as well as the value. Write passes both on, which
    // shows up in the SetProtectionPara call as "va5 r33" once A5 has been typed.
    EXPECT_EQ(rig.dlg.GetParameterList().at(0).readValue, 0x33U);
    EXPECT_EQ(rig.dlg.GetProtectionParam().value, 0x33U);
    EXPECT_EQ(rig.dlg.GetProtectionParam().readValue, 0x33U);
    EXPECT_EQ(rig.dlg.GetAreaLists().value(QString()).size(), 11);

    // A later read changes the values but not the reference values of the first read.
    rig.dlg.SlotSetParameterInfoList(SampleImage(rig, kUnprotected));
    EXPECT_EQ(rig.Shown(QStringLiteral("rdp_level")), QStringLiteral("a5"));
    EXPECT_EQ(rig.dlg.GetParameterList().at(0).readValue, 0x33U);
    EXPECT_EQ(rig.dlg.GetProtectionParam().readValue, 0x33U);
}

TEST_F(SampleDialog, ShortReadKeepsTheFieldsItDoesNotCover)
{
    // One byte covers the 8 bits of rdp_level and nothing else, so wp_end_page keeps its default
    // ff. It still counts as the first read and is logged as a success.
    rig.dlg.SlotSetParameterInfoList(QByteArray::fromHex("33"));
    EXPECT_EQ(rig.Shown(QStringLiteral("rdp_level")), QStringLiteral("33"));
    EXPECT_EQ(rig.Shown(QStringLiteral("wp_end_page")), QStringLiteral("ff"));
    EXPECT_FALSE(rig.dlg.IsFirstRead());
    EXPECT_EQ(rig.log, QStringList{QStringLiteral("Get parameter successfully.\n")});
}

// An area shorter than a 32-bit word arrives as fewer than four bytes; its fields are decoded.
TEST(ParamDecode, AreaShorterThanAWordIsDecoded)
{
    McuAppDir app;
    DialogRig rig(app.WriteDescription(QStringLiteral("small.ini"),
                                       "[parameter]\n0-T=V-D\n1-low:4:0=lineEdit16-l\n2-high:8:0=lineEdit16-h\n"));
    rig.Open();
    // 12 bits arrive in two bytes: read as 0x0a35, the low 4 bits are 5 and the next 8 are a3,
    // taken from both bytes.
    rig.dlg.SlotSetParameterInfoList(QByteArray::fromHex("350a"));
    EXPECT_EQ(rig.Shown(QStringLiteral("low")), QStringLiteral("5"));
    EXPECT_EQ(rig.Shown(QStringLiteral("high")), QStringLiteral("a3"));
}

// Names the display changes ("*" becomes a line break, UTF-8 bytes become characters) and a label row
// in the middle: every value is shown, and edits reach both Save and Write.
TEST(ParamDecode, RowsFollowTheirRecordsWhateverTheirNames)
{
    McuAppDir app;
    QByteArray text = "[parameter]\n0-T=V-D\n1-mode*sel:8:0=lineEdit16-star\n2-";
    text += QString::fromUtf8("模式").toUtf8();
    text += ":8:0=lineEdit16-utf8\n3-label=only text\n4-last:8:0=lineEdit16-after the label\n";
    DialogRig rig(app.WriteDescription(QStringLiteral("names.ini"), text));
    rig.Open();
    ASSERT_EQ(rig.Rows(), 5);
    EXPECT_EQ(rig.Cell(1, 0), QStringLiteral("mode\nsel"));
    EXPECT_EQ(rig.Cell(2, 0), QString::fromUtf8("模式"));

    // The three records take one byte each and the label none, so 44 belongs to row 4. Counting
    // rows instead of records would put it on the label in row 3.
    rig.dlg.SlotSetParameterInfoList(QByteArray::fromHex("112244"));
    EXPECT_EQ(rig.Editor(1)->text(), QStringLiteral("11"));
    EXPECT_EQ(rig.Editor(2)->text(), QStringLiteral("22"));
    EXPECT_EQ(rig.Editor(4)->text(), QStringLiteral("44"));
    EXPECT_EQ(rig.log, QStringList{QStringLiteral("Get parameter successfully.\n")});

    // The editors accept hex with or without 0x and in either letter case. The c3 from row 4 must
    // end up as the third byte, right after a1 and b2.
    rig.Editor(1)->setText(QStringLiteral("a1"));
    rig.Editor(2)->setText(QStringLiteral("0xB2"));
    rig.Editor(4)->setText(QStringLiteral("c3"));
    const QString target = app.path() + QStringLiteral("/names.bin");
    rig.SetSavePath(target);
    rig.ClickSave();
    EXPECT_EQ(testsupport::ReadAll(target).toHex(), QByteArray("a1b2c3"));

    // The description names no protection parameter, so the write goes out without a question. The
    // label is no parameter either, which puts the last row at index 2 of the three sent.
    rig.ClickWrite();
    ASSERT_EQ(rig.writes, 1);
    ASSERT_EQ(rig.ctrl.parameters.size(), 3);
    EXPECT_EQ(rig.ctrl.parameters.at(2).value, 0xC3U);
}

// A matched row without an editor is reported, without hiding the values of the rows after it.
TEST(ParamDecode, RowWithoutEditorIsReported)
{
    McuAppDir app;
    DialogRig rig(app.WriteDescription(QStringLiteral("noeditor.ini"),
                                       "[parameter]\n0-T=V-D\n1-plain:8:0=text only-d\n2-after:8:0=lineEdit16-d\n"));
    rig.Open();
    // "plain" has a width and so takes up 01, but its cell is text and cannot show it. The red
    // line appears in place of the success message, and "after" still gets 02.
    rig.dlg.SlotSetParameterInfoList(QByteArray::fromHex("0102"));
    EXPECT_EQ(rig.log, QStringList{QStringLiteral("widget is null row: 1 valCol: 1.\n")});
    EXPECT_EQ(rig.logColours.value(0), QColor(Qt::red));
    EXPECT_EQ(rig.Shown(QStringLiteral("after")), QStringLiteral("2"));
}

TEST_F(SampleDialog, WriteCallsTheSettersInOrderThenSignals)
{
    // The 0x33 read here becomes the reference value, so typing A5 counts as lifting the
    // protection and brings up the one question. With no answer queued the write goes ahead.
    ReadBack(kProtected);
    rig.Type(QStringLiteral("rdp_level"), QStringLiteral("A5"));
    rig.Type(QStringLiteral("user_word"), QStringLiteral("0x12345678"));
    rig.ResetBox()->setChecked(true);
    rig.ClickWrite();

    // The protection call carries the typed a5, the 33 of the first read and the enable value 165,
    // which is 0xA5. Area 0 is sent for a chip without info areas, 11 is the record count and 1024
    // the erase base.
    EXPECT_EQ(rig.ctrl.calls,
              QStringList({"SetChipModeName EVM2001", "SetProtectionPara rdp_level w0 va5 r33 e165", "SetInfoArea 0",
                           "SetParameterInfoList 11 0 0", "SetParameterSaveInfo 1024", "SetIsParameterReset 1",
                           "SetParamStartAddress 803f800"}));
    EXPECT_EQ(rig.writes, 1);
    EXPECT_EQ(rig.callsAtWrite, 7) << "the write is asked for after every setter";
    EXPECT_EQ(rig.ctrl.savePath, app.McuDir() + QStringLiteral("/temp/parameter.bin"));
    EXPECT_EQ(rig.ctrl.parameters.at(0).value, 0xA5U);
    EXPECT_EQ(rig.ctrl.parameters.at(0).readValue, 0x33U);
    EXPECT_EQ(rig.ctrl.parameters.at(10).value, 0x12345678U);
    ASSERT_EQ(rig.prompt.messages.size(), 1);
    const platform::PromptRequest& question = rig.prompt.messages.at(0);
    EXPECT_EQ(question.title, QStringLiteral("warning"));
    EXPECT_EQ(question.text, QStringLiteral("Lifting the protection will erase the contents of eflash in sequence.  Do "
                                            "you confirm to lift the protection?"));
    EXPECT_EQ(question.buttons, QStringList({"OK", "Cancel"}));
    EXPECT_EQ(question.parent, &rig.dlg);
}

TEST_F(SampleDialog, CancelledQuestionsSendNothing)
{
    ReadBack(kProtected);
    rig.Type(QStringLiteral("rdp_level"), QStringLiteral("a5"));
    // Answer 1 is the second button, Cancel. The question comes before the first setter, so the
    // controller is left untouched.
    rig.prompt.buttonAnswers << 1;
    rig.ClickWrite();
    EXPECT_TRUE(rig.ctrl.calls.isEmpty());
    EXPECT_EQ(rig.writes, 0);
}

// Shutting the current connection method out asks as well; another method's access does not.
TEST_F(SampleDialog, AccessOfTheConnectionMethodIsAskedFor)
{
    // Starting from an unprotected chip keeps the lifting question out of the way, so the access
    // question is the one message.
    ReadBack(kUnprotected);
    rig.Type(QStringLiteral("uart_access"), QStringLiteral("0"));
    rig.prompt.buttonAnswers << 1;
    rig.ClickWrite();
    ASSERT_EQ(rig.prompt.messages.size(), 1);
    EXPECT_TRUE(rig.prompt.messages.at(0).text.startsWith(
        QStringLiteral("Turn off the read and write permissions of the current connection method.")));
    EXPECT_EQ(rig.writes, 0);

    // Another method's access is no question.
    rig.prompt.messages.clear();
    // uart_access goes back to 1 so that usb_access is the single change left; the connection here
    // is uart.
    rig.Type(QStringLiteral("uart_access"), QStringLiteral("1"));
    rig.Type(QStringLiteral("usb_access"), QStringLiteral("0"));
    rig.ClickWrite();
    EXPECT_TRUE(rig.prompt.messages.isEmpty());
    EXPECT_EQ(rig.writes, 1);
}

struct RuleCase {
    const char* what;
    QList<QPair<const char*, const char*>> edits;
    const char* message;  // "" when the write goes through
};

TEST_F(SampleDialog, RuleChecks)
{
    // Bounds are inclusive: 0xc8 passes and 0xc9 does not, 1 passes and 0 does not, and equal
    // start and end pages pass. Text that is no number is taken as 0 and so fails the minimum of
    // 1.
    const QList<RuleCase> cases = {
        {"bound itself passes", {{"boot_delay_ms", "c8"}}, ""},
        {"above the maximum", {{"boot_delay_ms", "C9"}}, "boot_delay_ms cannot be greater than 0xc8."},
        {"below the minimum", {{"wdt_timeout", "0"}}, "wdt_timeout cannot be less than 0x1."},
        {"minimum itself passes", {{"wdt_timeout", "0x1"}}, ""},
        {"order broken", {{"wp_start_page", "10"}, {"wp_end_page", "f"}}, "wp_start_page cannot be greater than wp_end_page."},
        {"order equal passes", {{"wp_start_page", "f"}, {"wp_end_page", "f"}}, ""},
        {"unparsable text counts as 0", {{"wdt_timeout", "zz"}}, "wdt_timeout cannot be less than 0x1."},
    };
    for (const RuleCase& c : cases) {
        // The base image meets the rules (0x20 is under 0xc8, 5 is above 1, page 2 is before page
        // 9), so the edits alone decide. Reading it again in each round undoes the edits of the
        // case before.
        ReadBack(kUnprotected);
        rig.prompt.messages.clear();
        rig.writes = 0;
        for (const auto& edit : c.edits) {
            rig.Type(QString::fromLatin1(edit.first), QString::fromLatin1(edit.second));
        }
        rig.ClickWrite();
        if (QByteArray(c.message).isEmpty()) {
            EXPECT_EQ(rig.writes, 1) << c.what << ": " << rig.MessageTexts().join(QLatin1Char('|')).toStdString();
        } else {
            EXPECT_EQ(rig.writes, 0) << c.what;
            EXPECT_TRUE(rig.ctrl.calls.isEmpty()) << c.what;
            EXPECT_EQ(rig.MessageTexts(), QStringList{QString::fromLatin1(c.message)}) << c.what;
            ASSERT_FALSE(rig.prompt.messages.isEmpty());
            EXPECT_EQ(rig.prompt.messages.at(0).title, QStringLiteral("Information"));
            EXPECT_EQ(rig.prompt.messages.at(0).icon, platform::PromptIcon::Warning);
        }
    }
}

TEST_F(SampleDialog, ProtectedChipNeedsTheLiftingValue)
{
    // Pressing Write with the value as it was read, 0x33, is refused. With A5 in the field, as in
    // WriteCallsTheSettersInOrderThenSignals, the write gets past this check.
    ReadBack(kProtected);
    rig.ClickWrite();
    EXPECT_EQ(rig.MessageTexts(),
              QStringList{QStringLiteral("The chip is in protection state, please configure the deprotection parameters.")});
    EXPECT_EQ(rig.writes, 0);
}

// Values at their enable value take no part in the rules; a compare against such a value compares with 0.
TEST(ParamRules, EnableValuesAreExempt)
{
    McuAppDir app;
    // The bounds are hex, so the maximum 10 for a is 16. The spaces around b, as a key in one
    // group and as a value in another, are trimmed before names are matched.
    DialogRig rig(app.WriteDescription(QStringLiteral("rules.ini"),
                                       "[parameter]\n0-T=V-D\n1-a:8:0=lineEdit16-a\n2-b:8:0=lineEdit16-b\n"
                                       "[parameterEnableValue]\na=FF\nb=7\n"
                                       "[RuleMaxValue]\na=10\n"
                                       "[info9RuleMinValue]\n b =3\n"
                                       "[RuleCompareValue]\na= b \n"));
    rig.Open();
    struct Case {
        const char* a;
        const char* b;
        const char* message;
    };
    // In the first row ff is above both 0x10 and 8, yet it passes because FF is a's enable value.
    // In the fourth, 4 is compared with 0 in place of 7 and is refused, while 4 against an
    // ordinary 9 passes.
    const QList<Case> cases = {
        {"ff", "8", ""},                                     // a at its enable value: no maximum, no compare
        {"11", "ff", "a cannot be greater than 0x10."},
        {"ff", "2", "b cannot be less than 0x3."},           // a rule of another area applies without a prefix
        {"4", "7", "a cannot be greater than ."},            // b at its enable value compares as 0, name not found
        {"4", "9", ""},
    };
    for (const Case& c : cases) {
        rig.prompt.messages.clear();
        rig.writes = 0;
        rig.Type(QStringLiteral("a"), QString::fromLatin1(c.a));
        rig.Type(QStringLiteral("b"), QString::fromLatin1(c.b));
        rig.ClickWrite();
        const QStringList expected = QByteArray(c.message).isEmpty() ? QStringList() : QStringList{QString::fromLatin1(c.message)};
        EXPECT_EQ(rig.MessageTexts(), expected) << c.a << " " << c.b;
        EXPECT_EQ(rig.writes, expected.isEmpty() ? 1 : 0) << c.a << " " << c.b;
    }
}

// Save checks only the bounds and writes the packed image.
TEST(ParamSave, BytesOfTheSpecifiedLayouts)
{
    McuAppDir app;
    struct Case {
        const char* description;
        const char* hex;
    };
    // Fields fill from the lowest bit up, so 1 and 2 share the byte 0x21. F and FF make 0xFFF,
    // stored as ff 0f with the top four bits 0. The hidden 7E is packed like the other fields, and
    // BEEF goes out low byte first.
    const QList<Case> cases = {
        {"[parameter]\n0-T=V\n1-a:4:1=lineEdit16\n2-b:4:2=lineEdit16\n3-c:8:3=lineEdit16\n", "2103"},
        {"[parameter]\n0-T=V\n1-a:4:F=lineEdit16\n2-b:8:FF=lineEdit16\n", "ff0f"},
        {"[parameter]\n0-T=V\n1-a:8:5=lineEdit16\n2-h:8:7E=hide-lineEdit16\n3-c:16:BEEF=lineEdit16\n", "057eefbe"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // n numbers both files of a round and is raised where the target is named below, so the
        // description has to be named first.
        DialogRig rig(app.WriteDescription(QStringLiteral("save%1.ini").arg(n), c.description));
        rig.Open();
        const QString target = app.path() + QStringLiteral("/save%1.bin").arg(n++);
        rig.SetSavePath(target);
        rig.ClickSave();
        EXPECT_EQ(testsupport::ReadAll(target).toHex(), QByteArray(c.hex)) << c.description;
        EXPECT_EQ(rig.MessageTexts(), QStringList{QStringLiteral("Saved successfully.")});
    }
}

TEST_F(SampleDialog, SavedBytesMatchTheReferencePacker)
{
    // Save raises no protection question or refusal, even though 0x33 was read and the 5a typed
    // next is not the enable value.
    ReadBack(kProtected);
    rig.Type(QStringLiteral("rdp_level"), QStringLiteral("5a"));
    rig.Type(QStringLiteral("wdt_enable"), QStringLiteral("3"));  // wider than its bit: only bit 0 is kept
    rig.Type(QStringLiteral("boot_delay_ms"), QStringLiteral("C8"));
    rig.Type(QStringLiteral("wp_start_page"), QStringLiteral("80"));  // Save does not check the order
    rig.Type(QStringLiteral("user_word"), QStringLiteral("FFFFFFFF"));
    const QString target = app.path() + QStringLiteral("/params.bin");
    rig.SetSavePath(target);
    rig.ClickSave();
    const QByteArray saved = testsupport::ReadAll(target);
    EXPECT_EQ(saved.size(), 12);
    // The expected image is built from the records after Save, so the typed values must have
    // reached them. Traced by hand, the first four bytes are 5a 07 c8 05: the 3 in wdt_enable is
    // cut to one bit, where uncut it would run into the reserved bits and give 0f.
    EXPECT_EQ(saved.toHex(), mcutest::ReferenceImage(rig.dlg.GetParameterList(), 96).toHex());
    EXPECT_EQ(saved.toHex().left(2), QByteArray("5a"));
    EXPECT_TRUE(rig.ctrl.calls.isEmpty()) << "Save talks to no controller";
}

TEST_F(SampleDialog, SaveChecksTheBoundsOnly)
{
    ReadBack(kUnprotected);
    rig.Type(QStringLiteral("boot_delay_ms"), QStringLiteral("c9"));
    const QString target = app.path() + QStringLiteral("/params.bin");
    rig.SetSavePath(target);
    rig.ClickSave();
    EXPECT_EQ(rig.MessageTexts(), QStringList{QStringLiteral("boot_delay_ms cannot be greater than 0xc8.")});
    // The bound is checked before the file is opened, so a refused save leaves no file behind, not
    // even an empty one.
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(SampleDialog, PathChecks)
{
    ReadBack(kUnprotected);
    struct Case {
        QString path;
        bool write;
        QString message;  // empty: accepted
    };
    const QString dir = app.path();
    // Both buttons refuse an empty path. Write also insists on a bin ending, whatever its letter
    // case, while Save accepts the very .txt path that Write turned down two rows earlier.
    const QList<Case> cases = {
        {QString(), true, QStringLiteral("The save path cannot be empty.")},
        {QString(), false, QStringLiteral("The save path cannot be empty.")},
        {dir + QStringLiteral("/params.txt"), true, QStringLiteral("Please select bin file for storage.")},
        {dir + QStringLiteral("/params.BIN"), true, QString()},
        {dir + QStringLiteral("/params.txt"), false, QString()},
    };
    for (const Case& c : cases) {
        rig.prompt.messages.clear();
        rig.writes = 0;
        rig.SetSavePath(c.path);
        c.write ? rig.ClickWrite() : rig.ClickSave();
        if (c.message.isEmpty()) {
            EXPECT_EQ(c.write ? rig.writes : int(QFile::exists(c.path)), 1) << c.path.toStdString();
        } else {
            EXPECT_EQ(rig.MessageTexts(), QStringList{c.message}) << c.path.toStdString();
            EXPECT_EQ(rig.writes, 0);
        }
    }
}

// The tool's own files are never replaced by a parameter image, however they are named.
TEST_F(SampleDialog, ToolFilesAreRefusedAsTargets)
{
    ReadBack(kUnprotected);
    const QString mcu = app.McuDir();
    QDir().mkpath(mcu + QStringLiteral("/temp"));
    // These files are created first so that the comparison before and after has contents to
    // compare; a missing target counts as empty both times.
    for (const QString& name : {QStringLiteral("/temp/uploadFileTemp.bin"), QStringLiteral("/temp/Readback.bin"),
                                QStringLiteral("/temp/uploadFileTemp_COM3.bin"), QStringLiteral("/temp/hexToBin.bin"),
                                QStringLiteral("/temp/run-7-2/app.bin.part0"), QStringLiteral("/temp/run-7-2/probe.bin")}) {
        app.writeFile(QStringLiteral("configure/config_mcu") + name, "scratch");
    }
    // One target goes through "chip/../chip", so the check has to work on resolved paths and not
    // on the text as typed. Files in subfolders of temp are covered too.
    const QStringList targets = {
        mcu + QStringLiteral("/chip/EVM2001.ini"),
        mcu + QStringLiteral("/chip/../chip/EVM2001.ini"),
        mcu + QStringLiteral("/config/config.ini"),
        mcu + QStringLiteral("/config/EVM2001_save.ini"),
        mcu + QStringLiteral("/temp/EVM2001Config.ini"),
        mcu + QStringLiteral("/temp/uploadFileTemp.bin"),
        mcu + QStringLiteral("/temp/uploadFileTemp_COM3.bin"),
        mcu + QStringLiteral("/temp/Readback.bin"),
        mcu + QStringLiteral("/temp/hexToBin.bin"),
        // The folders where windows and runs keep the files they burn and read back.
        mcu + QStringLiteral("/temp/run-7-2/app.bin.part0"),
        mcu + QStringLiteral("/temp/run-7-2/probe.bin"),
    };
    for (const QString& target : targets) {
        const QByteArray before = QFile::exists(target) ? testsupport::ReadAll(target) : QByteArray();
        for (const bool write : {false, true}) {
            rig.prompt.messages.clear();
            rig.ctrl.calls.clear();
            rig.SetSavePath(target);
            write ? rig.ClickWrite() : rig.ClickSave();
            ASSERT_EQ(rig.prompt.messages.size(), 1) << target.toStdString();
            const QString text = rig.prompt.messages.at(0).text;
            // When Write gets a name that does not end in .bin, the refusal may be about the
            // ending instead, so the wording is checked for the other combinations; exactly one
            // message is required of them all.
            if (!write || target.endsWith(QStringLiteral(".bin"))) {
                EXPECT_TRUE(text.contains(QStringLiteral("is a file the tool uses itself"))) << text.toStdString();
            }
            EXPECT_TRUE(rig.ctrl.calls.isEmpty()) << target.toStdString();
        }
        EXPECT_EQ(QFile::exists(target) ? testsupport::ReadAll(target) : QByteArray(), before) << target.toStdString();
    }
    // This counter is not reset inside the loop, so 0 here covers all the targets together.
    EXPECT_EQ(rig.writes, 0);
}

TEST_F(SampleDialog, UnwritableTargetIsReported)
{
    ReadBack(kUnprotected);
    // Save does not create missing folders, so opening the file fails. This is reported with the
    // Information icon, where the rule messages carry the Warning icon.
    const QString target = app.path() + QStringLiteral("/missing/params.bin");
    rig.SetSavePath(target);
    rig.ClickSave();
    ASSERT_EQ(rig.prompt.messages.size(), 1);
    EXPECT_EQ(rig.prompt.messages.at(0).text,
              QStringLiteral("Failed to open the %1 file. Please obtain file write permission or unoccupy and try again.")
                  .arg(target));
    EXPECT_EQ(rig.prompt.messages.at(0).icon, platform::PromptIcon::Information);
}

// On the rollback chip the unlock entry must read unlocked before anything is written.
TEST(ParamUnlock, LockedAreaIsRefused)
{
    McuAppDir app;
    DialogRig rig(app.SamplePath(QStringLiteral("chip/EVM4005.ini")));
    rig.Open(false, QStringLiteral("uart"), 0x40005, QStringLiteral("EVM4005"));
    // Gives the fields at the front of the list values that let a write through, so the unlock
    // flag at index 4 alone decides. The list is fetched anew for each image and changed as a
    // copy.
    auto image = [&](uint32_t unlock) {
        QList<ParameterInfo> list = rig.dlg.GetParameterList();
        list[0].value = 0xA5;
        list[1].value = 1;
        list[2].value = 1;
        list[4].value = unlock;
        return McuParamArea::Pack(list, McuParamArea::TotalBits(list));
    };
    rig.dlg.SlotSetParameterInfoList(image(0));
    rig.ClickWrite();
    EXPECT_EQ(rig.MessageTexts(), QStringList{QStringLiteral(" is locked and cannot be written to.")});
    EXPECT_EQ(rig.writes, 0);

    rig.prompt.messages.clear();
    // This is the second read: the value follows it to 1, while the reference value keeps the 0 of
    // the first. The unlock check therefore goes by the current value and not by the reference.
    rig.dlg.SlotSetParameterInfoList(image(1));
    rig.ClickWrite();
    EXPECT_EQ(rig.writes, 1);
    ASSERT_EQ(rig.ctrl.unlockEntries.size(), 1);
    EXPECT_EQ(rig.ctrl.unlockEntries.at(0).name, QStringLiteral("flash_unlock"));
    EXPECT_EQ(rig.ctrl.unlockEntries.at(0).value, 1U);
    EXPECT_EQ(rig.ctrl.unlockEntries.at(0).readValue, 0U) << "the reference of the first read";
    EXPECT_EQ(rig.ctrl.unlockEntries.at(0).enableValue, 1);
    EXPECT_EQ(rig.ctrl.unlockEntries.at(0).bitWidth, 8);
}

// The rollback chip takes the protection's read value at every read.
TEST(ParamUnlock, RollbackChipRereadsProtection)
{
    McuAppDir app;
    DialogRig rig(app.SamplePath(QStringLiteral("chip/EVM4005.ini")));
    rig.Open(false, QStringLiteral("uart"), 0x40005, QStringLiteral("EVM4005"));
    // One byte is enough to reach the protection field at the front of the list. On EVM2001 the
    // reference stays at the 0x33 of the first read; here the second read moves it to 0xA5.
    rig.dlg.SlotSetParameterInfoList(QByteArray::fromHex("33"));
    rig.dlg.SlotSetParameterInfoList(QByteArray::fromHex("a5"));
    EXPECT_EQ(rig.dlg.GetProtectionParam().readValue, 0xA5U);
    EXPECT_EQ(rig.dlg.GetProtectionParam().value, 0x33U) << "the value follows the first read";
}

// A chip without a protection parameter is never "in protection state".
TEST(ParamRules, NoProtectionParameterNoProtectionState)
{
    McuAppDir app;
    // Without a parameterInfo group there is no flashProtectionName, so the 0 in field a is not
    // taken for a protection value and the write needs neither a question nor a lifting value.
    DialogRig rig(app.WriteDescription(QStringLiteral("noprot.ini"), "[parameter]\n0-T=V\n1-a:8:0=lineEdit16\n"));
    rig.Open();
    rig.ClickWrite();
    EXPECT_TRUE(rig.MessageTexts().isEmpty()) << rig.MessageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rig.writes, 1);
}

// A reopened dialog's records are fresh: its next read is their first.
TEST_F(SampleDialog, ReopenedTableTakesNewReferenceValues)
{
    ReadBack(kProtected);
    // Hiding and opening builds the records anew; with the old ones the reference value would
    // still be 0x33 from the earlier read instead of 0xA5.
    rig.dlg.hide();
    rig.Open();
    rig.dlg.SlotSetParameterInfoList(SampleImage(rig, kUnprotected));
    EXPECT_EQ(rig.dlg.GetParameterList().at(0).readValue, 0xA5U);
    EXPECT_EQ(rig.dlg.GetParameterList().at(1).readValue, 1U);
}

}  // namespace
