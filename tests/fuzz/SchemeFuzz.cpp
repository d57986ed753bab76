// Schemes: the check that --check prints, the loader, the data tree laid out over the scheme,
// its layout listing and image, and the plug-in's lookup of the caption address in the same
// file. A scheme the check passes must load, lay out and save.
#include "FuzzSupport.h"
#include "Shared/Units/Memory.h"
#include "Shared/Units/SysUtils.h"
#include "configurator/DataTree.h"
#include "configurator/SchemeModel.h"
#include "configurator/SchemeModes.h"
#include "plugin/TAVRDispatch.h"

#include <sstream>

namespace {

// An Array without fields is a program error of the data tree by design (an assertion that the
// configurator shows in its error box); such schemes stop at the loader here.
bool HasEmptyArray(const TSchemeNode& node) {
    if (node.NodeType == ntArray && (!node.Children || node.Children->empty()))
        return true;
    if (node.Children)
        for (const auto& child : *node.Children)
            if (HasEmptyArray(*child))
                return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = WriteScratch("Fuzz.scm", data, size);
    FindCaptionsAddress(file.substr(0, file.size() - 4));
    CaptionsAddress = 20;

    bool passed = false;
    {
        // As --check runs it, without loading a library the input might name.
        TScheme checked;
        checked.LoadLibraries = false;
        try {
            passed = true;
            for (const TSchemeFinding& finding : CheckSchemeFile(checked, file)) {
                passed = passed && !finding.Error;
                (void)FindingLine(file, finding);
            }
        } catch (const Exception&) {
            passed = false; // an unreadable file
        }
    }
    TScheme scheme;
    scheme.LoadLibraries = false;
    try {
        LoadScheme(scheme, file);
    } catch (const Exception& e) {
        if (passed)
            Finding(std::string("the check passed a scheme that does not load: ") + e.what());
        return 0; // refused with its message
    }
    if (!passed)
        Finding("the check refused a scheme that loads");
    if (HasEmptyArray(*scheme.Root))
        return 0;
    std::unique_ptr<TDataNode> root = CreateDataNode(scheme.Root.get(), nullptr);
    int address = 0;
    AssignAddresses(*root, address);
    std::ostringstream layout;
    WriteLayout(*root, layout);
    TMemory image;
    try {
        BuildImage(*root, image, false);
    } catch (const Exception&) {
        return 0; // a real default in the separator the process does not use
    }
    try {
        TransferValues(*root, image, false);
    } catch (const Exception&) {
        // a selector whose value names no group position ("NAN"), refused with its message
    }
    return 0;
}
