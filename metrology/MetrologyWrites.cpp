#include "metrology/MetrologyWrites.h"

#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/TextLocale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char NotConnected[] = "Соединение не установлено";

// Floats travel as the four bytes of their memory order.
void WriteRegisters(TMetrologyDevice& device, uint16_t start, const void* data, int count,
                    const std::function<void()>& started) {
    device.Exchange(NotConnected, [&](TIODevice& line) {
        started();
        ModbusWriteBlock(line, data, device.DeviceAddress, start, count, device.UseASCII);
    });
}

} // namespace

void WriteCalibration(TMetrologyDevice& device, int channel, float value,
                      const std::function<void()>& started) {
    WriteRegisters(device, static_cast<uint16_t>(8 + 2 * channel), &value, 2, started);
}

void WriteCoefficient(TMetrologyDevice& device, int index, float value,
                      const std::function<void()>& started) {
    WriteRegisters(device, static_cast<uint16_t>(4 + 2 * index), &value, 2, started);
}

void WriteUserData(TMetrologyDevice& device, const std::string& text,
                   const std::function<void()>& started) {
    uint8_t data[32] = {};
    std::string bytes = Utf8ToAnsi(text);
    std::memcpy(data, bytes.data(), std::min(bytes.size(), sizeof data));
    WriteRegisters(device, 32, data, 16, started);
}

float TextToSingle(const std::string& text, const char* errorText) {
    double value;
    if (!TryStrToFloat(text, value) || std::fabs(value) > 3.4028234663852886e38)
        throw Exception(errorText);
    return static_cast<float>(value);
}
