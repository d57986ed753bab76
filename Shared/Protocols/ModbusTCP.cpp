#include "Shared/Protocols/ModbusTCP.h"

#include "Shared/Protocols/Modbus.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

std::atomic<uint16_t> NextTransaction{1};

// The request whose reply this thread awaits: the send and the receive of one exchange run on
// the thread that uses the device.
struct TAwaited {
    uint16_t Transaction = 0;
    uint8_t Unit = 0;
};
thread_local TAwaited Awaited;

uint16_t Word(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Where the frames of the collected stream stand: the start of the frame under way, and the
// awaited frame's start once it is whole.
struct TStream {
    int Start = 0;
    int Found = -1;
    bool Broken = false;

    // Steps over every whole frame that is not the awaited one; true once the awaited frame is
    // whole or the stream cannot go on.
    bool Scan(const uint8_t* bytes, int count) {
        while (Found < 0 && !Broken && count - Start >= MBAPPrefixSize) {
            const uint8_t* frame = bytes + Start;
            const int length = Word(frame + 4);
            if (length < 2 || length > MBAPMaxLength) {
                Broken = true;
                break;
            }
            if (count - Start < MBAPPrefixSize + length)
                break;
            if (Word(frame) == Awaited.Transaction && Word(frame + 2) == 0 &&
                frame[MBAPPrefixSize] == Awaited.Unit)
                Found = Start;
            else
                Start += MBAPPrefixSize + length;
        }
        return Found >= 0 || Broken;
    }
};

} // namespace

std::vector<uint8_t> MBAPFrame(const uint8_t* Payload, int Length) {
    Awaited.Transaction = NextTransaction++;
    Awaited.Unit = Length > 0 ? Payload[0] : 0;
    // Sized once and filled in place: no insert that could reallocate.
    std::vector<uint8_t> frame(static_cast<size_t>(MBAPPrefixSize + std::max(Length, 0)));
    frame[0] = static_cast<uint8_t>(Awaited.Transaction >> 8);
    frame[1] = static_cast<uint8_t>(Awaited.Transaction & 0xFF);
    frame[4] = static_cast<uint8_t>(Length >> 8);
    frame[5] = static_cast<uint8_t>(Length & 0xFF);
    if (Length > 0)
        std::copy_n(Payload, Length, frame.begin() + MBAPPrefixSize);
    return frame;
}

int MBAPReceive(TIODevice& Device, uint8_t* Data, int Expected) {
    // Room for the awaited frame behind a few dropped ones.
    std::vector<uint8_t> bytes(ModbusMaxFrame);
    TStream stream;
    const int count =
        ModbusCollect(Device, bytes.data(), static_cast<int>(bytes.size()), ModbusPollInterval,
                      [&stream](const uint8_t* b, int n) { return stream.Scan(b, n); });
    const uint8_t* frame = bytes.data() + (stream.Found >= 0 ? stream.Found : stream.Start);
    const int arrived = count - static_cast<int>(frame - bytes.data()) - MBAPPrefixSize;
    if (arrived <= 0 || Word(frame) != Awaited.Transaction)
        return 0;
    // A frame cut short answers a length that is not the expected one: the length field
    // where it says another, else the bytes that came.
    int payload = Word(frame + 4);
    if (stream.Found < 0 && payload == Expected)
        payload = arrived;
    std::memcpy(Data, frame + MBAPPrefixSize, std::min({payload, arrived, Expected}));
    return payload;
}
