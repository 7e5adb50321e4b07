#pragma once
// The SLE window with its own controller in its thread, against the simulated dongle and board of a
// bench written by the test, with what a user sees of it (buttons, bar, pane) and what the board and
// dongle saw (their journals) and the burn records.
#include "ota_journal.h"
#include "sle_fixture.h"

#include "platform/prompt.h"
#include "windows/sle/burndlgsle.h"

#include <QJsonObject>
#include <QStringList>

#include <memory>

class QProgressBar;
class QPushButton;

namespace sletest {

class SleWindowTest : public SleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Installs the bench with one dongle and one board (their extra keys given) and opens the window.
    void OpenWindow(const QByteArray& board, const QByteArray& dongle = QByteArray());
    template <typename T>
    T* Child(const char* name) const
    {
        T* child = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QPushButton* Button(const char* name) const;
    QProgressBar* Bar() const;
    QString Log() const;
    QString LastLine() const;
    // Open, search and connect the simulated board.
    void Connect();
    // Closes the dongle and waits for the window's close line.
    void Close();
    // The controller has handled every message the window sent so far.
    void Settle() const;
    // "group,code" of every dongle command that reached the dongle, in order (data relays left out).
    QStringList DongleCommands() const;
    // The burn records written so far: each holds one burn time line.
    int Records() const;
    QList<QJsonObject> BoardJournal() const;
    static qint64 Field(const QJsonObject& event, const char* key);

    platform::ScriptedPrompt prompt;
    std::unique_ptr<BurnDlg::BurnDlgSle> window;
};

// Whether `lines` come in `log` in this order, each a whole line after the one before.
bool LinesInOrder(const QString& log, const QStringList& lines);

}  // namespace sletest
