#pragma once

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

// Errors of the device kinds; operating-system failures are EOSError instead.
class EIODeviceException : public Exception {
public:
    using Exception::Exception;
};

class EIOSerialException : public EIODeviceException {
public:
    using EIODeviceException::EIODeviceException;
};

class EIOSocketException : public EIODeviceException {
public:
    using EIODeviceException::EIODeviceException;
};

class EIOSocketTCPException : public EIOSocketException {
public:
    using EIOSocketException::EIOSocketException;
};

// Whether an error that a device's Open, Read, Write or WaitForInput raised means the line itself
// failed (the device's own errors and the system's: a hang-up, an adapter pulled out, a
// connection closed or reset, a port that cannot be opened), not the device on it. A polling loop
// closes such a device and opens it again on its next cycle, so that polling resumes by itself
// when the line comes back.
bool LineLost(const std::exception& Error);

// The byte channel to one field device. Every protocol reads and writes through it.
//
// Each device object writes the traffic log "io_debug.txt" in the current directory, or in
// $XDG_STATE_HOME/tavr (~/.local/state/tavr) when it cannot be created there or an installed
// program runs in the home folder (CurrentFolderTakesUserFiles): it deletes the file,
// creates it anew and holds it exclusively while it lives, so a second device created meanwhile (in
// this process or another) runs without a log. A log that cannot be created or written never stops
// the device. When the file passes its rotation size (16 MiB) it is renamed "io_debug.1.txt",
// replacing an older one, and a new file is started, so the log keeps the latest traffic.
//
// One " in:" line holds what one wait for input brought: the bytes received are gathered until
// the device writes, a wait for input ends with nothing, the protocol has taken a whole reply
// (EndInputLine), the device closes or is destroyed, or 1024 bytes have gathered; the line
// carries the time its first byte came. Every line is in the file (one write to the system,
// which keeps it also when the process is killed) before the call that ends it returns; a
// pending " in:" line and the "out:" line that ends it go in one write.
//
// Contract kept by every kind: Read and Write on a device that is not Connected raise the kind's
// exception "Соединение не установлено"; Read never waits longer than the kind's own read wait
// (none for serial lines) and may return 0; Write hands every byte to the system; a failed
// system call raises EOSError and leaves Connected as it was (a failed Open leaves it false, and
// Close releases what a failed Open left behind).
class TLineCounters;

class TIODevice {
public:
    TIODevice();
    // Kinds close themselves in their own destructors (a base destructor cannot reach the
    // kind's Close); this one only clears Connected and closes the log.
    virtual ~TIODevice();

    TIODevice(const TIODevice&) = delete;
    TIODevice& operator=(const TIODevice&) = delete;

    // Kinds read up to Count bytes, pass what arrived to this base Read, which adds them to the
    // pending " in:" log line, and return the number received. The base's result means nothing.
    virtual int Read(void* Buffer, int Count);
    // Kinds write the bytes, pass them to this base Write, which writes the pending " in:" line
    // and then one "out:" log line (also for 0 bytes), and return the number written. The base's
    // result means nothing.
    virtual int Write(const void* Buffer, int Count);
    // Writes the pending " in:" line. Kinds call it when a wait for input ends with nothing, the
    // protocols when they have taken a whole reply, so that the reply's line is in the file as
    // the exchange ends, not only when the next request goes out.
    void EndInputLine();
    // A device has no position: Seek, Position and Size are all 0.
    virtual int64_t Seek(int64_t Offset, int Origin);
    int64_t Position() { return Seek(0, 1); }
    int64_t Size() { return 0; }

    // Records errno in LastError and raises EOSError for it.
    [[noreturn]] virtual void RaiseLastError();
    virtual void Open() = 0;
    // Kinds release their handle first, then call this, which clears Connected and forgets an
    // earlier Abort.
    virtual void Close();
    // How many received bytes can be read without waiting (the socket kinds answer a token).
    virtual int InputCount() = 0;
    // Waits until Read has something to return at once (input has arrived, or the line is in a
    // state in which Read fails at once: hang-up, not connected) or Milliseconds have passed;
    // true in the first case. After Abort it raises the closed error instead. Protocols call it
    // between reads in place of a blind sleep. This base checks InputCount every millisecond;
    // kinds with a descriptor poll on it.
    virtual bool WaitForInput(int Milliseconds);

