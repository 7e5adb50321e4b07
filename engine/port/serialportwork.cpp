/*
 * Relays each CommThread call as SignalEventProcess; it carries no data along.
 */
#include "engine/port/serialportwork.h"

namespace Work {

SerialPortWork::SerialPortWork(QObject* parent) : QObject(parent) {}

SerialPortWork::~SerialPortWork() = default;

void SerialPortWork::CommThread()
{
    emit SignalEventProcess();
}

}  // namespace Work
