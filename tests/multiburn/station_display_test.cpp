// What a station shows and how its port combo behaves: the result word on its colour (in both
// languages), "Stop", the progress, the port list refresh, the combo helpers and the mouse wheel.
#include "station_fixtures.h"


#include <QComboBox>
#include <QCoreApplication>
#include <QProgressBar>
#include <QTest>
#include <QTextEdit>
#include <QTranslator>
#include <QWheelEvent>

namespace {

using BurnDlg::MultipleBurnDlgForOne;
using stationtest::Child;
using wifitest::WifiAppDir;

// Reads the background of the text field itself, which is separate from the background of the
// characters in it.
QColor Base(const MultipleBurnDlgForOne& station)
{
    return Child<QTextEdit>(station, "textEdit")->palette().color(QPalette::Base);
}

// A subclass is needed to set the controller's result and call its display from a test. Shutdown
// runs in this destructor, before the base class is taken apart.
class ResultWordController : public BurnCtrl {
public:
    ResultWordController() : BurnCtrl(3, nullptr) { SetMultipleBurn(true); }
    ~ResultWordController() override { Shutdown(); }
    // The controller's own result display, as a burn's end shows it.
    void Show(int code)
    {
        // ShowResult takes the code from this field, so it has to be written first.
        result = code;
        ShowResult();
    }
};

struct WordCase {
    int code;
    QColor background;
};

TEST(StationDisplay, EachResultWordOfTheControllerGetsItsColourInBothLanguages)
{
    // The four colours all differ, so one left over from the previous row cannot pass for the
    // next.
    const WordCase cases[] = {{0, QColor(0, 176, 80)},
                              {-2, QColor(245, 249, 69)},
                              {-3, QColor(255, 255, 255)},
                              {17, QColor(255, 0, 0)}};
    for (const bool chinese : {false, true}) {
        QTranslator translator;
        if (chinese) {
            ASSERT_TRUE(translator.load(QStringLiteral(":/CNEmbervox.qm")));
            QCoreApplication::installTranslator(&translator);
        }
        {
            // This block ends before the translator is removed, so the station and the controller
            // are built, used and destroyed under a single language.
            WifiAppDir app(3);
            MultipleBurnDlgForOne station;
            ResultWordController ctrl;
            QObject::connect(&ctrl, &BurnCtrl::SignalInsertPlainText, &station, &MultipleBurnDlgForOne::SlotInsertPlainText);
            QObject::connect(&ctrl, &BurnCtrl::SignalMergeCurrentCharFormat, &station,
                             &MultipleBurnDlgForOne::SlotMergeCurrentCharFormat);
            for (const WordCase& c : cases) {
                // Puts a text that is no result word in between, so that the next word has to be
                // recognised anew.
                station.SlotInsertPlainText(QStringLiteral("something else"));
                // Sender and receiver belong to this thread, so both signals are handled within
                // this call and the checks need no event loop.
                ctrl.Show(c.code);
                EXPECT_EQ(Base(station), c.background) << c.code << (chinese ? " zh" : " en");
                // The word keeps the colours the controller sent with it.
                QTextCursor cursor(Child<QTextEdit>(station, "textEdit")->document());
                // charFormat() describes the character before the cursor, so at the end it gives
                // the format of the word's last character.
                cursor.movePosition(QTextCursor::End);
                EXPECT_EQ(cursor.charFormat().background().color(), c.background) << c.code;
            }
            // Code 17 comes last, so its word is what remains. The exact match also shows that an
            // insert replaces the old text and does not add to it.
            if (chinese) {
                EXPECT_EQ(Child<QTextEdit>(station, "textEdit")->toPlainText(), QString::fromUtf8("失败"));
            }
        }
        if (chinese) {
            QCoreApplication::removeTranslator(&translator);
        }
    }
}

TEST(StationDisplay, AnyOtherTextKeepsTheColourAndStopIsWhite)
{
    WifiAppDir app(3);
    MultipleBurnDlgForOne station;
    station.SlotInsertPlainText(QStringLiteral("Pass"));
    // This begins with a result word but is not one. The whole text is compared, so the green of
    // Pass stays.
    station.SlotInsertPlainText(QStringLiteral("Passed?"));
    EXPECT_EQ(Base(station), QColor(0, 176, 80));
    EXPECT_EQ(Child<QTextEdit>(station, "textEdit")->toPlainText(), QStringLiteral("Passed?"));

    station.SetChipType(20);
    // Has to be in place before ApplyStationSettings asks for a controller. Type 20 is used
    // because DisconnectUsb shows Stop even if nothing was connected.
    stationtest::StationCreators creators;
    station.ApplyStationSettings();
    station.DisconnectUsb();
    EXPECT_EQ(Child<QTextEdit>(station, "textEdit")->toPlainText(), QStringLiteral("Stop"));
    EXPECT_EQ(Base(station), QColor(255, 255, 255));
    EXPECT_EQ(Child<QTextEdit>(station, "textEdit")->textColor(), QColor(0, 0, 0));
}

TEST(StationDisplay, ProgressRunsOverTheWholeRangeAndStartsAtZero)
{
    WifiAppDir app(3);
    MultipleBurnDlgForOne station;
    auto* bar = Child<QProgressBar>(station, "progressBar");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 32767);
    EXPECT_EQ(bar->value(), 0);
    // The slot takes a value on the bar's own scale of 0 to 32767, not a percentage: 16384 arrives
    // unchanged.
    station.SlotSetProgressValue(16384);
    EXPECT_EQ(bar->value(), 16384);
    EXPECT_EQ(station.maximumHeight(), 160);
    EXPECT_EQ(station.objectName(), QStringLiteral("MultipleBurnDlgForOne"));
}

