#include "Shared/Protocols/ParamsWrite.h"

#include "Shared/Units/MegaLoader.h"
#include "Shared/Units/ReadBack.h"
#include "Shared/Units/SysUtils.h"

namespace {

constexpr int ParamsBlockSize = 20;

} // namespace

void WriteParamsBlock(TIODevice& device, const TParamsWrite& write,
                      const std::function<void()>& beforeReadBack) {
    const int size = static_cast<int>(write.Data.size());
    // The device's parameter area is addressed by half the block's address.
    const int loaderAddress = write.BlockAddress / 2;
    LoaderWriteParams(device, write.Data.data(), loaderAddress, size, write.DeviceAddress,
                      ParamsBlockSize, true, true, write.Framing);
    if (!write.ReadBack || size == 0)
        return;
    if (beforeReadBack)
        beforeReadBack();
    const int checked = std::min(size, ReadBackLimit);
    std::vector<uint8_t> read;
    const auto readBack = [&] {
        LoaderReadParams(device, read, loaderAddress, checked, write.DeviceAddress,
                         ParamsBlockSize, true, true, write.Framing);
    };
    try {
        readBack();
    } catch (const EIODeviceException&) {
        throw;
    } catch (const EOSError&) {
        throw;
    } catch (const Exception&) {
        // A line that echoes without saying so hands the record write's reply back after its
        // echo, which the write took for the reply; the rest of it, still on its way, spoils
        // the first read. Once the line has been quiet the read is asked again.
        ModbusDiscardInput(device, ModbusPollInterval);
        readBack();
    }
    std::vector<uint8_t> written(write.Data.begin(), write.Data.begin() + checked);
    if (written != read)
        throw EReadBackError(write.BlockAddress, std::move(written), std::move(read));
}
