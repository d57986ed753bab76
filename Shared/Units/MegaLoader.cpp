/*
 * Moves blocks of bytes to and from a device over Modbus, as file records or as registers, and
 * splits a whole parameter area into such blocks. Each block operation builds its request once,
 * then repeats draining the input, sending and checking the reply for up to ModbusAttempts
 * attempts. A valid reply ends the loop, an exception reply from the device throws at once, and
 * other failures are judged after the loop from the last attempt's state. The parameter functions
 * call the block operations in ascending order and let their exceptions end the transfer.
 */
#include "Shared/Units/MegaLoader.h"

#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/Shared.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint16_t AbsoluteFile = 0x8000;
constexpr uint8_t ReferenceType = 6;

// Registers needed for length bytes, rounded up: 5 bytes take 3 registers.
int Words(int length) {
    return (length + 1) / 2;
}

void CheckRecordPreconditions(int address, int length, bool absolute, int recordSize) {
    SUITE_ASSERT(length >= 1 && length <= 255 && length <= recordSize);
    // Without absolute addressing a file number stands for one record, so both the address and the
    // length must be whole multiples of recordSize. Absolute addressing lifts this, which lets a
    // parameter area end with a short block.
    SUITE_ASSERT(absolute ||
                 (recordSize > 0 && length % recordSize == 0 && address % recordSize == 0));
}

// The first ten bytes of a record request; a write appends its data.
std::vector<uint8_t> RecordRequest(uint8_t function, int address, int length, bool absolute,
                                   uint8_t deviceAddress, int recordSize, bool useDeviceAddress) {
    // An absolute request puts the byte address into the record field. Otherwise the record field
    // is 0 and the file number selects the record: address 64 with recordSize 32 gives file 2.
    // Both fields are 16 bits wide, so higher address bits are lost.
    uint16_t file = absolute ? AbsoluteFile : static_cast<uint16_t>(address / recordSize);
    uint16_t record = absolute ? static_cast<uint16_t>(address) : 0;
    return {useDeviceAddress ? deviceAddress : uint8_t(1),
            function,
            static_cast<uint8_t>((recordSize + 9) % 256),
            ReferenceType,
            static_cast<uint8_t>(file >> 8),
            static_cast<uint8_t>(file & 0xFF),
            static_cast<uint8_t>(record >> 8),
            static_cast<uint8_t>(record & 0xFF),
            0,
            static_cast<uint8_t>(Words(length))};
}

// Drops whatever waits before a request, such as a late reply to an earlier one; before a
// repeated request it also waits for the rest of the failed attempt's reply.
void DrainInput(TIODevice& device, int attempt) {
    ModbusDiscardInput(device, attempt > 0 ? ModbusPollInterval : 0);
}

// A device answers with its own address also where the request carried 1.
std::string RecordMismatch(const std::vector<uint8_t>& reply, const std::vector<uint8_t>& request,
                           uint8_t deviceAddress, const std::string& what) {
    // If the reply carries neither the device's own address nor the requested one, the comparison
    // is made against the request's address.
    uint8_t address = reply[0] == deviceAddress ? deviceAddress : request[0];
    return ModbusMismatchText(reply.data(), address, request[1], what);
}

std::string BlockText(const char* operation, int address, int length) {
    return Format("%s (адрес %d, длина %d)", operation, address, length);
}

std::string ExceptionMessage(const char* operation, int code) {
    return Format("Ошибка %d при %s MODBUS%s", code, operation, LoaderErrorText(code).c_str());
}

// count includes the two check bytes, which arrive high byte first in the order ModbusCRC returns
// them. It must be at least 2, or the indexes fall before the frame; callers test for 3 or more.
bool GoodCRC(const std::vector<uint8_t>& frame, int count) {
    uint16_t crc = ModbusCRC(count - 2, frame.data());
    return frame[count - 2] == (crc >> 8) && frame[count - 1] == (crc & 0xFF);
}

} // namespace

std::string LoaderErrorText(int Code) {
    switch (Code) {
    case 1:
        return ": неверная функция";
    case 2:
        return ": неверный адрес данных";
    case 3:
        return ": неверное значение";
    case 4:
        return ": сбой устройства";
    case 6:
        return ": устройство занято";
    case 8:
        return ": ключи активированы, включите игнорирование ключей";
    case 9:
        return ": ошибка при записи ячейки памяти, повторите запись";
    default:
        return "";
    }
}

