/*
 * Switches a port's driver into RS-485 mode and back, keeping the settings found by Enable for
 * Restore.
 */
#include "io/RS485.h"

#include <string>

#include <sys/ioctl.h>

int SystemRS485Ioctl(int Handle, unsigned long Request, serial_rs485* Settings) {
    return ::ioctl(Handle, Request, Settings);
}

bool TRS485Mode::Enable(int Handle) {
    serial_rs485 current{};
    if (FIoctl(Handle, TIOCGRS485, &current) != 0)
        return false;
    serial_rs485 wanted = current;
    // Starts from the driver's own settings, so its delays and other flags survive.
    wanted.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    wanted.flags &= ~SER_RS485_RTS_AFTER_SEND;
    if (FIoctl(Handle, TIOCSRS485, &wanted) != 0)
        return false;
    // Saved only after the driver accepted the change, so a failed Enable leaves Restore nothing
    // to do.
    FSaved = current;
    FEnabled = true;
    return true;
}

void TRS485Mode::Restore(int Handle) {
    if (!FEnabled)
        return;
    FEnabled = false;
    FIoctl(Handle, TIOCSRS485, &FSaved); // a port that has gone away has nothing to restore
}

std::string RS485UnsupportedText(const std::string& PortCaption) {
    return "Драйвер порта " + PortCaption +
           " не поддерживает режим RS-485: используйте преобразователь с автоматическим "
           "переключением направления";
}
