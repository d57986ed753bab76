#pragma once

// The kernel's RS-485 mode of a serial port: the driver raises RTS while it sends, which switches
// the transceiver of an adapter that needs its direction switched to transmit, and drops it
// after the last bit. The driver's own delays before and after sending stay as it reports them;
// closing gives the port back the settings it had.

#include <functional>
#include <string>

#include <linux/serial.h>

// The port-control call the mode goes through: ioctl(2) with TIOCGRS485 or TIOCSRS485 on the
// port's descriptor; 0 on success, else -1 with errno set. Tests give their own.
using TRS485Ioctl = std::function<int(int Handle, unsigned long Request, serial_rs485* Settings)>;

int SystemRS485Ioctl(int Handle, unsigned long Request, serial_rs485* Settings);

class TRS485Mode {
public:
    explicit TRS485Mode(TRS485Ioctl Ioctl = SystemRS485Ioctl) : FIoctl(std::move(Ioctl)) {}

    // Reads the driver's settings (TIOCGRS485) and sets them again with RS-485 on, RTS raised on
    // send and low after it (TIOCSRS485). False, with errno from the driver, when the driver has
    // no RS-485 mode: the port is left as it was.
    bool Enable(int Handle);
    // Sets back what Enable read, once; nothing when Enable did not succeed.
    void Restore(int Handle);
    bool Enabled() const { return FEnabled; }

private:
    TRS485Ioctl FIoctl;
    serial_rs485 FSaved{};
    bool FEnabled = false;
};

// "Драйвер порта COM3 (/dev/ttyS2) не поддерживает режим RS-485: используйте преобразователь с
// автоматическим переключением направления", with the port as the messages name it.
std::string RS485UnsupportedText(const std::string& PortCaption);