TEST(StationCombo, ItemsAppendAndAnUnknownTextSelectsNothing)
{
    WifiAppDir app(3);
    MultipleBurnDlgForOne station;
    station.SetComboItems({QStringLiteral("COM3"), QStringLiteral("COM7")}, 1);
    EXPECT_EQ(station.GetComboText(), QStringLiteral("COM7"));
    EXPECT_EQ(station.GetComNumber(), 7);
    // These are added to the two items already there, giving COM3, COM7, COM3, COM7.
    station.SetComboItems({QStringLiteral("COM3"), QStringLiteral("COM7")}, 0);
    EXPECT_EQ(Child<QComboBox>(station, "comCombo")->count(), 4);
    // The match is case-sensitive. A miss clears the selection, and the port number then reads 0.
    station.SelectComboText(QStringLiteral("com7"));
    EXPECT_EQ(Child<QComboBox>(station, "comCombo")->currentIndex(), -1);
    EXPECT_EQ(station.GetComNumber(), 0);
    station.SelectComboText(QStringLiteral("COM7"));
    EXPECT_EQ(station.GetComNumber(), 7);
    // The index counts over the whole list, not over the added items: of the five entries now
    // present, 3 is the second COM7 and 4 the new location. An index past the end, such as 9
    // below, clears the selection.
    station.SetComboItems({QStringLiteral("USB(1)USB(4)")}, 3);
    EXPECT_EQ(station.GetComboText(), QStringLiteral("COM7"));
    station.SetComboItems({}, 9);
    EXPECT_TRUE(station.GetComboText().isEmpty());
}

TEST(StationCombo, TheWheelNeverChangesThePort)
{
    WifiAppDir app(3);
    MultipleBurnDlgForOne station;
    station.SetComboItems({QStringLiteral("COM3"), QStringLiteral("COM7"), QStringLiteral("COM9")}, 1);
    auto* combo = Child<QComboBox>(station, "comCombo");
    // A delta of -120 is one notch down, which would move an ordinary combo box from COM7 to COM9.
    // Starting in the middle makes sure that the end of the list does not hide a change.
    QWheelEvent wheel(QPointF(5, 5), combo->mapToGlobal(QPoint(5, 5)), QPoint(0, -120), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(combo, &wheel);
    EXPECT_EQ(combo->currentText(), QStringLiteral("COM7"));
}

TEST(StationCombo, APressRefreshesTheSerialPortsAndKeepsTheChoice)
{
    WifiAppDir app(3);
    app.AddComPort(3);
    app.AddComPort(7);
    stationtest::StationCreators creators;
    MultipleBurnDlgForOne station;
    station.ApplyStationSettings();
    // COM12 is not registered. The press rebuilds the list from the registered ports, COM3 and
    // COM7, so the count is 2 again but the contents have changed.
    station.SetComboItems({QStringLiteral("COM7"), QStringLiteral("COM12")}, 0);
    auto* combo = Child<QComboBox>(station, "comCombo");
    QTest::mousePress(combo, Qt::LeftButton);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), QStringLiteral("COM7"));
    combo->hidePopup();
    // The list is now COM3, COM7, COM12, and index 2 selects the port that does not exist.
    station.SetComboItems({QStringLiteral("COM12")}, 2);
    QTest::mousePress(combo, Qt::LeftButton);
    combo->hidePopup();
    EXPECT_EQ(combo->currentText(), QStringLiteral("COM3")) << "a port that is gone gives way to the first";
}

TEST(StationCombo, ThePressOfAUsbDfuStationTakesItsLocation)
{
    WifiAppDir app(3);
    stationtest::StationCreators creators;
    for (int chip : {20, 36}) {
        MultipleBurnDlgForOne station;
        station.SetChipType(chip);
        station.ApplyStationSettings();
        station.SetComboItems({QStringLiteral("USB(1)USB(2)"), QStringLiteral("USB(1)USB(3)")}, 1);
        // Runs the press handler without a mouse. Both types keep their two locations instead of
        // receiving serial ports, but only type 20 copies the selected one into its settings; type
        // 36 leaves the field empty.
        station.SlotCbnSetfocusComboCom();
        EXPECT_EQ(station.Settings().usbDeviceInfo.usbLocation, chip == 20 ? QStringLiteral("USB(1)USB(3)") : QString())
            << chip;
        EXPECT_EQ(Child<QComboBox>(station, "comCombo")->count(), 2);
        station.DisableComComboForDfu();
        EXPECT_FALSE(Child<QComboBox>(station, "comCombo")->isEnabled());
    }
}

}  // namespace
