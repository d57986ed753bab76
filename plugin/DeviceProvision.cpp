/*
 * Writes the parameter block to one device between two reads of its user data. Each text goes into
 * the step as soon as it is read, so an exception from a later call leaves the earlier ones in
 * place.
 */
#include "plugin/DeviceProvision.h"

#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/SysUtils.h"
#include "io/IODevice.h"
#include "plugin/TAVRShared.h"

namespace {

// The user data registers: 16 holding registers from 32.
constexpr int UserDataRegister = 32;
constexpr int UserDataRegisters = 16;

// "-" for a device that answers without user data (an exception reply).
std::string ReadUserDataLine(TIODevice& line, const TParamsWrite& write) {
    TUserData data{};
    const TModbusAnswer answer =
        ModbusReadOnce(line, data.data(), write.DeviceAddress, UserDataRegister, UserDataRegisters,
                       3, write.Framing);
    // Only silence throws. An exception reply proves that the device is there, so it gives "-" and
    // the write goes ahead.
    if (answer == maNone)
        throw Exception(Format("Нет ответа от устройства при чтении блока (адрес %d, длина %d)",
                               UserDataRegister, UserDataRegisters));
    return answer == maData ? UserDataLine(data) : "-";
}

} // namespace

void ProvisionDevice(TIODevice& line, const TParamsWrite& write, TProvisionStep& step,
                     const std::function<void()>& beforeReadBack) {
    step.UserDataBefore = ReadUserDataLine(line, write);
    WriteParamsBlock(line, write, beforeReadBack);
    step.UserDataAfter = ReadUserDataLine(line, write);
}