int LoaderReadRecord(TIODevice& Device, std::vector<uint8_t>& Data, int Address, int Length,
                     bool Absolute, uint8_t DeviceAddress, int RecordSize, bool UseDeviceAddress,
                     TModbusFraming Framing) {
    CheckRecordPreconditions(Address, Length, Absolute, RecordSize);
    // Cleared before anything can fail on the line, so an exception leaves the caller with an
    // empty buffer rather than old data.
    Data.clear();
    std::vector<uint8_t> request =
        RecordRequest(0x14, Address, Length, Absolute, DeviceAddress, RecordSize, UseDeviceAddress);
    // Five bytes precede the data, which comes in whole words: Length 7 gives 4 words and 13
    // bytes. Check bytes are not part of this count; their result comes back in checkError.
    int expected = 2 * Words(Length) + 5;
    std::vector<uint8_t> reply(expected);
    int received = 0;
    bool checkError = false;
    const std::string what = BlockText("при чтении блока", Address, Length);
    std::string mismatch;
    for (int attempt = 0; attempt < ModbusAttempts; ++attempt) {
        DrainInput(Device, attempt);
        const std::vector<uint8_t> frame =
            ModbusSendFrame(Device, request.data(), static_cast<int>(request.size()), Framing);
        received = ModbusReceiveReply(Device, frame, reply.data(), checkError, expected, Framing);
        // Silence is not retried, unlike in the register functions, which use up their attempts
        // first.
        if (received == 0)
            throw Exception("Нет ответа от устройства " + what);
        // The header is compared only when size and check are right; otherwise the text is emptied
        // so that an earlier attempt's mismatch cannot survive into the final tests.
        mismatch = received == expected && !checkError
                       ? RecordMismatch(reply, request, DeviceAddress, what)
                       : "";
        if (received == expected && !checkError && mismatch.empty())
            break;
        // An exception reply is the address, the function with its top bit set (0x14 becomes 0x94)
        // and the code. The device has answered and refused, so repeating the request is
        // pointless.
        if (received == 3 && reply[0] == DeviceAddress && reply[1] == 0x94)
            throw Exception(ExceptionMessage("чтении", reply[2]));
    }
    // These tests describe the last attempt, and a successful one passes all three. Size comes
    // first because the other two results mean little for a reply of the wrong length.
    if (received != expected)
        throw Exception("Получен ответ неверного размера " + what);
    if (checkError)
        throw Exception("Ошибка CRC " + what);
    if (!mismatch.empty())
        throw Exception(mismatch);
    // Skips the five leading bytes and, for an odd Length, leaves out the pad byte at the end.
    Data.assign(reply.begin() + 5, reply.begin() + 5 + Length);
    return Length;
}

int LoaderWriteRecord(TIODevice& Device, const uint8_t* Data, int Address, int Length,
                      bool Absolute, uint8_t DeviceAddress, int RecordSize, bool UseDeviceAddress,
                      TModbusFraming Framing) {
    CheckRecordPreconditions(Address, Length, Absolute, RecordSize);
    std::vector<uint8_t> request =
        RecordRequest(0x15, Address, Length, Absolute, DeviceAddress, RecordSize, UseDeviceAddress);
    // Ten request bytes plus the data in whole words: Length 5 gives 16. The expected reply has
    // the same length because it repeats the request.
    int frameLength = 2 * Words(Length) + 10;
    request.resize(frameLength, 0); // the pad byte of an odd length stays 0
    std::memcpy(request.data() + 10, Data, Length);
    std::vector<uint8_t> reply(frameLength);
    int received = 0;
    bool checkError = false;
    const std::string what = BlockText("при записи блока", Address, Length);
    std::string mismatch;
    for (int attempt = 0; attempt < ModbusAttempts; ++attempt) {
        DrainInput(Device, attempt);
        const std::vector<uint8_t> frame =
            ModbusSendFrame(Device, request.data(), frameLength, Framing);
        received = ModbusReceiveReply(Device, frame, reply.data(), checkError, frameLength, Framing);
        if (received == 0)
            throw Exception("Нет ответа от устройства " + what);
        // The echo decides; a wrong check shows as a differing byte or passes with equal ones.
        if (received == frameLength && reply == request)
            return received;
        // 0x95 is function 0x15 with the top bit set. This test follows the echo test, so a full
        // echo is accepted before any error is considered.
        if (received == 3 && reply[0] == DeviceAddress && reply[1] == 0x95)
            throw Exception(ExceptionMessage("записи", reply[2]));
        mismatch = received == frameLength && !checkError
                       ? RecordMismatch(reply, request, DeviceAddress, what)
                       : "";
    }
    if (received != frameLength)
        throw Exception("Получен ответ неверного размера " + what);
    if (!mismatch.empty())
        throw Exception(mismatch);
    // What remains is a reply of the right length without a mismatch text: its check failed or its
    // bytes differed from the request.
    throw Exception("Неверный ответ " + what);
}

