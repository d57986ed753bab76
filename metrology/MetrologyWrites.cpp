#include "metrology/MetrologyWrites.h"

#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/TextLocale.h"
#include "plugin/DeviceRegisters.h"

#include <algorithm>
#include <cstring>

namespace {

const char NotConnected[] = "Соединение не установлено";
const uint16_t UserDataRegister = 32;
const int UserDataRegisters = 16;

template <class F>
void Write(TMetrologyDevice& device, const std::function<void()>& started, F&& request) {
    device.Exchange(NotConnected, [&](TIODevice& line) {
        started();
        request(TRegisterTarget{line, device.DeviceAddress, device.UseASCII});
    });
}

} // namespace

void CalibrateChannel(TMetrologyDevice& device, int channel, float reference,
                      const std::function<void()>& started) {
    Write(device, started,
          [&](const TRegisterTarget& target) { WriteCalibration(target, channel, reference); });
}

void WriteCoefficient(TMetrologyDevice& device, int index, float value,
                      const std::function<void()>& started) {
    Write(device, started,
          [&](const TRegisterTarget& target) { WriteRatio(target, index, value); });
}

void WriteUserData(TMetrologyDevice& device, const std::string& text,
                   const std::function<void()>& started) {
    uint8_t data[2 * UserDataRegisters] = {};
    std::string bytes = Utf8ToAnsi(text);
    std::memcpy(data, bytes.data(), std::min(bytes.size(), sizeof data));
    Write(device, started, [&](const TRegisterTarget& target) {
        ModbusWriteBlock(target.Device, data, target.Address, UserDataRegister, UserDataRegisters,
                         target.Ascii);
    });
}
