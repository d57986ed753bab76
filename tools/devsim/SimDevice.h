#pragma once

#include "tools/devsim/SimFrames.h"

#include <array>
#include <chrono>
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
    std::array<uint8_t, 65536> Memory{};

private:
    using TClock = std::chrono::steady_clock;

    void FillRecord(uint8_t* record) const;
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
    std::array<uint8_t, 96> FHolding{}; // holding registers 0 to 47, wire order
    std::array<uint8_t, 92> FCut{};     // input registers 99 + 1 to 144 as a record (bytes 2-91)
    int FAdcChannel = -1;               // capture mode off
};

// Writes a float as the four bytes of its memory order (least significant first).
void SimPutFloat(uint8_t* to, float value);
float SimGetFloat(const uint8_t* from);
