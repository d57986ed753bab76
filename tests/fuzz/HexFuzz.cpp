// Parameter files: the Intel HEX reader, the data tree of the example scheme read from the image
// and the image rebuilt from the tree. Saving what was loaded and loading it again must give
// the same file.
#include "FuzzSupport.h"
#include "Shared/Units/Memory.h"
#include "Shared/Units/SysUtils.h"
#include "configurator/DataTree.h"
#include "configurator/SchemeModel.h"

namespace {

// Saves the image, loads the file and saves again: both files must be alike.
void CheckRoundTrip(const TMemory& image, const char* what) {
    const std::string first = ScratchPath("first.hex"), second = ScratchPath("second.hex");
    image.SaveToHex(first, true);
    TMemory loaded;
    loaded.LoadFromHex(first);
    loaded.SaveToHex(second, true);
    if (ReadWholeFile(first) != ReadWholeFile(second))
        Finding(std::string(what) + ": saved, loaded and saved again, the files differ");
}

const TScheme& ExampleScheme() {
    static TScheme* scheme = [] {
        auto* s = new TScheme;
        s->LoadLibraries = false;
        LoadScheme(*s, SourceDir() + "/examples/TAVR.scm");
        return s;
    }();
    return *scheme;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TScheme& scheme = ExampleScheme();
    TMemory image;
    try {
        image.LoadFromHex(WriteScratch("input.hex", data, size));
    } catch (const Exception&) {
        return 0; // a file the reader refuses with its message
    }
    CheckRoundTrip(image, "image");

    std::unique_ptr<TDataNode> root = CreateDataNode(scheme.Root.get(), nullptr);
    int address = 0;
    AssignAddresses(*root, address);
    TransferValues(*root, image, false);
    TMemory rebuilt;
    BuildImage(*root, rebuilt, false);
    CheckRoundTrip(rebuilt, "data tree");
    return 0;
}
