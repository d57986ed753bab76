#pragma once

// Finding the transducers on a line: each address at each speed and framing is asked once for
// its state and modification registers, with a short time-out, one probe at a time.

#include "Shared/Protocols/Modbus.h"
#include "io/IODevice.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The longest a transducer may wait before it answers: its answer delay is one byte of
// milliseconds in its parameter area.
constexpr int MaxAnswerDelay = 255;
// What a derived probe time-out allows beside the wire and the answer delay: the host's own
// latency (a USB adapter's, the scheduler's).
constexpr int ProbeMargin = 20;

struct TScanPlan {
    std::vector<int> BaudRates{57600}; // serial lines; a TCP line has one pass at speed 0
    std::vector<int> Addresses;        // in the order asked
    std::vector<TModbusFraming> Framings{mmRTU};
    int ProbeTimeout = 0; // ms a probe waits for its reply; 0: ProbeTimeoutFor the line
    // The answer delay a derived time-out allows for; unknown during a search, so the longest.
    int AnswerDelay = MaxAnswerDelay;
};

// A probe's time-out as the line allows it: the wire time at that speed of the request and of
// its longest reply (11 bits a character, parity and stop bit included, rounded up to whole
// milliseconds; none over TCP, speed 0), the answer delay and ProbeMargin.
int ProbeTimeoutFor(int baudRate, TModbusFraming framing, int answerDelay);

struct TFoundDevice {
    int Address = 0;
    int BaudRate = 0;
    TModbusFraming Framing;
    int Modification = -1; // -1 when the device answered with an exception
    bool HasUserData = false;
    std::array<uint8_t, 32> UserData{};
};

// Opens the line at a speed (0 for TCP) for one pass; the scan lets it go after the pass. Shared,
// so that whoever may break the pass off keeps the line alive while it does.
using TLineOpener = std::function<std::shared_ptr<TIODevice>(int baudRate)>;

// After each probe: the probes done and planned, and the device found by this one (or null).
// Returning false ends the scan after this probe.
using TScanProgress = std::function<bool(int done, int total, const TFoundDevice* found)>;

// "1-247", "5", "1,5,250-252": addresses 1 to 255 in the order written; raises
// "Неверный список адресов: %s. Допустимы адреса 1..255, через запятую или диапазоном 1-10"
// otherwise.
std::vector<int> ParseAddressList(const std::string& text);
// "9600,19200": positive speeds; raises "Неверный список скоростей: %s" otherwise.
std::vector<int> ParseBaudList(const std::string& text);

// One probe of an open line: function 4, input registers 0 and 1. True with the device filled
// in when a whole reply from that address arrived (an exception reply too).
bool ProbeDevice(TIODevice& line, int address, TModbusFraming framing, int timeout,
                 TFoundDevice& found);

// Every planned probe, in order of speed, framing and address; the devices found, with their
// user data (holding registers 32 to 47) where they give it. A line that fails to open raises.
std::vector<TFoundDevice> ScanDevices(const TScanPlan& plan, const TLineOpener& open,
                                      const TScanProgress& progress = nullptr);
