#include "app/pty_endpoint.h"

#include "app/pty_line_settings.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace boardsim {

std::unique_ptr<PtyEndpoint> PtyEndpoint::Open(const QString& linkPath, QString* error)
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        *error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    struct termios t {};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(slave, TCSANOW, &t);
    const QString device = QString::fromLocal8Bit(ttyname(slave));
    // Without a slave open the master reports a hang-up: that is how the board sees "no host".
    close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);

    const QByteArray link = QFile::encodeName(linkPath);
    struct stat st {};
    if (lstat(link.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            *error = QStringLiteral("%1 exists and is no symbolic link; not replacing it").arg(linkPath);
            close(master);
            return nullptr;
        }
        unlink(link.constData());  // a link left by an earlier run
    }
    if (symlink(QFile::encodeName(device).constData(), link.constData()) != 0) {
        *error = QStringLiteral("cannot link %1: %2").arg(linkPath, QString::fromLocal8Bit(strerror(errno)));
        close(master);
        return nullptr;
    }
    return std::unique_ptr<PtyEndpoint>(new PtyEndpoint(master, linkPath, device));
}

PtyEndpoint::PtyEndpoint(int master, const QString& link, const QString& device)
    : master_(master), link_(link), device_(device)
{
}

PtyEndpoint::~PtyEndpoint()
{
    Close();
}

void PtyEndpoint::Close()
{
    if (master_ < 0) {
        return;
    }
    close(master_);
    master_ = -1;
    // Remove the link only while it still names this run's device.
    if (QFileInfo(link_).symLinkTarget() == QFileInfo(device_).absoluteFilePath()) {
        QFile::remove(link_);
    }
}

bool PtyEndpoint::WaitForHost(int timeoutMs, int wakeFd)
{
    if (master_ < 0) {
        return false;
    }
    pollfd master{master_, POLLIN, 0};
    poll(&master, 1, 0);
    if (!(master.revents & POLLHUP)) {
        return true;
    }
    // The hang-up is level-triggered, so poll the wake descriptor alone and look again shortly.
    pollfd wake{wakeFd, POLLIN, 0};
    poll(&wake, 1, qMin(timeoutMs, 20));
    return false;
}

void PtyEndpoint::HostGone()
{
    // Bytes the host left unread would greet the next host: drop them.
    tcflush(master_, TCOFLUSH);
}

bool PtyEndpoint::Cut()
{
    Close();
    return false;
}

std::optional<LineSettings> PtyEndpoint::HostLineSettings() const
{
    return ReadPtyLineSettings(master_);
}

}  // namespace boardsim