    // Breaks off the device's use from any thread, also while another thread waits in
    // WaitForInput, Read or Write: a pending wait returns at once, and from then on Read, Write
    // and WaitForInput fail as on a closed device (the kind's "Соединение не установлено"
    // exception) and Connected() is false. The Abort holds until Close(): an Open after it,
    // also one that the Abort came before, raises the closed error at once instead of waiting
    // for a port or a connect. The port or socket descriptor itself is released only by that
    // Close() or the destructor, called by the thread that uses the device, so its number is
    // never reused under another thread's poll. The owner's Close() re-arms the device: the next
    // Open connects afresh.
    void Abort();

    bool Connected() const { return FConnected; }

    // A half-duplex line hands back every byte that the master sends (the local echo of an RS-485
    // adapter). SetEcho is the device's setting; the protocols note an echo they have found,
    // which holds until Close. Echoes answers whether either says the line echoes.
    void SetEcho(bool Value) { FEcho = Value; }
    bool Echo() const { return FEcho; }
    void NoteEcho() { FEchoSeen = true; }
    bool Echoes() const { return FEcho || FEchoSeen; }
    uint32_t LastError() const { return FLastError; }

    // Where the Modbus master counts the exchanges on this device (none unless set). Set and
    // cleared only while no other thread uses the device.
    void SetCounters(TLineCounters* Value) { FCounters = Value; }
    TLineCounters* Counters() const { return FCounters; }

    // The size past which the traffic log is renamed and started anew (16 MiB unless set), so
    // that a device that never stops sending cannot fill the disk.
    void SetTrafficLogRotation(int64_t Bytes) { FLogRotation = Bytes; }

protected:
    // Raises the kind's exception for a device that is not connected.
    [[noreturn]] virtual void RaiseNotConnected() const;
    // Kinds call this as the last step of a successful Open. An Abort that came while Open ran
    // wins: the device stays closed and the kind's closed error is raised.
    void SetConnected();
    bool Aborted() const { return FAborted; }
    // The descriptor that Abort makes readable; kinds poll it beside their port or socket and
    // treat it as the end of the wait (-1 when the system gave none: Abort then only sets the
    // flag, which every wait also checks).
    int WakeHandle() const { return FWake; }

    std::atomic<bool> FConnected = false;
    uint32_t FLastError = 0;

private:
    TLineCounters* FCounters = nullptr;
    void Rearm();
    // The moment a log line stands for.
    struct TLogTime {
        int64_t Second = 0; // since 1970, UTC
        int Millisecond = 0;
    };
    static TLogTime LogNow();
    void StartTrafficLog();
    // Adds the pending " in:" line to the lines not yet written.
    void TakeInputLine();
    void AppendLogLine(const char* Direction, TLogTime Time, const void* Buffer, int Count);
    // The time of day of a log line in the user's long time format.
    const std::string& LogTimeText(TLogTime Time);
    void WriteLogLines();
    void RotateTrafficLog();

    std::atomic<bool> FAborted = false;
    bool FEcho = false;
    bool FEchoSeen = false;
    int FWake = -1;       // eventfd, lives as long as the device
    int FTrafficLog = -1; // descriptor of "io_debug.txt"; -1 when there is no log
    std::string FLogPath;
    int64_t FLogSize = 0;
    int64_t FLogRotation = int64_t(16) << 20;
    std::string FLogLines;     // formatted, not yet written
    std::string FPendingInput; // received bytes of the " in:" line not yet written
    TLogTime FPendingTime{};
    // The time text changes once a second: it is made anew (a local-time conversion and the
    // general formatter) only for a new second or another format.
    int64_t FTimeTextSecond = INT64_MIN;
    std::string FTimeTextFormat;
    std::string FTimeText;
};
