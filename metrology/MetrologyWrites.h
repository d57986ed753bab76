#pragma once

#include "metrology/MetrologyDevice.h"

#include <functional>
#include <string>

// The writes of the calibration and write dialogs. Each takes the device lock for its one
// request, raises "Соединение не установлено" when polling does not run or the device is not
// connected, and calls `started` under the lock just before the request goes out.

// The reference value of one measuring channel (0 F, 1 Ua, 2 Ub, 3 Uc, 4 Ia, 5 Ib, 6 Ic); the
// device then calibrates that channel.
void CalibrateChannel(TMetrologyDevice& device, int channel, float reference,
                      const std::function<void()>& started);
// A transformation coefficient (0 Кн, 1 Кт).
void WriteCoefficient(TMetrologyDevice& device, int index, float value,
                      const std::function<void()>& started);
// The user data: the text's Windows-1251 bytes, zero-padded to 32 (longer texts cut), to
// holding registers 32 to 47. A text that CheckUserData refuses is refused before the lock is
// taken.
void WriteUserData(TMetrologyDevice& device, const std::string& text,
                   const std::function<void()>& started);
// Raises a text that names the character when the text holds one that the device's code page
// (Windows-1251) lacks: the device would get "?" in its place.
void CheckUserData(const std::string& text);
