// termios2 shows any baud rate; it lives in the kernel headers, so <termios.h> stays out of this file.
#include "pty_peer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <asm/termbits.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace stationtest {

// Plays a serial adapter for a test: the object holds the master side of a pseudo-terminal, and a
// link at the given path leads the program to the slave side. Reads go through Received(), which
// gathers bytes in one buffer that outlives a hang-up. Restart() is a hang-up followed by a new
// terminal under the same link, and the destructor hangs up too.
PtyPeer::PtyPeer(const QString& linkPath) : link(linkPath)
{
    Start();
}

void PtyPeer::Start()
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return;
    }
    const char* slave = ptsname(master);
    if (slave == nullptr || !QFile::link(QString::fromLocal8Bit(slave), link)) {
        ::close(master);
        master = -1;
    }
}

PtyPeer::~PtyPeer()
{
    HangUp();
}

void PtyPeer::HangUp()
{
    // Drained before the close, which would discard whatever is still unread in the master.
    Received();
    if (master >= 0) {
        ::close(master);
        master = -1;
    }
    QFile::remove(link);
}

bool PtyPeer::Restart()
{
    HangUp();
    Start();
    return IsValid();
}

QByteArray PtyPeer::Received()
{
    char buffer[4096];
    while (master >= 0) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break;  // nothing more now, or no one holds the port (EIO)
        }
        received.append(buffer, static_cast<int>(n));
    }
    return received;
}

QByteArray PtyPeer::WaitForBytes(int count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The port is read before the clock is checked, so even a zero timeout collects what is
    // already there. Events run in between because the writer may need this thread's event loop.
    while (Received().size() < count && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return received;
}

PtyLineSettings PtyPeer::LineSettings() const
{
    PtyLineSettings s;
    struct termios2 t {};
    if (master < 0 || ioctl(master, TCGETS2, &t) != 0) {
        return s;
    }
    static const struct {
        unsigned code;
        uint32_t baud;
    } kSpeeds[] = {{B9600, 9600}, {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200},
                   {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    // Stands for a rate the table lacks, such as 250000; a listed code such as B115200 replaces it
    // with the table's number.
    s.baud = t.c_ospeed;
    for (const auto& speed : kSpeeds) {
        if ((t.c_cflag & CBAUD) == speed.code) {
            s.baud = speed.baud;
        }
    }
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    s.hardwareFlow = (t.c_cflag & CRTSCTS) != 0;
    return s;
}

}  // namespace stationtest
