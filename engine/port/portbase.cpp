/*
 * Passes a received block on by address, cast to WPARAM for the signal.
 */
#include "engine/port/portbase.h"

#include <QMetaMethod>

void PortBase::HandOnBlock(long msgId, char* block, int length)
{
    if (!block) {
        return;
    }
    // Looked up once, then reused for every block.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&PortBase::SignalSendMsg);
    if (!isSignalConnected(signal)) {
        delete[] block;
        return;
    }
    emit SignalSendMsg(msgId, static_cast<WPARAM>(reinterpret_cast<quintptr>(block)),
                       static_cast<LPARAM>(length));
}
