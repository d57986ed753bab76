#pragma once

// Checking a parameter write by reading the area back: what differs between the bytes sent and
// the bytes the device gives back, and the error that carries it to whoever can name the fields.

#include "Shared/Units/SysUtils.h"

#include <cstdint>
#include <string>
#include <vector>

// How many bytes of a parameter area a read-back covers: the block loader reads ten blocks of
// 20 bytes at most.
constexpr int ReadBackLimit = 200;

struct TByteDifference {
    int Address = 0; // in the parameter image, as the block's address counts
    uint8_t Written = 0;
    uint8_t Read = 0;
    bool operator==(const TByteDifference&) const = default;
};

// The bytes of `read` that differ from `written` at the same offset, from `address` on; the
// comparison ends with the shorter of the two.
std::vector<TByteDifference> CompareBytes(int address, const std::vector<uint8_t>& written,
                                          const std::vector<uint8_t>& read);

// "адрес 0012: записано 4B, прочитано 25" (hexadecimal).
std::string ByteDifferenceText(const TByteDifference& difference);

// "После записи прочитано другое значение: " followed by the items joined by "; ".
std::string ReadBackMessage(const std::vector<std::string>& items);

// A write whose read-back differs. Its text names the differing bytes by address; a host that
// knows the scheme catches it by its class and names the fields instead.
class EReadBackError : public Exception {
public:
    EReadBackError(int address, std::vector<uint8_t> written, std::vector<uint8_t> read);
    ~EReadBackError() override;

    int Address() const { return FAddress; }
    // The bytes compared: what was sent and what came back, both from Address().
    const std::vector<uint8_t>& Written() const { return FWritten; }
    const std::vector<uint8_t>& Read() const { return FRead; }
    std::vector<TByteDifference> Differences() const;

private:
    int FAddress;
    std::vector<uint8_t> FWritten;
    std::vector<uint8_t> FRead;
};

// Whether a device line asks for the read-back: on unless its "ReadBack" key is "FALSE" (any
// case), for devices known to change a field of the area when it is written.
bool ReadBackWanted(const std::string& settings);
