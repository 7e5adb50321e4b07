// The main-region size field of the region chip and the order check before a write.
#include "mcudlg_fixtures.h"

#include "controllers/mcu/mcuparampacker.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

using mcutest::DialogRig;
using mcutest::McuAppDir;

// An info area of the sample: protection (8 bits), region start and end (10 bits each), 4 spare bits.
QByteArray AreaImage(uint32_t protect, uint32_t start, uint32_t end)
{
    // The four widths add up to 32 bits, so the image is one word with the first field in the
    // lowest bits: 0x5A, 0x100 and 0x1FF give 0x07FD005A, stored as the bytes 5a 00 fd 07.
    QList<ParameterInfo> list;
    for (const auto& f : QList<QPair<int, uint32_t>>{{8, protect}, {10, start}, {10, end}, {4, 0}}) {
        ParameterInfo p;
        p.bitWidth = f.first;
        p.value = f.second;
        list << p;
    }
    return McuParamArea::Pack(list, 32);
}

class RegionDialog : public ::testing::Test {
protected:
    void SetUp() override { rig.Open(true, QStringLiteral("uart"), 0x40006, QStringLiteral("EVM7145Q")); }

    QString Start(int n) const { return rig.Shown(QStringLiteral("main_rgn0_%1_start_addr").arg(n)); }
    QString End(int n) const { return rig.Shown(QStringLiteral("main_rgn0_%1_end_addr").arg(n)); }
    void SelectArea(const QString& area) { rig.Areas()->setCurrentText(area); }

    McuAppDir app;
    // Declared after app because its initialiser asks app for the sample path, and members are
    // built in declaration order.
    DialogRig rig{app.SamplePath(QStringLiteral("chip/EVM7145Q.ini"))};
};

TEST_F(RegionDialog, SizeRowFollowsTheArea)
{
    EXPECT_TRUE(rig.SizeField()->isVisible());
    SelectArea(QStringLiteral("info8"));
    EXPECT_TRUE(rig.SizeField()->isVisible());
    // Changing the model on the open dialog takes effect at once: the size row goes, and the end
    // address, otherwise derived from the size, can be typed.
    rig.dlg.SetChipModelName(QStringLiteral("EVM2001"));
    EXPECT_FALSE(rig.SizeField()->isVisible());
    EXPECT_FALSE(rig.Editor(rig.RowOf(QStringLiteral("main_rgn0_4_end_addr")))->isReadOnly());
}

TEST_F(RegionDialog, ReadRefreshesTheSize)
{
    // The named slot fills an area that is not on screen, the unnamed one the area shown. The size
    // counts both ends: 0x1FF - 0x100 + 1 = 256.
    rig.dlg.SlotSetParameterInfoListString(AreaImage(0x5A, 0x200, 0x2FF), QStringLiteral("info3"));
    rig.dlg.SlotSetParameterInfoList(AreaImage(0x5A, 0x100, 0x1FF));
    EXPECT_EQ(rig.SizeField()->text(), QStringLiteral("256"));
    EXPECT_EQ(Start(1), QStringLiteral("100"));
    EXPECT_EQ(End(1), QStringLiteral("1ff"));
}

TEST_F(RegionDialog, SizeTable)
{
    rig.dlg.SlotSetParameterInfoListString(AreaImage(0x5A, 0x200, 0x2FF), QStringLiteral("info3"));
    rig.dlg.SlotSetParameterInfoList(AreaImage(0x5A, 0x100, 0x150));
    struct Case {
        const char* typed;
        const char* field;
        const char* start;
        const char* end;
    };
    // With info3 starting at 0x200 the end is 0x1ff, or 511, and start = end - size + 1: 511 - 100
    // + 1 = 412 = 0x19c. A size of 0 goes back to the end 0x150 from the read, although earlier
    // rows moved the shown end, and gives start 0x151.
    const QList<Case> cases = {
        {"100", "100", "19c", "1ff"},  // ends just before the next region
        {"600", "510", "2", "1ff"},    // at or above the end: cut to end - 1
        {"511", "510", "2", "1ff"},
        {"0", "0", "151", "150"},      // no size: the area's own end stays
        {"abc", "abc", "151", "150"},  // not a number counts as 0
    };
    for (const Case& c : cases) {
        rig.SizeField()->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(rig.SizeField()->text(), QString::fromLatin1(c.field)) << c.typed;
        EXPECT_EQ(Start(1), QString::fromLatin1(c.start)) << c.typed;
        EXPECT_EQ(End(1), QString::fromLatin1(c.end)) << c.typed;
    }
}

TEST_F(RegionDialog, NextAreaNotReadCountsAsStartZero)
{
    rig.dlg.SlotSetParameterInfoListString(AreaImage(0x5A, 0x300, 0x3FE), QStringLiteral("info7"));
    SelectArea(QStringLiteral("info7"));
    rig.SizeField()->setText(QStringLiteral("10"));
    // info8 has not been read, so the end is 0 - 1 in unsigned 32 bits, and ten units counted back
    // from it start at 0xfffffff6.
    EXPECT_EQ(End(3), QStringLiteral("ffffffff"));
    EXPECT_EQ(Start(3), QStringLiteral("fffffff6"));
}

