// Reply handling of the protocols: Modbus RTU and ASCII, FT1.2 and the block loader, against a
// device that answers each request with the next reply of the input, on a clock that moves only
// while the protocol waits for input. No threads, no sleeping.
//
// Input: operation, flags, two parameter bytes, then replies, each a length byte and its bytes.
#include "FuzzSupport.h"
#include "Shared/Protocols/FT12.h"
#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/MegaLoader.h"
#include "Shared/Units/SysUtils.h"
#include "io/IODevice.h"

#include <chrono>
#include <deque>
#include <vector>

namespace {

std::chrono::steady_clock::duration FakeTime{0};

class TScriptDevice : public TIODevice {
public:
    void Open() override { FConnected = true; }
    int Read(void* buffer, int count) override {
        int n = 0;
        while (n < count && !Input.empty()) {
            static_cast<uint8_t*>(buffer)[n++] = Input.front();
            Input.pop_front();
        }
        return n;
    }
    int Write(const void*, int count) override {
        if (!Replies.empty()) {
            Input.insert(Input.end(), Replies.front().begin(), Replies.front().end());
            Replies.pop_front();
        }
        return count;
    }
    int InputCount() override { return static_cast<int>(Input.size()); }
    bool WaitForInput(int milliseconds) override {
        if (!Input.empty())
            return true;
        FakeTime += std::chrono::milliseconds(milliseconds);
        return false;
    }
    void Script(const uint8_t* data, size_t size) {
        Input.clear();
        Replies.clear();
        for (size_t i = 0; i < size;) {
            size_t n = std::min<size_t>(data[i], size - i - 1);
            Replies.emplace_back(data + i + 1, data + i + 1 + n);
            i += n + 1;
        }
        FConnected = true;
    }

    std::deque<uint8_t> Input;
    std::deque<std::vector<uint8_t>> Replies;
};

} // namespace

// The protocols' deadlines read the steady clock; this one stands still between waits.
std::chrono::steady_clock::time_point std::chrono::steady_clock::now() noexcept {
    return time_point(FakeTime);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return -1;
    // One device for the whole run: it holds the traffic log, which it never writes.
    static TScriptDevice* device = [] {
        auto* d = new TScriptDevice;
        d->Open();
        return d;
    }();
    const uint8_t operation = data[0], flags = data[1], p = data[2], q = data[3];
    const bool ascii = flags & 1;
    const uint8_t address = flags & 2 ? 250 : 1;
    device->Script(data + 4, size - 4);
    std::vector<uint8_t> buffer(512), bytes;
    try {
        switch (operation % 11) {
        case 0:
            ModbusReadBlock(*device, buffer.data(), address, p, q % 125 + 1, flags & 4 ? 4 : 3,
                            ascii);
            break;
        case 1:
            ModbusWriteBlock(*device, buffer.data(), address, p, q % 96 + 1, ascii);
            break;
        case 2:
            ModbusDiagnostic(*device, address, 8, p, q, ascii);
            break;
        case 3:
            FT12Request(*device, address, p, q, flags, buffer.data());
            break;
        case 4:
            LoaderReadRecord(*device, bytes, p, q % 255 + 1, true, address, 255, flags & 8, ascii);
            break;
        case 5:
            LoaderWriteRecord(*device, buffer.data(), p, q % 255 + 1, true, address, 255, flags & 8,
                              ascii);
            break;
        case 6:
            LoaderReadRegisters(*device, bytes, p, q % 200 + 1, address, 256);
            break;
        case 7:
            LoaderWriteRegisters(*device, buffer.data(), p, q % 192 + 1, address, 256);
            break;
        case 8:
            LoaderReadParams(*device, bytes, p, q % 200 + 1, address, 20, flags & 4, flags & 8,
                             ascii);
            break;
        case 9:
            LoaderWriteParams(*device, buffer.data(), p, q % 200 + 1, address, 20, flags & 4,
                              flags & 8, ascii);
            break;
        case 10: {
            bool checkError = false;
            ModbusReceiveFrame(*device, buffer.data(), checkError, q % 250 + 1, ascii);
            break;
        }
        }
    } catch (const EAssertionFailed& e) {
        Finding(e.what()); // the calls above keep every precondition
    } catch (const Exception&) {
        // refused with its message
    }
    return 0;
}
