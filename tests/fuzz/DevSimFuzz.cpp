// The simulator's side: its request framing over a receive buffer, and its HEX reader. The
// first byte chooses which; the rest is the buffer or the file.
#include "FuzzSupport.h"
#include "tools/devsim/SimFrames.h"
#include "tools/devsim/SimHexFile.h"

#include <array>

namespace {

// Frames are taken off the start of the buffer as the server does, each scan after the last.
void Framing(const uint8_t* data, size_t size, bool silence) {
    TBytes buffer(data, data + size);
    while (!buffer.empty()) {
        TSimScan scan = SimScanFrame(buffer, silence);
        if (scan.State == TSimScan::Incomplete)
            break;
        if (scan.Length == 0 || scan.Length > buffer.size())
            Finding("a scan takes " + std::to_string(scan.Length) + " of " +
                    std::to_string(buffer.size()) + " bytes");
        if (scan.State == TSimScan::Frame && scan.CheckOk && scan.Kind != sfFT12) {
            // A frame with a good check is framed again the same way by the simulator.
            TBytes again =
                scan.Kind == sfRTU ? SimFrameRTU(scan.Payload) : SimFrameASCII(scan.Payload, false);
            if (scan.Kind == sfRTU && again != TBytes(buffer.begin(), buffer.begin() + scan.Length))
                Finding("an RTU frame is not rebuilt from its payload: " + SimHexDump(again));
        }
        buffer.erase(buffer.begin(), buffer.begin() + scan.Length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return -1;
    if (data[0] < 0x80) {
        Framing(data + 1, size - 1, data[0] & 1);
        return 0;
    }
    static std::array<uint8_t, 65536> memory;
    memory.fill(0);
    SimLoadHex(WriteScratch("devsim.hex", data + 1, size - 1), memory);
    return 0;
}
