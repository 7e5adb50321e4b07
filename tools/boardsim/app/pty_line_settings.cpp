// Kept apart from <termios.h>: termios2 (which shows any baud rate) lives in the kernel headers.
#include "app/pty_line_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace boardsim {

namespace {

// Reads the line speed, stop bits and flow control a host has set on the pseudo-terminal, through
// the master descriptor. The speed is a code in c_cflag that the table turns into baud, so B9600
// gives 9600.
uint32_t SpeedOf(const struct termios2& t)
{
    static const struct {
        unsigned code;
        uint32_t baud;
    } kSpeeds[] = {{B300, 300},       {B600, 600},       {B1200, 1200},       {B2400, 2400},
                   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},     {B38400, 38400},
                   {B57600, 57600},   {B115200, 115200}, {B230400, 230400},   {B460800, 460800},
                   {B500000, 500000}, {B576000, 576000}, {B921600, 921600},   {B1000000, 1000000},
                   {B1500000, 1500000}, {B2000000, 2000000}, {B3000000, 3000000}, {B4000000, 4000000}};
    const unsigned code = t.c_cflag & CBAUD;
    // BOTHER marks a rate without a code of its own, such as 250000; the number itself is then in
    // c_ospeed.
    if (code == BOTHER) {
        return t.c_ospeed;
    }
    for (const auto& s : kSpeeds) {
        if (s.code == code) {
            return s.baud;
        }
    }
    return t.c_ospeed;
}

}  // namespace

std::optional<LineSettings> ReadPtyLineSettings(int masterFd)
{
    struct termios2 t {};
    // A failed call, as with a descriptor of -1, yields no settings rather than zeros.
    if (ioctl(masterFd, TCGETS2, &t) != 0) {
        return std::nullopt;
    }
    LineSettings s;
    s.baud = SpeedOf(t);
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    s.flow = (t.c_cflag & CRTSCTS) ? 1 : 0;
    return s;
}

}  // namespace boardsim
