#include "Shared/Units/Memory.h"

#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

// A size of 0 or less gives no bytes, and so no addresses: a low byte of 255 from a size of -1
// would make the block claim addresses it has no bytes for.
TMemoryBlock::TMemoryBlock(uint16_t address, int size)
    : Address(address), Size(static_cast<uint8_t>(size > 0 ? size : 0)), Data(nullptr) {
    if (size > 0) {
        Data = new uint8_t[size];
        std::memset(Data, 0, size);
    }
}

TMemoryBlock::~TMemoryBlock() {
    delete[] Data;
}

void TAddressSet::Include(int address) {
    if (FPresent.insert(address).second)
        FItems.push_back(address);
}

void TAddressSet::Sort() {
    std::sort(FItems.begin(), FItems.end());
}

TMemory::~TMemory() {
    Clear();
}

// The list grows geometrically (a reserve of one more each time would copy it on every add);
// the holder frees the block when the list cannot take it.
TMemoryBlock* TMemory::AddBlock(uint16_t address, int size) {
    auto block = std::make_unique<TMemoryBlock>(address, size);
    FBlocks.push_back(block.get());
    if (address < FEnd)
        FAscending = false;
    FEnd = std::max(FEnd, address + block->Size);
    return block.release();
}

void TMemory::Clear() {
    for (TMemoryBlock* block : FBlocks)
        delete block;
    FBlocks.clear();
    FAscending = true;
    FEnd = 0;
}

TMemoryBlock* TMemory::FindBlock(int address) const {
    if (FAscending) {
        // The last block starting at or before the address is the only one that can cover it.
        auto after = std::upper_bound(FBlocks.begin(), FBlocks.end(), address,
                                      [](int a, const TMemoryBlock* b) { return a < b->Address; });
        if (after == FBlocks.begin())
            return nullptr;
        TMemoryBlock* block = *(after - 1);
        return address <= block->Address + block->Size - 1 ? block : nullptr;
    }
    for (TMemoryBlock* block : FBlocks)
        if (block->Address <= address && address <= block->Address + block->Size - 1)
            return block;
    return nullptr;
}

void TMemory::BuildBlocks(const TAddressSet& set, bool unlimited) {
    SUITE_ASSERT(FBlocks.empty());
    int i = 0;
    while (i < set.Count()) {
        int start = set.Addresses(i);
        int end = start + 1; // one past the last address taken
        ++i;
        while (i < set.Count()) {
            int next = set.Addresses(i);
            if (!unlimited && (next / 16 != start / 16 || next - start >= 16))
                break;
            if (next > end + 1)
                break;
            // A block holds at most 255 bytes: a longer run goes on in the next block.
            if (unlimited && next + 1 - start > 255)
                break;
            end = next + 1;
            ++i;
        }
        AddBlock(static_cast<uint16_t>(start), end - start);
    }
}

bool TMemory::Transfer(int address, int count, uint8_t* buffer, bool write) {
    SUITE_ASSERT(address >= 0);
    SUITE_ASSERT(count > 0);
    while (count > 0) {
        TMemoryBlock* block = FindBlock(address);
        if (!block)
            return false;
        int offset = address - block->Address;
        int n = std::min(block->Size - offset, count);
        if (write)
            std::memcpy(block->Data + offset, buffer, n);
        else
            std::memcpy(buffer, block->Data + offset, n);
        buffer += n;
        address += n;
        count -= n;
    }
    return true;
}

namespace {

[[noreturn]] void RaiseFileError(const char* text, const std::string& fileName, int code) {
    throw Exception(Format("%s \"%s\". %s", text, fileName.c_str(), std::strerror(code)));
}

std::string ReadFile(const std::string& fileName) {
    const char* error = "Не удается открыть файл";
    FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file)
        RaiseFileError(error, fileName, errno);
    std::string content;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        content.append(chunk, n);
    int code = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (code)
        RaiseFileError(error, fileName, code);
    return content;
}

void WriteFile(const std::string& fileName, const std::string& content) {
    const char* error = "Не удается создать файл";
    FILE* file = std::fopen(fileName.c_str(), "wb");
    if (!file)
        RaiseFileError(error, fileName, errno);
    bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    int code = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        code = errno;
    }
    if (!written)
        RaiseFileError(error, fileName, code ? code : EIO);
}

// Lines end with CR LF, LF or CR.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// The bytes of a record line after its ":"; a single character left at the end is ignored.
std::vector<uint8_t> DecodeRecord(const std::string& line, int lineNumber) {
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
        int high = HexDigitValue(line[i]), low = HexDigitValue(line[i + 1]);
        if (high < 0 || low < 0)
            throw EConvertError(Format("\"%s\" не является правильным шестнадцатеричным числом "
                                       "в строке %d",
                                       line.substr(i, 2).c_str(), lineNumber));
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::string DataRecord(const TMemoryBlock& block) {
    uint8_t sum = block.Size + (block.Address >> 8) + (block.Address & 0xFF);
    std::string line = ":" + ByteToHex(block.Size) + WordToHex(block.Address) + "00";
    for (int i = 0; i < block.Size; ++i) {
        line += ByteToHex(block.Data[i]);
        sum += block.Data[i];
    }
    return line + ByteToHex(static_cast<uint8_t>(-sum)) + "\r\n";
}

} // namespace

void TMemory::LoadFromHex(const std::string& fileName) {
    std::vector<std::string> lines = SplitLines(ReadFile(fileName));
    for (size_t index = 0; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        int lineNumber = static_cast<int>(index + 1);
        if (line.empty() || line[0] != ':')
            continue;
        std::vector<uint8_t> bytes = DecodeRecord(line, lineNumber);
        uint8_t sum = 0;
        for (uint8_t b : bytes)
            sum += b;
        if (sum != 0)
            throw Exception(Format("Неверная контрольная сумма в строке %d", lineNumber));
        if (bytes.size() < 4)
            throw Exception(Format("Слишком короткая строка %d", lineNumber));
        uint8_t type = bytes[3];
        if (type == 0x01)
            return;
        if (type != 0x00)
            continue; // extended address and other records do not move the 16-bit addresses
        uint8_t count = bytes[0];
        if (count == 0)
            throw Exception(Format("Строка нулевой длины %d", lineNumber));
        if (bytes.size() != count + 5u)
            throw Exception(Format("Неверная длина строки %d", lineNumber));
        TMemoryBlock* block = AddBlock(static_cast<uint16_t>(bytes[1] << 8 | bytes[2]), count);
        std::memcpy(block->Data, bytes.data() + 4, count);
    }
}

void TMemory::SaveToHex(const std::string& fileName, bool linear) const {
    std::string content = linear ? ":0200000480007A\r\n" : ":020000020000FC\r\n";
    for (const TMemoryBlock* block : FBlocks)
        if (block->Size > 0) // an empty block holds nothing, and a record of count 0 is unreadable
            content += DataRecord(*block);
    content += ":00000001FF\r\n";
    WriteFile(fileName, content);
}
