#include "Shared/Protocols/ParamsWrite.h"

#include "Shared/Units/MegaLoader.h"
#include "Shared/Units/ReadBack.h"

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
    LoaderReadParams(device, read, loaderAddress, checked, write.DeviceAddress, ParamsBlockSize,
                     true, true, write.Framing);
    std::vector<uint8_t> written(write.Data.begin(), write.Data.begin() + checked);
    if (written != read)
        throw EReadBackError(write.BlockAddress, std::move(written), std::move(read));
}
