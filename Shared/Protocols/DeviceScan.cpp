/*
 * Turns typed lists into a scan plan's addresses and speeds, and runs the plan as nested loops of
 * speed, framing and address. A probe is a single read under a temporary reply deadline; silence
 * or a garbled reply just means no device there. A device that answers is asked for its user data
 * under a longer deadline before it is listed and reported. Errors of the line itself are not
 * caught and end the scan.
 */
#include "Shared/Protocols/DeviceScan.h"

#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/SysUtils.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>

namespace {

// Splits on ","; each part through `item`, which returns false for a part it cannot read.
template <class T>
bool ParseList(const std::string& text, std::vector<T>& out,
               const std::function<bool(const std::string&, std::vector<T>&)>& item) {
    std::stringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ','))
        if (!item(part, out))
            return false;
    // getline yields no empty part after a final comma, so "1," would pass as "1" without this
    // test. An empty part in the middle, as in "1,,2", reaches `item` and is refused there.
    return !out.empty() && text.back() != ',';
}

bool ReadNumber(const std::string& text, long low, long high, long& value) {
    // Digits only, so signs and spaces are refused, and at most nine of them, so that the value
    // fits a 32-bit long.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 9)
        return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

// A device without user data is still listed; a line that fails (the device's own errors and the
// system's, a hang-up or a reset) is the scan's error.
void ReadUserData(TIODevice& line, TFoundDevice& found) {
    try {
        ModbusReadBlock(line, found.UserData.data(), static_cast<uint8_t>(found.Address), 32, 16, 3,
                        found.Framing);
        found.HasUserData = true;
    } catch (const EIODeviceException&) {
        // Rethrown here, before the general handler below can take a failed line for a device
        // without user data.
        throw;
    } catch (const EOSError&) {
        throw;
    } catch (const std::exception&) {
    }
}

} // namespace

std::vector<int> ParseAddressList(const std::string& text) {
    std::vector<int> addresses;
    const bool ok = ParseList<int>(text, addresses, [](const std::string& part, auto& out) {
        // "250-252" gives 250, 251 and 252. "5-" fails on its empty second half, "1-2-3" because
        // "2-3" is not a number, and "9-3" because it runs backwards. Repeated addresses are kept
        // and probed again.
        const size_t dash = part.find('-');
        long first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!ReadNumber(part, 1, 255, first))
                return false;
            last = first;
        } else if (!ReadNumber(part.substr(0, dash), 1, 255, first) ||
                   !ReadNumber(part.substr(dash + 1), 1, 255, last) || last < first) {
            return false;
        }
        for (long a = first; a <= last; ++a)
            out.push_back(static_cast<int>(a));
        return true;
    });
    if (!ok)
        throw Exception(Format("Неверный список адресов: %s. Допустимы адреса 1..255, через "
                               "запятую или диапазоном 1-10",
                               text.c_str()));
    return addresses;
}

std::vector<int> ParseBaudList(const std::string& text) {
    std::vector<int> rates;
    const bool ok = ParseList<int>(text, rates, [](const std::string& part, auto& out) {
        long rate = 0;
        if (!ReadNumber(part, 1, 10000000, rate))
            return false;
        out.push_back(static_cast<int>(rate));
        return true;
    });
    if (!ok)
        throw Exception(Format("Неверный список скоростей: %s", text.c_str()));
    return rates;
}

bool ProbeDevice(TIODevice& line, int address, TModbusFraming framing, int timeout,
                 TFoundDevice& found) {
    // Shortens the reply deadline of this thread until the function returns.
    TModbusReplyDeadline deadline(timeout);
    uint8_t registers[4] = {};
    const TModbusAnswer answer =
        ModbusReadOnce(line, registers, static_cast<uint8_t>(address), 0, 2, 4, framing);
    // `found` is written only when there was an answer.
    if (answer == maNone)
        return false;
    found = TFoundDevice{};
    found.Address = address;
    found.Framing = framing;
    // Register 1's low byte is record byte 3: the modification in its upper four bits.
    found.Modification = answer == maData ? registers[3] >> 4 : -1;
    return true;
}

int ProbeTimeoutFor(int baudRate, TModbusFraming framing, int answerDelay) {
    // The probe asks for two input registers: 6 payload bytes out, 7 back.
    const auto frame = [&](int payload) { return framing.Ascii() ? 2 * payload + 5 : payload + 2; };
    int wire = 0;
    if (baudRate > 0 && framing.Mode != mmTCP) {
        const long long bits = 11LL * (frame(6) + frame(7));
        // RTU at 9600: 8 + 9 characters are 187 bits, 19.48 ms, rounded up to 20. With an answer
        // delay of 255 and the margin of 20 the time-out is 295 ms.
        wire = static_cast<int>((bits * 1000 + baudRate - 1) / baudRate);
    }
    return wire + answerDelay + ProbeMargin;
}

std::vector<TFoundDevice> ScanDevices(const TScanPlan& plan, const TLineOpener& open,
                                      const TScanProgress& progress) {
    std::vector<TFoundDevice> devices;
    const int total =
        static_cast<int>(plan.BaudRates.size() * plan.Framings.size() * plan.Addresses.size());
    int done = 0;
    for (int baud : plan.BaudRates) {
        // The pointer lives for one turn of the loop, so the scan lets go of the line before it
        // opens the next speed.
        std::shared_ptr<TIODevice> line = open(baud);
        for (TModbusFraming framing : plan.Framings)
            for (int address : plan.Addresses) {
                TFoundDevice found;
                const int timeout = plan.ProbeTimeout > 0
                                        ? plan.ProbeTimeout
                                        : ProbeTimeoutFor(baud, framing, plan.AnswerDelay);
                const bool answered = ProbeDevice(*line, address, framing, timeout, found);
                if (answered) {
                    found.BaudRate = baud;
                    // The user data reply is 35 payload bytes against the probe's 7, so it gets at
                    // least 500 ms. The probe's own deadline has already been restored by now.
                    TModbusReplyDeadline deadline(std::max(timeout, 500));
                    ReadUserData(*line, found);
                    devices.push_back(found);
                }
                ++done;
                // The pointer leads into `devices`, and a later push_back may move the elements,
                // so the callback must not keep it.
                if (progress && !progress(done, total, answered ? &devices.back() : nullptr))
                    return devices;
            }
    }
    return devices;
}
