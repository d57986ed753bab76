#pragma once

#include "io/IODevice.h"
#include "io/RS485.h"

#include <cstdint>
#include <string>

// Port time-outs in milliseconds, in the order the device settings have always kept them.
// The defaults make a read return at once with what has arrived and give writes no time-out.
struct TCommTimeouts {
    uint32_t ReadIntervalTimeout = 0xFFFFFFFF;
    uint32_t ReadTotalTimeoutMultiplier = 0;
    uint32_t ReadTotalTimeoutConstant = 0;
    uint32_t WriteTotalTimeoutMultiplier = 0;
    uint32_t WriteTotalTimeoutConstant = 0;
};

// The device path that a port name opens: "COMn" (any letter case, n from 1 to 255) the entry
// COMn of the port folder (PortFolder()) when it exists, else /dev/ttyS{n-1}; a name
// beginning with "/" is used as it is; any other name is looked up in the port folder, else
// under /dev.
std::string SerialDevicePath(const std::string& PortName);

// The termios character format (CSIZE, PARENB/PARODD/CMSPAR, CSTOPB) for data bits 5 to 8,
// parity code 0 to 4 and stop-bit code 0 to 2 (one and a half is sent as two); false for a
// code that a line cannot take.
bool SerialFrameFlags(uint8_t ByteSize, uint8_t Parity, uint8_t StopBits, unsigned& Flags);

// A port that another program holds: "Порт COM3 (/dev/ttyS2) занят другой программой: mbpoll
// (PID 4711)".
class EPortBusyException : public EIOSerialException {
public:
    using EIOSerialException::EIOSerialException;
};

// The port as the messages name it: a path as it is given, any other name with the device path
// it opens ("COM3 (/dev/ttyS2)").
std::string SerialPortCaption(const std::string& PortName);

// True when the device behind the path (links followed) is a real serial port, one with a driver
// behind it: TtyClassFolder/NAME/device exists (not for pseudo-terminals).
bool IsRealSerialDevice(const std::string& DevicePath,
                        const std::string& TtyClassFolder = "/sys/class/tty");

// Every other process that has the device (links followed) open, as "name (PID n)" joined by
// ", " in the order of their numbers; "" when none can be seen. ProcFolder is where the
// processes are listed.
std::string DeviceHolders(const std::string& DevicePath, const std::string& ProcFolder = "/proc");

// "Порт %s занят другой программой: %s" with the port's caption and its holders; with no holder
// to be seen the text ends after "программой".
std::string BusyPortText(const std::string& PortName, const std::string& DevicePath);

// A port whose driver has no RS-485 mode, though the device asks for it (RS485UnsupportedText).
class ERS485UnsupportedException : public EIOSerialException {
public:
    using EIOSerialException::EIOSerialException;
};

// A serial line in raw mode. Line settings take effect at the next Open; time-outs at once.
// Reads return at once with what has arrived unless the time-outs ask for a wait; a hang-up of
// the line (an adapter unplugged, the far end of a pseudo-terminal closed) fails as EIO. The port
// is held exclusively by an flock lock, which dies with its holder: a second opener, in this
// process or another, fails while the holder lives. A real serial port is also put in the
// kernel's exclusive mode (TIOCEXCL, released by TIOCNXCL on close), which keeps programs that
// take no lock from opening it meanwhile (root passes it); a pseudo-terminal is not, since the flag
// would outlive a killed holder. A port held either way fails with EPortBusyException
// (BusyPortText). Any rate the driver takes works; rates outside the termios table are set by
// number.
class TIOSerial : public TIODevice {
public:
    TIOSerial();
    ~TIOSerial() override;

    virtual std::string GetPortName() const { return FPortName; }
    virtual TCommTimeouts GetTimeouts() const { return FTimeouts; }
    virtual int GetBaudRate() const { return static_cast<int>(FBaudRate); }
    virtual uint8_t GetByteSize() const { return FByteSize; }
    // 0 none, 1 odd, 2 even, 3 mark, 4 space.
    virtual uint8_t GetParity() const { return FParity; }
    // 0 one, 1 one and a half (sent as two), 2 two.
    virtual uint8_t GetStopBits() const { return FStopBits; }

    virtual void SetPortName(const std::string& Value) { FPortName = Value; }
    // The kernel's RS-485 mode while the port is open (TRS485Mode); a driver without it fails
    // each Open with ERS485UnsupportedException before anything is sent. Takes effect at the
    // next Open.
    void SetRS485(bool Value) { FRS485 = Value; }
    bool GetRS485() const { return FRS485; }
    // The port-control call of the RS-485 mode, for tests.
    void SetRS485Ioctl(TRS485Ioctl Ioctl) { FRS485Mode = TRS485Mode(std::move(Ioctl)); }
    virtual void SetTimeouts(const TCommTimeouts& Value);
    virtual void SetBaudRate(int Value) { FBaudRate = static_cast<uint32_t>(Value); }
    virtual void SetByteSize(uint8_t Value) { FByteSize = Value; }
    virtual void SetParity(uint8_t Value) { FParity = Value; }
    virtual void SetReadIntervalTimeout(uint32_t Value);
    virtual void SetReadTotalTimeoutConstant(uint32_t Value);
    virtual void SetReadTotalTimeoutMultiplier(uint32_t Value);
    virtual void SetStopBits(uint8_t Value) { FStopBits = Value; }
    virtual void SetWriteTotalTimeoutConstant(uint32_t Value);
    virtual void SetWriteTotalTimeoutMultiplier(uint32_t Value);

    void Open() override;
    void Close() override;
    int Read(void* Buffer, int Count) override;
    int Write(const void* Buffer, int Count) override;
    // Bytes in the receive queue; does not check Connected.
    int InputCount() override;
    bool WaitForInput(int Milliseconds) override;

    // The open descriptor, -1 when closed (a failed Open may leave it open until Close).
    int Handle() const { return FHandle; }

protected:
    // The exclusive mode's calls (TIOCEXCL, TIOCNXCL) and the test for a real port, which tests
    // replace to see which calls come, in which order, on which kind of device.
    virtual int PortIoctl(int Handle, unsigned long Request);
    virtual bool IsRealPort(const std::string& DevicePath);

private:
    // Closes the descriptor; unlike Close it leaves an Abort in force.
    void ReleaseHandle();
    void ApplyLineSettings();
    void ApplyTimeouts();
    // Sets one of the five time-outs as SetTimeouts sets them all.
    void SetTimeout(uint32_t TCommTimeouts::*Field, uint32_t Value);
    [[noreturn]] void RaiseNotConnected() const override;
    [[noreturn]] void RaiseBusy(const std::string& DevicePath);
    void CheckConnected() const;
    int ReadAvailable(char* Buffer, int Count);
    short PollPort(short Events, int Milliseconds);

    int FHandle = -1;
    bool FRS485 = false;
    TRS485Mode FRS485Mode; // restores the driver's settings when the port closes
    bool FExclusive = false; // TIOCEXCL is set on FHandle
    std::string FPortName;
    uint32_t FBaudRate = 57600;
    uint8_t FByteSize = 8;
    uint8_t FParity = 0;
    uint8_t FStopBits = 0;
    TCommTimeouts FTimeouts;
};
