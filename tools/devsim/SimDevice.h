#pragma once

#include "tools/devsim/SimFrames.h"

#include <array>
#include <chrono>
#include <map>
#include <string>

// One simulated transducer set: the register map, the parameter memory and the measured values
// that every served address shares.
struct TSimSettings {
    int Modification = 1; // hardware modification code, upper four bits of record byte 3
    uint16_t State = 0;   // state register
    float VoltageRatio = 100.0f;
    float CurrentRatio = 20.0f;
    std::string UserData = "DEVSIM 8613";
    bool Steady = false; // measured values do not change with time
    // Quantities that always measure the value given (by quantity index 0 to 21), whatever
    // Steady says of the others.
    std::map<int, float> FixedValues;
    // Where the parameter memory keeps the caption table (one quantity index per display row),
    // as the demo scheme places it: "Исполнение устройства" at 18, the table after it.
    int CaptionsAddress = 20;
};

class TSimDevice {
public:
    explicit TSimDevice(const TSimSettings& settings);

    // Loads the parameter memory from an Intel HEX file; the text of the failure when it cannot.
    std::string LoadHex(const std::string& path);

    // The reply payload to a request payload (address first); empty for no reply.
    TBytes ServeModbus(const TBytes& request);
    // The seven user octets of the reply to an FT1.2 request (address, code, argument low,
    // argument high, extra); empty for no reply.
    TBytes ServeFT12(const TBytes& request);

    std::array<float, 22> Values() const;
    // The index of a quantity by its designation ("P_", "Ua", "F"), -1 for none.
    static int QuantityIndex(const std::string& designation);
    std::array<uint8_t, 65536> Memory{};

private:
    using TClock = std::chrono::steady_clock;

    // The record with its 22 values in quantity order (registers 200 to 245, FT1.2).
    void FillRecord(uint8_t* record) const;
    // Puts the values of a record in display order (registers 0 to 45, the cut at 100): row r
    // holds the quantity its caption byte names, NaN for a byte that names none. Without a
    // parameter file the rows are in quantity order.
    void ToDisplayOrder(uint8_t* record) const;
    bool ReadInput(int start, int count, TBytes& data);
    bool ReadHolding(int start, int count, TBytes& data) const;
    bool WriteHolding(int start, int count, const uint8_t* data);
    void TakeCut(uint16_t number);
    TBytes ServeDiagnostic(const TBytes& request);
    TBytes ServeReadRecord(const TBytes& request);
    TBytes ServeWriteRecord(const TBytes& request);
    uint16_t AdcSample() const;

    TSimSettings FSettings;
    TClock::time_point FStart = TClock::now();
    // Holding registers in wire order: 0 to 47 mapped, then a plain store far enough for
    // reads of 125 registers from any mapped start.
    std::array<uint8_t, 2 * 176> FHolding{};
    std::array<uint8_t, 92> FCut{}; // the cut in quantity order, its number at bytes 2-3
    int FAdcChannel = -1;           // capture mode off
    bool FCaptionsLoaded = false;   // the memory, and with it the caption table, is loaded
};

// Writes a float as the four bytes of its memory order (least significant first).
void SimPutFloat(uint8_t* to, float value);
float SimGetFloat(const uint8_t* from);
