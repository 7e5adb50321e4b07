// "Check COM" against board simulators that announce their station number on their pseudo-terminal:
// noise in front of a frame, a frame sent only once, a frame with a bad CRC, a frame under another
// magic and a silent port, on COM numbers in no particular order; the result offered, stored (the old
// assignment emptied first) and loaded into the stations; a second click while probing, a result box
// closed without a choice, no port at all, and the window going while the prober listens.
#include "../station_fixtures.h"

#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "multiburn/checkcom.h"
#include "multiburn/multipleburndlg.h"
#include "platform/commap.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <deque>
#include <memory>

namespace {

using BurnDlg::MultipleBurnDlg;
using stationtest::Child;
using stationtest::StationCreators;
using wifitest::Prompts;
using wifitest::WifiAppDir;

const QString kResultText = QStringLiteral("Information|Check finish, the result is as follows, whether to replace:");

class Prober : public ::testing::Test {
protected:
    ~Prober() override
    {
        window.reset();
        for (std::unique_ptr<QProcess>& board : boards) {
            board->terminate();
            board->waitForFinished(3000);
        }
    }

    // A simulator on COM<com> with extra options (its beacon, faults, magic).
    void StartBoard(int com, const QStringList& extra)
    {
        auto process = std::make_unique<QProcess>();
        const QByteArray ready = testsupport::StartSimulator(
            *process, QStringLiteral(BOARDSIM_EXECUTABLE),
            QStringList{QStringLiteral("--pty-link"), app.ComDir() + QStringLiteral("/COM%1").arg(com)} + extra);
        ASSERT_TRUE(ready.startsWith("READY")) << process->readAllStandardError().constData();
        boards.push_back(std::move(process));
    }

    void SetConfig(const QString& key, const QString& value)
    {
        QSettings config(GetProductConfigPath(chipType), QSettings::IniFormat);
        config.setValue(key, value);
        config.sync();
    }

    QString Config(const QString& key) const
    {
        return QSettings(GetProductConfigPath(chipType), QSettings::IniFormat).value(key).toString();
    }

    void Open(int stations)
    {
        window = std::make_unique<MultipleBurnDlg>();
        window->SetChipType(chipType);
        window->SetStationCount(stations);
        window->LayoutStations();
    }

    QAction* CheckCom() const
    {
        for (QAction* action : Child<QMenu>(*window, "menuSetting")->actions()) {
            if (action->text() == QStringLiteral("Check COM")) {
                return action;
            }
        }
        return nullptr;
    }

    bool ResultOffered() const { return prompts.Boxes().join(QLatin1Char('\n')).contains(kResultText); }

    int chipType = 3;
    // Loads without asking, so the only boxes are the prober's.
    WifiAppDir app{3, "[setting_config]\nDEFAULT_LOAD_CONFIG=true\n"};
    Prompts prompts;
    StationCreators creators;
    std::deque<std::unique_ptr<QProcess>> boards;
    std::unique_ptr<MultipleBurnDlg> window;
};

TEST_F(Prober, FindsTheBoardsThatAnnounceTheirStationAndLoadsTheirPorts)
{
    ASSERT_EQ(g_frameMagic, 0xDEADBEEFU);
    ASSERT_NO_FATAL_FAILURE(StartBoard(21, {QStringLiteral("--beacon"), QStringLiteral("2@40"), QStringLiteral("--fault"),
                                            QStringLiteral("garbage@beacon:\\x55\\xEF\\xBE")}));
    ASSERT_NO_FATAL_FAILURE(StartBoard(14, {QStringLiteral("--beacon"), QStringLiteral("1@0")}));
    ASSERT_NO_FATAL_FAILURE(StartBoard(30, {}));
    ASSERT_NO_FATAL_FAILURE(StartBoard(17, {QStringLiteral("--beacon"), QStringLiteral("5@40"), QStringLiteral("--fault"),
                                            QStringLiteral("badcrc@beacon")}));
    ASSERT_NO_FATAL_FAILURE(StartBoard(25, {QStringLiteral("--beacon"), QStringLiteral("6@40"), QStringLiteral("--magic"),
                                            QStringLiteral("0xF5E6D7C8")}));
    // A slot long enough for a board that powers on late on a loaded machine (its frame is sent once);
    // written in hexadecimal, as the file may hold it.
    SetConfig(QStringLiteral("check_com_config/CHECK_COM_TIME"), QStringLiteral("0x5DC"));
    SetConfig(QStringLiteral("com_disposition/COM_INDEX3"), QStringLiteral("9"));
    Open(3);
    QAction* check = CheckCom();
    ASSERT_NE(check, nullptr);
    check->trigger();
    ASSERT_TRUE(testsupport::WaitFor([&] { return ResultOffered(); }, 60000)) << prompts.Boxes().join('\n').toStdString();

    EXPECT_EQ(window->Prober().ProbeTime(), 1500);
    const QString result = window->Prober().GetResultText();
    EXPECT_TRUE(result.contains(QStringLiteral("1=COM14 "))) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("2=COM21 "))) << result.toStdString();
    EXPECT_EQ(result.size(), QStringLiteral("1=COM14 2=COM21 ").size()) << result.toStdString();
    EXPECT_EQ(prompts.Boxes().last(), kResultText + result);
    EXPECT_TRUE(window->Prober().IsApplied());
    EXPECT_FALSE(window->IsProbing());
    EXPECT_EQ(Config(QStringLiteral("com_disposition/COM_INDEX1")), QStringLiteral("14"));
    EXPECT_EQ(Config(QStringLiteral("com_disposition/COM_INDEX2")), QStringLiteral("21"));
    EXPECT_EQ(Config(QStringLiteral("com_disposition/COM_INDEX3")), QString());
    // Accepted: the stations take the ports.
    ASSERT_TRUE(testsupport::WaitFor([&] { return window->Stations().at(1)->GetComboText() == QStringLiteral("COM21"); }));
    EXPECT_EQ(window->Stations().at(0)->GetComboText(), QStringLiteral("COM14"));
    EXPECT_EQ(window->Stations().at(2)->GetComboText(), QString());
}

