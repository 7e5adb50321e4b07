#pragma once
// What the lower layers need of the command-line driver: its one instance and its command signal.
// The driver itself lives in the application layer and registers its instance here at start-up.
#include "platform/wintypes.h"

#include <QObject>
#include <functional>

class CmdCtrlBase : public QObject {
    Q_OBJECT
public:
    explicit CmdCtrlBase(QObject* parent = nullptr) : QObject(parent) {}
    ~CmdCtrlBase() override = default;

    // The registered driver, or nullptr when no driver exists in this program.
    static CmdCtrlBase* Instance();
    static void SetInstanceProvider(std::function<CmdCtrlBase*()> provider);

signals:
    // Message ids for the controller; connected automatically, so they queue into its worker thread.
    void SignalSendMsg(long int msgId, WPARAM wParam, LPARAM lParam);
};
