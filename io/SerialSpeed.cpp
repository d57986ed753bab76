#include "io/SerialSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

bool SetLineSpeed(int Handle, uint32_t Baud) {
    termios2 tio;
    if (ioctl(Handle, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = Baud;
    tio.c_ospeed = Baud;
    if (ioctl(Handle, TCSETS2, &tio) != 0)
        return false;
    // A driver that cannot take the rate keeps a rate of its own; that is a refusal too.
    if (ioctl(Handle, TCGETS2, &tio) != 0)
        return false;
    if (tio.c_ospeed != Baud) {
        errno = EINVAL;
        return false;
    }
    return true;
}

bool GetLineSpeed(int Handle, uint32_t& Baud) {
    termios2 tio;
    if (ioctl(Handle, TCGETS2, &tio) != 0)
        return false;
    Baud = tio.c_ospeed;
    return true;
}
