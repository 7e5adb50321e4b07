// A station's port, chosen as a user chooses it (the port list and the keyboard), cannot change while
// the station burns on it, nor while it holds the board it ended there after "Disconnect all": its tile
// would name a port it does not use. Once its board has left, the port can be chosen again, and the
// next "Connect all" burns the board at the port chosen.
#include "wifi_line_fixture.h"

#include "../multiburn/station_fixtures.h"

#include "common/burnrecords.h"
#include "mainwindow/comboboxcom.h"
#include "multiburn/multipleburndlgforone.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <memory>
#include <vector>

namespace {

using stationtest::Child;
using wifiline::BoardPlace;
using wifiline::kFirstCom;

constexpr int kBurnBoundMs = 120000;
constexpr int kLeaveBoundMs = 30000;

class WifiStationPort : public wifiline::WifiLineFixture {
protected:
    void TearDown() override
    {
        WifiLineFixture::TearDown();
        places.clear();
    }

    QComboBox* Combo(int station) const { return Child<BurnDlg::ComboBoxCom>(*window->Stations().at(station), "comCombo"); }
    QString Word(int station) const
    {
        return Child<QTextEdit>(*window->Stations().at(station), "textEdit")->toPlainText();
    }
    bool Burnt(int place, int plugIn = 0) const
    {
        const QList<wifiline::PlugIn> boards = places.at(static_cast<size_t>(place))->PlugIns();
        return plugIn < boards.size() && boards.at(plugIn).flashHashes == FlashImageHashes();
    }
    // What a user does to choose the next port of the list: the arrow key on the focused list.
    void ChooseNextPort(int station)
    {
        QComboBox* combo = Combo(station);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
    }
    QStringList RecordPorts() const
    {
        QStringList ports;
        for (const recordstest::BurnRecord& record : recordstest::ReadBurnRecords(app.path())) {
            ports << record.port;
        }
        return ports;
    }

    std::vector<std::unique_ptr<BoardPlace>> places;
    BurnDlg::MultipleBurnDlg* window = nullptr;
};

TEST_F(WifiStationPort, IsLockedWhileItsBoardIsHeldAndTheChosenPortIsTheOneBurnt)
{
    // Two stations (COM11, COM12) and a third fixture, COM13, whose board waits for a station.
    for (int k = 0; k < 3; ++k) {
        places.push_back(std::make_unique<BoardPlace>(app.ComDir(), app.path(), kFirstCom + k, QStringList()));
        ASSERT_TRUE(places.back()->IsReady()) << k;
    }
    window = OpenWindow(2, false);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(Combo(0)->currentText(), QStringLiteral("COM11"));
    Child<QPushButton>(*window, "btnConnectAll")->click();

    // While the station burns on COM11, its port cannot be chosen.
    ChooseNextPort(0);
    EXPECT_EQ(Combo(0)->currentText(), QStringLiteral("COM11"));
    EXPECT_FALSE(Combo(0)->isEnabled());
    ASSERT_TRUE(testsupport::WaitFor([&] { return Burnt(0) && Burnt(1) && Word(0) == QStringLiteral("Pass"); },
                                     kBurnBoundMs))
        << Word(0).toStdString() << " / " << Word(1).toStdString();
    ChooseNextPort(0);
    EXPECT_EQ(Combo(0)->currentText(), QStringLiteral("COM11"));

    // "Disconnect all": the station holds its passed board on COM11 ("Stop"), its port still taken.
    Child<QPushButton>(*window, "btnDisconnectAll")->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Child<QPushButton>(*window, "btnConnectAll")->isEnabled(); },
                                     kLeaveBoundMs));
    ChooseNextPort(0);
    EXPECT_EQ(Combo(0)->currentText(), QStringLiteral("COM11"));
    EXPECT_FALSE(Combo(0)->isEnabled());

    // The board leaves: the station lets its port go, and the port can be chosen again.
    ASSERT_TRUE(places[0]->Unplug());
    ASSERT_TRUE(testsupport::WaitFor([&] { return Combo(0)->isEnabled(); }, kLeaveBoundMs));
    ChooseNextPort(0);
    ChooseNextPort(0);
    ASSERT_EQ(Combo(0)->currentText(), QStringLiteral("COM13"));

    // The next "Connect all" burns the board at the port the tile names.
    Child<QPushButton>(*window, "btnConnectAll")->click();
    EXPECT_FALSE(Combo(0)->isEnabled());
    ASSERT_TRUE(testsupport::WaitFor([&] { return Burnt(2) && Word(0) == QStringLiteral("Pass"); }, kBurnBoundMs))
        << Word(0).toStdString() << "\n" << places[2]->Diagnostics().toStdString();
    EXPECT_EQ(Combo(0)->currentText(), QStringLiteral("COM13"));
    EXPECT_EQ(places[0]->PlugIns().size(), 1);  // nothing burnt at COM11 after its board left
    // COM11's board once and COM13's once, each at its own port. The second station's board stayed in
    // its place over "Disconnect all": the line may burn it again at "Connect all".
    const QStringList ports = RecordPorts();
    EXPECT_EQ(ports.count(QStringLiteral("COM11")), 1) << ports.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(ports.count(QStringLiteral("COM13")), 1) << ports.join(QLatin1Char(' ')).toStdString();
    EXPECT_GE(ports.count(QStringLiteral("COM12")), 1) << ports.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(ports.size(), 2 + ports.count(QStringLiteral("COM12"))) << ports.join(QLatin1Char(' ')).toStdString();
    EXPECT_LT(ports.indexOf(QStringLiteral("COM11")), ports.indexOf(QStringLiteral("COM13")));
}

}  // namespace
