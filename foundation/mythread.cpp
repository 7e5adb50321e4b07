/*
 * Blocks in Qt's event loop until quit() or exit() ends it.
 */
#include "foundation/mythread.h"

namespace MyThreadClass {

MyThread::MyThread(QObject* parent) : QThread(parent) {}

MyThread::~MyThread() = default;

void MyThread::run()
{
    exec();
}

}  // namespace MyThreadClass
