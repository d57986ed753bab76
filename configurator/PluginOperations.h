#pragma once

// The configurator's side of a device operation, free of Qt: the plug-in's operation lines and
// device lines as the tool bar shows them, and running one operation on the document's data
// tree with the merge of the blocks that the plug-in returns.

#include "Shared/Units/PluginInterface.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TMemory;
class TParamDocument;

// One line of GetOPCodes, as its tool button shows it.
struct TOperationLine {
    int Code = 0;
    std::string Caption; // empty for code 0, whose button shows only its picture
    std::string Hint;
    std::string Shortcut; // platform notation ("F5", "Ctrl+R"), empty for none
    bool Hidden = false;
};

// Raises the integer conversion error when "OPCode" is not an integer.
TOperationLine ParseOperationLine(const std::string& line);

// "%s (%s)" with the name and the address text ("COM3, 9600" or "10.0.0.5:502"), the name or
// the address text alone, "<без имени>" when both are empty, "<ошибка>" on any error.
std::string DeviceCaption(const std::string& line);
// One entry of the device list: a non-empty device line's caption and its line number, which
// is the device index that the plug-in understands (empty lines get no entry but keep their
// number).
struct TDeviceChoice {
    std::string Caption;
    int Line = 0;
    bool operator==(const TDeviceChoice&) const = default;
};
// The entries of the non-empty device lines, in order.
std::vector<TDeviceChoice> DeviceChoices(const char* devicesText);

// The questions and warnings of the merge, each in a message box captioned "Ошибка".
class IMergeView {
public:
    // The length question, Yes and No; true for Yes.
    virtual bool AskPartialLoad(const std::string& question) = 0;
    virtual void ShowMergeError(const std::string& text) = 0;

protected:
    ~IMergeView() = default;
};

// Copies the returned blocks into the image, asking when a block's length differs from the
// image block at its address, and warns about blocks the image lacks and about a block count
// that differs from the image's.
void MergeReturnedBlocks(TMemory& image, const TMemoryBlockList& returned, IMergeView& view);

// Reading (1) and writing (2) parameters: exchanges with the device and nothing else, which may
// run off the window's thread. Every other operation shows the plug-in's own dialogs, which
// belong to the window's thread.
bool IsParameterExchange(int code);

// How the plug-in's entry point is called: `call` at once (when empty), or on a worker thread.
using TPluginCaller = std::function<int32_t(const std::function<int32_t()>& call)>;

// Runs one operation of the document's plug-in: a fresh image of the active fields without the
// 16-byte line limit, its first block sent to Invoke2 (or Invoke) through `caller`, the returned
// blocks merged into the image and the data tree rebuilt from it (both on the calling thread).
// A read (1) whose area the plug-in's CheckParams refuses raises ESchemeError with its text at
// the scheme's root before the call. False when the plug-in has nothing to give back (or neither
// entry point is bound); true when the device list must be refilled.
bool RunPluginOperation(TParamDocument& document, int code, int deviceIndex, intptr_t statusWindow,
                        IMergeView& view, const TPluginCaller& caller = {});
