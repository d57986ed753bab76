// A plug-in for the binding tests: it exports three of the four entry points; "Invoke" is
// missing on purpose.
#include "Shared/Units/PluginInterface.h"

extern "C" {

__attribute__((visibility("default"))) const char* GetDevices(const char*) {
    return "Name=Test device";
}

__attribute__((visibility("default"))) const char* GetOPCodes(const char* scheme) {
    return scheme;
}

__attribute__((visibility("default"))) int32_t Invoke2(int32_t opCode, int32_t, const char*,
                                                       const TMemoryBlockList*, TMemoryBlockList**,
                                                       intptr_t) {
    return opCode;
}
}