TEST_F(Prober, IgnoresASecondClickWhileProbingAndAClosedResultBoxStoresNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartBoard(8, {QStringLiteral("--beacon"), QStringLiteral("4@0")}));
    SetConfig(QStringLiteral("com_disposition/COM_INDEX4"), QStringLiteral("3"));
    SetConfig(QStringLiteral("check_com_config/CHECK_COM_TIME"), QStringLiteral("1500"));
    Open(4);
    QSignalSpy posted(window.get(), &MultipleBurnDlg::SignalPostMessage);
    prompts.buttonAnswers = {-1};
    CheckCom()->trigger();
    EXPECT_TRUE(window->IsProbing());
    CheckCom()->trigger();
    EXPECT_EQ(posted.count(), 1);
    ASSERT_TRUE(testsupport::WaitFor([&] { return ResultOffered(); }));
    EXPECT_EQ(window->Prober().GetResultText(), QStringLiteral("4=COM8 "));
    EXPECT_FALSE(window->Prober().IsApplied());
    EXPECT_EQ(Config(QStringLiteral("com_disposition/COM_INDEX4")), QStringLiteral("3"));
    EXPECT_EQ(prompts.Boxes().size(), 1);
    EXPECT_FALSE(window->IsProbing());
}

TEST_F(Prober, WithoutAnyPortItSaysSoAndAnEmptyResultChangesNothing)
{
    Open(1);
    CheckCom()->trigger();
    ASSERT_TRUE(testsupport::WaitFor([&] { return ResultOffered(); }));
    EXPECT_EQ(prompts.Boxes(), (QStringList{QStringLiteral("|No valid COM."), kResultText}));
    EXPECT_FALSE(window->Prober().IsApplied());
    // The probe time was missing: the default is written and used.
    EXPECT_EQ(Config(QStringLiteral("check_com_config/CHECK_COM_TIME")), QStringLiteral("300"));
    EXPECT_EQ(window->Prober().ProbeTime(), 300);
}

// A board of the burn library sits on COM11 without a serial device: the list offers it, but there is
// nothing to listen on, so the probe passes it by at once (not after its probe time, and without "No
// valid COM.") and still hears the board on the real port.
TEST_F(Prober, PassesByAPortThatOnlyTheBurnLibraryAnswers)
{
    struct Cleared {
        ~Cleared() { platform::SetServiceComNumbers({}); }
    } cleared;
    platform::SetServiceComNumbers({11});
    // Ten minutes per port: a probe that listened on COM11 would not end within the wait below.
    SetConfig(QStringLiteral("check_com_config/CHECK_COM_TIME"), QStringLiteral("600000"));
    Open(1);
    CheckCom()->trigger();
    ASSERT_TRUE(testsupport::WaitFor([&] { return ResultOffered(); }, 30000)) << prompts.Boxes().join('\n').toStdString();
    EXPECT_EQ(prompts.Boxes(), QStringList{kResultText});
    EXPECT_EQ(window->Prober().GetResultText(), QString());

    StartBoard(14, {QStringLiteral("--beacon"), QStringLiteral("1@0")});
    ASSERT_TRUE(testsupport::WaitFor([&] { return !window->IsProbing(); }));
    CheckCom()->trigger();
    ASSERT_TRUE(testsupport::WaitFor([&] { return prompts.Boxes().size() == 2; }, 30000));
    EXPECT_EQ(window->Prober().GetResultText(), QStringLiteral("1=COM14 "));
}

TEST_F(Prober, TheWindowGoesWhileTheProberListens)
{
    ASSERT_NO_FATAL_FAILURE(StartBoard(5, {}));
    ASSERT_NO_FATAL_FAILURE(StartBoard(6, {}));
    // A slot far longer than a window's going may take on a loaded machine.
    SetConfig(QStringLiteral("check_com_config/CHECK_COM_TIME"), QStringLiteral("60000"));
    Open(2);
    CheckCom()->trigger();
    ASSERT_TRUE(testsupport::WaitFor([&] { return window->Prober().IsRunning(); }));
    QElapsedTimer clock;
    clock.start();
    window.reset();
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_FALSE(ResultOffered());
}

}  // namespace
