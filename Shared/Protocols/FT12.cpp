/*
 * Performs one request and reply exchange with a fixed-length frame, on top of the draining and
 * collecting routines of the Modbus code. A failed attempt is repeated from the drain onwards, and
 * the final error text describes the last attempt only.
 */
#include "Shared/Protocols/FT12.h"

#include "Shared/Protocols/Modbus.h"
#include "io/LineCounters.h"

#include <cstring>

namespace {

constexpr int ReplyLength = 10;

// The sum wraps at 256.
uint8_t Sum(const uint8_t* data, int length) {
    uint8_t sum = 0;
    for (int i = 0; i < length; ++i)
        sum += data[i];
    return sum;
}

} // namespace

void FT12Request(TIODevice& Device, uint8_t Address, uint8_t Code, uint16_t Argument,
                 uint8_t ExtraByte, uint8_t* Reply) {
    uint8_t request[8] = {0x10,
                          Address,
                          Code,
                          static_cast<uint8_t>(Argument & 0xFF),
                          static_cast<uint8_t>(Argument >> 8),
                          ExtraByte,
                          0,
                          0x16};
    // Covers the five bytes between the start byte and the sum: 01 02 04 03 00 gives 0A.
    request[6] = Sum(request + 1, 5);
    // ModbusCollectReply compares what arrives with this copy to skip an echo. The request has 8
    // bytes and the reply 10, so a full copy cannot be mistaken for a reply.
    const std::vector<uint8_t> frame(request, request + sizeof request);
    uint8_t reply[ReplyLength];
    int count = 0;
    for (int attempt = 0; attempt < ModbusAttempts; ++attempt) {
        // What waits before a request is stale: a late or repeated reply to an earlier one.
        ModbusDiscardInput(Device, attempt > 0 ? ModbusPollInterval : 0);
        Device.Write(request, sizeof request);
        TLineCounters* counters = Device.Counters();
        if (counters)
            counters->Request();
        // Leaves after one send, with Reply untouched and no time-out counted.
        if (Address == FT12NoReplyAddress)
            return;
        count = ModbusCollectReply(Device, frame, reply, ReplyLength, ModbusPollInterval, false);
        const bool good = count == ReplyLength && Sum(reply + 1, 7) == reply[8];
        if (counters) {
            // A reply cut short is one that did not come whole before the deadline.
            if (good)
                counters->Reply(false);
            else if (count == ReplyLength)
                counters->CheckError();
            else
                counters->Timeout();
        }
        if (good) {
            std::memcpy(Reply, reply + 1, 8);
            return;
        }
    }
    // A full-length reply that gets past the next two tests can only have failed its sum.
    if (count == 0)
        throw Exception("Нет ответа от устройства на запрос FT1.2");
    if (count != ReplyLength)
        throw Exception("Получен ответ неверного размера на запрос FT1.2");
    throw Exception("Ошибка CRC в ответе на запрос FT1.2");
}