int LoaderReadRegisters(TIODevice& Device, std::vector<uint8_t>& Data, int Address, int Length,
                        uint8_t DeviceAddress, int BufferSize) {
    // The register count goes out in a single byte with a fixed 0 above it, hence the limit of 255
    // words.
    SUITE_ASSERT(Length >= 1 && Length <= BufferSize && Words(Length) <= 255);
    int words = Words(Length);
    uint8_t request[6] = {DeviceAddress,
                          3,
                          static_cast<uint8_t>((Address >> 8) & 0xFF),
                          static_cast<uint8_t>(Address & 0xFF),
                          0,
                          static_cast<uint8_t>(words)};
    // Address, function and byte count, then the registers, then two check bytes: Length 5 gives 3
    // words and 11 bytes. Unlike in the record functions, the check bytes are part of the buffer
    // here.
    int expected = 2 * words + 5;
    Data.assign(expected, 0);
    int received = 0;
    bool crcError = false;
    const std::string what = BlockText("при чтении блока", Address, Length);
    std::string mismatch;
    for (int attempt = 0; attempt < ModbusAttempts; ++attempt) {
        DrainInput(Device, attempt);
        const std::vector<uint8_t> frame = ModbusSendFrame(Device, request, sizeof request, false);
        received =
            ModbusCollectReply(Device, frame, Data.data(), expected, ModbusPollInterval, false);
        // The check is computed here over however many bytes arrived, so a shorter exception reply
        // is verified in the same way as a full one. Fewer than 3 bytes cannot hold a check and
        // something before it.
        crcError = received >= 3 && !GoodCRC(Data, received);
        mismatch.clear();
        // Too few bytes, none included, or a failed check: nothing in the reply can be relied on,
        // so the next attempt starts.
        if (received < 3 || crcError)
            continue;
        if (received == expected) {
            mismatch = ModbusMismatchText(Data.data(), DeviceAddress, 3, what);
            if (mismatch.empty())
                return expected;
        }
        // An exception reply takes 5 bytes with its check. It cannot be confused with data,
        // because even one register makes expected 7.
        if (received == 5 && Data[0] == DeviceAddress && Data[1] == 0x83)
            throw Exception(ExceptionMessage("чтении", Data[2]));
    }
    if (received == 0)
        throw Exception(
            Format("Нет ответа от устройства при чтении блока (%d, %d)", Address, Length));
    if (received != expected)
        throw Exception("Получен ответ неверного размера " + what);
    if (!mismatch.empty())
        throw Exception(mismatch);
    // Only a reply of the expected length with a failed check gets this far; one with a good check
    // has either returned or left a mismatch text.
    throw Exception("Ошибка CRC " + what);
}

int LoaderWriteRegisters(TIODevice& Device, const uint8_t* Data, int Address, int Length,
                         uint8_t DeviceAddress, int BufferSize) {
    // Seven bytes precede the data and the sum must stay below 200, so one call writes at most 192
    // bytes.
    SUITE_ASSERT(Length >= 1 && Length <= BufferSize && Length + 7 < 200);
    std::vector<uint8_t> request{DeviceAddress,
                                 16,
                                 static_cast<uint8_t>((Address >> 8) & 0xFF),
                                 static_cast<uint8_t>(Address & 0xFF),
                                 0,
                                 static_cast<uint8_t>(Words(Length)),
                                 static_cast<uint8_t>(Length)};
    request.insert(request.end(), Data, Data + Length);
    constexpr int ReplyLength = 8;
    constexpr int WriteInterval = 100;
    std::vector<uint8_t> reply(ReplyLength);
    int received = 0;
    bool crcError = false, echoDiffered = false;
    const std::string what = BlockText("при записи блока параметров", Address, Length);
    std::string mismatch;
    for (int attempt = 0; attempt < ModbusAttempts; ++attempt) {
        DrainInput(Device, attempt);
        const std::vector<uint8_t> frame =
            ModbusSendFrame(Device, request.data(), static_cast<int>(request.size()), false);
        received =
            ModbusCollectReply(Device, frame, reply.data(), ReplyLength, WriteInterval, false);
        // Computed for any reply of 3 bytes or more, because both the 8-byte confirmation and the
        // 5-byte exception reply below depend on it.
        crcError = received >= 3 && !GoodCRC(reply, received);
        echoDiffered = false;
        mismatch.clear();
        if (received == ReplyLength) {
            // The confirmation repeats only the first six request bytes: device address, function,
            // start address and register count. Its last two bytes are its own check and have no
            // counterpart at that place in the request.
            echoDiffered = std::memcmp(reply.data(), request.data(), 6) != 0;
            if (!crcError)
                mismatch = ModbusMismatchText(reply.data(), DeviceAddress, 16, what);
            // The mismatch text is not consulted: six equal bytes already prove the address and
            // the function.
            if (!echoDiffered && !crcError)
                return ReplyLength;
        } else if (received == 5 && !crcError && reply[0] == DeviceAddress && reply[1] == 0x90) {
            // 0x90 is function 16 with the top bit set. The check must be good before the code is
            // believed; a damaged exception reply leads to another attempt instead.
            throw Exception(ExceptionMessage("записи", reply[2]));
        }
    }
    // From here the last attempt is judged from the coarsest fault to the finest: silence, wrong
    // size, failed check, wrong header.
    if (received == 0)
        throw Exception(
            Format("Нет ответа от устройства при записи блока параметров (адрес %d, длина %d)",
                   Address, Length));
    if (received != ReplyLength)
        throw Exception(Format(
            "Получен ответ неверного размера при записи блока параметров (адрес %d, длина %d)",
            Address, Length));
    if (crcError)
        throw Exception(
            Format("Ошибка CRC при записи блока параметров (адрес %d, длина %d)", Address, Length));
    if (!mismatch.empty())
        throw Exception(mismatch);
    // Left for a reply with the right size and a good check that drew no mismatch text but whose
    // first six bytes differ from the request.
    throw Exception(Format("Неверный ответ CRC при записи блока параметров (адрес %d, длина %d)",
                           Address, Length));
}

