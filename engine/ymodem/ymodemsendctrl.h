#pragma once
// The base controller as a plain YMODEM-1K sender: every block its port delivers drives the sender's
// steps directly, with no family protocol around them. It sends one file (or the memory image) to a
// standard receiver once it is connected to it.
#include "engine/burnctrl.h"

class YmodemSendCtrl : public BurnCtrl {
    Q_OBJECT
public:
    explicit YmodemSendCtrl(int chipType = 3, QObject* parent = nullptr);
    ~YmodemSendCtrl() override;

    // Takes `path` as the one image and counts the open port as connected; every received byte is
    // handed on at once. Post MSG_START_BURN to start.
    void PrepareSend(const QString& path);

public slots:
    int SlotCommunication(WPARAM block, LPARAM length) override;
};
