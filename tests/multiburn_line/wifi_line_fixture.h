#pragma once
// The Wi-Fi line's fixture: a package of a loader and two images, Wi-Fi controllers with short pauses
// (so a burn takes a second, not a minute), a step time-out a loaded machine still meets, and the
// multi-station window opened from the Wi-Fi window with one station per board place (COM11, COM12...).
#include "wifi_line_bench.h"

#include "multiburn/multipleburndlg.h"
#include "windows_wifi/wifi_fixtures.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

namespace wifiline {

constexpr int kFirstCom = 11;
// A board's step that gets no answer fails after this (the YMODEM step time-out): long enough for a
// loaded machine running the sanitizer build.
constexpr int kStepTimeoutMs = 8000;

class WifiLineFixture : public ::testing::Test {
protected:
    WifiLineFixture();
    ~WifiLineFixture() override;

    void SetUp() override;
    void TearDown() override;

    // The Wi-Fi window with the package loaded opens the multi-station window with `stations`
    // stations, "Reopen com everytime" as `reopen`; "Connect all" is not clicked.
    BurnDlg::MultipleBurnDlg* OpenWindow(int stations, bool reopen);
    // The Wi-Fi window opens its multi-station window again, as it stands (the one before was closed).
    BurnDlg::MultipleBurnDlg* OpenWindowAgain();
    // SHA-256 of the images that go to flash (the loader goes to the board's memory), in order.
    QStringList FlashImageHashes() const;
    // The images that go to flash are in `flash` (a board's flash mirror) at their addresses (those of
    // `built`, a package built from Parts(), when given).
    bool HoldsFlashImages(const QByteArray& flash) const;
    static bool HoldsFlashImages(const QByteArray& flash, const QList<QByteArray>& built);
    // The package's parts: the loader and two images.
    static const QVector<wifitest::PackagePart>& Parts();
    // The seed the package's bytes are drawn from.
    static constexpr quint32 kPackageSeed = 7;

    // The stations probe their ended boards with the product's pause, wait and timer stops (set before
    // SetUp), not the short ones of the other rows.
    bool productProbe = false;
    // A station's board that refuses every handshake fails after this long (set before the window
    // opens; the product's is 60 s).
    int refusedHandshakeLimitMs = 3000;

    wifitest::WifiAppDir app{3};
    wifitest::Prompts prompts;
    QString package;
    QStringList names;        // the package's images, the loader first (what the window lists of it)
    QList<QByteArray> images;  // their bytes, in the same order

private:
    class Opener;
    std::unique_ptr<Opener> opener;
    int savedStepTimeout = 0;
};

}  // namespace wifiline
