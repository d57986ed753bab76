/*
 * Sends each of the dialogs' writes through one helper, which takes the device lock, reports the
 * start and then makes the request. User text is checked and converted before that, so a refused
 * text never occupies the line.
 */
#include "metrology/MetrologyWrites.h"

#include "Shared/Units/TextLocale.h"
#include "plugin/DeviceRegisters.h"

#include <algorithm>
#include <cstring>

namespace {

const char NotConnected[] = "Соединение не установлено";

template <class F>
void Write(TMetrologyDevice& device, const std::function<void()>& started, F&& request) {
    // Exchange throws before it calls this when there is no connection, so `started` is not
    // reported for a request that cannot go out.
    device.Exchange(NotConnected, [&](const TRegisterTarget& target) {
        started();
        request(target);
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
    CheckUserData(text);
    // Zeroed first, so a short text is followed by zeros: "АБ" becomes C0 C1 and 30 zero bytes. A
    // text of 40 bytes is cut to the first 32 by the min below.
    TUserData data{};
    std::string bytes = Utf8ToAnsi(text);
    std::memcpy(data.data(), bytes.data(), std::min(bytes.size(), data.size()));
    Write(device, started, [&](const TRegisterTarget& target) { WriteUserData(target, data); });
}

void CheckUserData(const std::string& text) {
    std::string missing = FirstNonAnsiCharacter(text);
    if (!missing.empty())
        throw Exception(Format("Символ \"%s\" нельзя записать в пользовательские данные: его нет в "
                               "кодовой странице устройства (Windows-1251)",
                               missing.c_str()));
}