namespace {

// Calls `block(k, offset, length)` for the blocks of a parameter area: full blocks while more
// than one block remains, then the rest.
template <class F> void ForEachBlock(int size, int blockSize, F block) {
    int remaining = size, k = 0;
    // The comparison is strict, so the last block, full or short, is left to the call after the
    // loop. Size 100 in blocks of 40 gives offsets 0, 40 and 80 with lengths 40, 40 and 20; size
    // 80 gives two full blocks; size 0 gives no call. blockSize must be positive whenever size is.
    while (remaining > blockSize) {
        block(k, k * blockSize, blockSize);
        remaining -= blockSize;
        ++k;
    }
    if (remaining > 0)
        block(k, k * blockSize, remaining);
}

} // namespace

int LoaderReadParams(TIODevice& Device, std::vector<uint8_t>& Data, int Address, int Size,
                     uint8_t DeviceAddress, int BlockSize, bool UseRecords, bool UseDeviceAddress,
                     TModbusFraming Framing) {
    SUITE_ASSERT(Size >= 0 && Size <= 10 * BlockSize);
    // Sized before the transfer because each block is copied straight to its own offset.
    Data.assign(Size, 0);
    try {
        ForEachBlock(Size, BlockSize, [&](int k, int offset, int length) {
            std::vector<uint8_t> block;
            if (UseRecords) {
                // Records are addressed in bytes, so the step is a full BlockSize: with 64, block
                // 2 starts at Address + 128. BlockSize also serves as the record size, and the
                // absolute mode allows the last block to be shorter.
                LoaderReadRecord(Device, block, Address + k * BlockSize, length, true,
                                 DeviceAddress, BlockSize, UseDeviceAddress, Framing);
                std::memcpy(Data.data() + offset, block.data(), length);
            } else {
                // A register holds two bytes, so the address advances by half the block: with
                // BlockSize 64, block 2 starts at Address + 64.
                LoaderReadRegisters(Device, block, Address + k * (BlockSize / 2), length,
                                    DeviceAddress, BlockSize);
                // The register read returns the whole frame, so its three leading bytes are
                // skipped here; the record read has already removed its own. Copying length bytes
                // also leaves out the pad and check bytes.
                std::memcpy(Data.data() + offset, block.data() + 3, length);
            }
        });
    } catch (...) {
        // Blocks read before the failure are discarded, so a caller cannot take a partly filled
        // area for a complete one. The exception itself goes on unchanged.
        Data.clear();
        throw;
    }
    return Size;
}

int LoaderWriteParams(TIODevice& Device, const uint8_t* Data, int Address, int Size,
                      uint8_t DeviceAddress, int BlockSize, bool UseRecords, bool UseDeviceAddress,
                      TModbusFraming Framing) {
    int written = 0;
    {
        // The inner scope destroys the progress object before the final status is shown, and also
        // when a block throws.
        TProgressRun progress("Запись параметров", 0, crHourGlass);
        ForEachBlock(Size, BlockSize, [&](int k, int offset, int length) {
            if (UseRecords)
                LoaderWriteRecord(Device, Data + offset, Address + k * BlockSize, length, true,
                                  DeviceAddress, BlockSize, UseDeviceAddress, Framing);
            else
                LoaderWriteRegisters(Device, Data + offset, Address + (k * BlockSize) / 2, length,
                                     DeviceAddress, BlockSize);
            // Reached only after the device has confirmed the block, so the count covers confirmed
            // bytes alone.
            written += length;
            // The answer is not used: a parameter write is not cancelled halfway.
            StepProgress(static_cast<int>(std::lround(100.0 * written / Size)));
        });
    }
    ShowStatus("Параметры записаны");
    return written;
}
