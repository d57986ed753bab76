#pragma once

// One device of a multi-device write, as tavrio provision and the plug-in's operation both run
// it: its user data read first (a device that does not answer fails there, before anything is
// written), the parameter block written and read back, the user data read again.

#include "Shared/Protocols/ParamsWrite.h"

#include <functional>
#include <string>

class TIODevice;

// What the device gave beside the write: its user data before and after, "-" where it gave
// none (not yet asked, or a device without user data).
struct TProvisionStep {
    std::string UserDataBefore = "-";
    std::string UserDataAfter = "-";
};

// Raises the first failure, with the no-answer text of the user data read for a silent device
// ("Нет ответа от устройства при чтении блока (адрес 32, длина 16)") and EReadBackError for a
// read-back that differs; `step` keeps what was read before it. `beforeReadBack` as for
// WriteParamsBlock.
void ProvisionDevice(TIODevice& line, const TParamsWrite& write, TProvisionStep& step,
                     const std::function<void()>& beforeReadBack = nullptr);