TEST_F(RegionDialog, OrderCheckBeforeAWrite)
{
    // The next region still unset.
    rig.dlg.SlotSetParameterInfoListString(AreaImage(0x5A, 0x3FF, 0x3FF), QStringLiteral("info3"));
    // A region's end is worked out from the start of the next area, so the later area has to be
    // set first.
    rig.dlg.SlotSetParameterInfoList(AreaImage(0x5A, 0x100, 0x1FF));
    rig.ClickWrite();
    EXPECT_EQ(rig.MessageTexts(), QStringList{QStringLiteral("Please use in the order of INFO8->INFO7->INFO3->INFO2.")});
    EXPECT_EQ(rig.writes, 0);

    // A gap before the next region.
    rig.prompt.messages.clear();
    rig.dlg.SlotSetParameterInfoListString(AreaImage(0x5A, 0x200, 0x2FF), QStringLiteral("info3"));
    rig.dlg.SlotSetParameterInfoList(AreaImage(0x5A, 0x100, 0x150));
    // Size 0 keeps the end at 0x150, so the stretch from 0x151 up to info3's start at 0x200 would
    // belong to no region.
    rig.SizeField()->setText(QStringLiteral("0"));
    rig.ClickWrite();
    EXPECT_EQ(rig.MessageTexts(), QStringList{QStringLiteral("IDH space needs to be continuous.")});
    EXPECT_EQ(rig.writes, 0);

    // Joined.
    rig.prompt.messages.clear();
    // The field is decimal: 80 units ending at 0x1ff start at 0x1b0. Protection already reads 5a,
    // the enable value, so no lifting question comes up either.
    rig.SizeField()->setText(QStringLiteral("80"));
    rig.ClickWrite();
    EXPECT_TRUE(rig.MessageTexts().isEmpty()) << rig.MessageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rig.writes, 1);
    EXPECT_TRUE(rig.ctrl.calls.contains(QStringLiteral("SetInfoArea 2")));
}

TEST_F(RegionDialog, LastAreaIsNeverRefusedByOrder)
{
    SelectArea(QStringLiteral("info8"));
    // The same 0x3FF pair that blocks a write when the next region holds it is accepted here,
    // because info8 has no area after it to compare with.
    rig.dlg.SlotSetParameterInfoList(AreaImage(0x5A, 0x3FF, 0x3FF));
    rig.ClickWrite();
    EXPECT_TRUE(rig.MessageTexts().isEmpty());
    EXPECT_EQ(rig.writes, 1);
    EXPECT_TRUE(rig.ctrl.calls.contains(QStringLiteral("SetInfoArea 8")));
}

// Lifting an area's protection names the unprotecting order from the second area on.
TEST_F(RegionDialog, LiftingQuestionCarriesTheOrderNote)
{
    // info7's start 0x300 joins info3's end 0x2FF, so the order check passes and the lifting
    // question is the one message left.
    rig.dlg.SlotSetParameterInfoListString(AreaImage(0x5A, 0x300, 0x3FE), QStringLiteral("info7"));
    SelectArea(QStringLiteral("info3"));
    rig.dlg.SlotSetParameterInfoList(AreaImage(0x00, 0x200, 0x2FF));
    rig.Type(QStringLiteral("info3_protect"), QStringLiteral("5a"));
    rig.ClickWrite();
    ASSERT_EQ(rig.prompt.messages.size(), 1) << rig.MessageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rig.prompt.messages.at(0).text,
              QStringLiteral("Lifting the protection will erase the contents of eflash in sequence. The current area "
                             "is info3, the order of unprotecting is info2->info3->info7->info8. Please unprotect the "
                             "areas before info3 in sequence. Do you confirm to lift the protection?"));
    EXPECT_EQ(rig.writes, 1);

    rig.prompt.messages.clear();
    SelectArea(QStringLiteral("info2"));
    // info3 is no longer on screen, so its values go in by name. info2 comes first in the order,
    // and the note between the two sentences is left out.
    rig.dlg.SlotSetParameterInfoListString(AreaImage(0x5A, 0x200, 0x2FF), QStringLiteral("info3"));
    rig.dlg.SlotSetParameterInfoList(AreaImage(0x00, 0x100, 0x1FF));
    rig.Type(QStringLiteral("info2_protect"), QStringLiteral("5a"));
    rig.ClickWrite();
    ASSERT_EQ(rig.prompt.messages.size(), 1);
    EXPECT_EQ(rig.prompt.messages.at(0).text,
              QStringLiteral("Lifting the protection will erase the contents of eflash in sequence.  Do you confirm "
                             "to lift the protection?"));
}

}  // namespace
