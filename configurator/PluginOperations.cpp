/*
 * Parses the text lines a plug-in reports and carries one operation from the data tree to the
 * plug-in and back. RunPluginOperation builds an image from the tree, sends its first block,
 * merges what comes back into the same image through MergeReturnedBlocks and reloads the tree from
 * it. The tree is therefore untouched until the merge is done, and an operation that throws or
 * returns 0 leaves it as it was. Questions to the user go through IMergeView and the choice of
 * thread through the caller.
 */
#include "configurator/PluginOperations.h"

#include "Shared/Units/Memory.h"
#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "configurator/DataTree.h"
#include "configurator/ParamFiles.h"
#include "configurator/ReadBackFields.h"
#include "configurator/SchemeCheck.h"

#include <memory>

namespace {

// The separator appears only between two non-empty parts: "COM3" and "9600" give "COM3, 9600",
// while an empty first part gives plain "9600".
std::string Joined(const std::string& first, const char* separator, const std::string& second) {
    if (second.empty())
        return first;
    return first.empty() ? second : first + separator + second;
}

// An "ioType" other than the two handled here gives an empty address, which DeviceCaption then
// leaves out.
std::string AddressText(const std::string& line) {
    const std::string type = GetParamValue(line, "ioType");
    std::string address;
    if (SameText(type, "iotSerial")) {
        const std::string com = GetParamValue(line, "SerialComNumber");
        if (!com.empty())
            address = "COM" + com;
        address = Joined(address, ", ", GetParamValue(line, "SerialBaudRate"));
    }
    if (SameText(type, "iotTCP")) {
        address = GetParamValue(line, "TCPIP");
        address = Joined(address, ":", GetParamValue(line, "TCPPort"));
    }
    return address;
}

void MergeBlock(TMemory& image, const TMemoryBlock& block, IMergeView& view) {
    if (block.Data == nullptr || block.Size == 0)
        return;
    // The image's own layout decides what is accepted: a block whose address it does not know is
    // reported and skipped, and the merge goes on with the next one.
    const TMemoryBlock* target = image.FindBlock(block.Address);
    if (target == nullptr) {
        view.ShowMergeError(Format(
            "Блок параметров с адреса %d не соответствует схеме и будет опущен.", block.Address));
        return;
    }
    // The question is asked only when the lengths differ; a No skips this block alone and keeps
    // the blocks merged before it.
    if (target->Size != block.Size &&
        !view.AskPartialLoad(Format(
            "Длина блока параметров (%d) с адреса %d отличается от длины соответствующего "
            "блока схемы (%d). Возможно используется несовместимая версия схемы параметров и "
            "прошивки устройства. Загрузить блок частично?",
            block.Size, block.Address, target->Size)))
        return;
    // Bytes beyond the image's blocks are dropped; those copied before stay.
    image.Transfer(block.Address, block.Size, block.Data, true);
}

} // namespace

TOperationLine ParseOperationLine(const std::string& line) {
    TOperationLine op;
    op.Code = StrToInt(GetParamValue(line, "OPCode"));
    const std::string caption = GetParamValue(line, "Caption");
    // Code 0 has its caption moved to the hint and Caption left empty, so the fallback below can
    // fill the hint only for other codes.
    if (op.Code == 0) {
        op.Hint = caption;
    } else {
        op.Caption = caption;
        op.Hint = GetParamValue(line, "Hint");
    }
    if (op.Hint.empty())
        op.Hint = op.Caption;
    op.Shortcut = GetParamValue(line, "Shortcut");
    op.Hidden = SameText(GetParamValue(line, "Hidden"), "True");
    return op;
}

std::string DeviceCaption(const std::string& line) {
    try {
        const std::string address = AddressText(line);
        const std::string name = GetParamValue(line, "Name");
        if (name.empty())
            return address.empty() ? "<без имени>" : address;
        return address.empty() ? name : Format("%s (%s)", name.c_str(), address.c_str());
    } catch (const std::exception&) {
        return "<ошибка>";
    }
}

std::vector<TDeviceChoice> DeviceChoices(const char* devicesText) {
    std::vector<TDeviceChoice> choices;
    if (devicesText == nullptr)
        return choices;
    const std::vector<std::string> lines = SplitText('\n', devicesText);
    for (size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].empty())
            choices.push_back({DeviceCaption(lines[i]), static_cast<int>(i)});
    return choices;
}

void MergeReturnedBlocks(TMemory& image, const TMemoryBlockList& returned, IMergeView& view) {
    for (int i = 0; i < returned.Count(); ++i)
        if (const TMemoryBlock* block = returned.Items(i))
            MergeBlock(image, *block, view);
    // Compared after the merge, so a differing count only warns and undoes nothing. Null entries
    // of the returned list count as well.
    if (image.BlockCount() != returned.Count())
        view.ShowMergeError(Format("Количество блоков в схеме (%d) не совпадает с количеством "
                                   "блоков переданных параметров (%d)",
                                   image.BlockCount(), returned.Count()));
}

bool IsParameterExchange(int code) {
    return code == 1 || code == 2;
}

bool RunPluginOperation(TParamDocument& document, int code, int deviceIndex, intptr_t statusWindow,
                        IMergeView& view, const TPluginCaller& caller) {
    SUITE_ASSERT(document.SchemeRoot() != nullptr && document.DataRoot != nullptr);
    const TPluginBinding& plugin = document.Scheme.Binding;
    if (!plugin.Invoke2 && !plugin.Invoke)
        return false;
    TMemory image;
    BuildImage(*document.DataRoot, image, true);
    if (image.BlockCount() == 0)
        throw Exception("Не сформировано ни одного блока параметров");
    // A list grown since the scheme was loaded may pass what the plug-in can read: refused in
    // the words the load would use, before anything is sent.
    if (code == 1) {
        // Only a read is checked; an empty refusal text means that the plug-in accepts the area.
        const std::string refusal = PluginParamsRefusal(document.Scheme, image);
        if (!refusal.empty())
            throw ESchemeError(
                document.SchemeFile,
                {document.SchemeRoot()->Line, SchemePath(*document.SchemeRoot()), refusal, true});
    }
    // The list is the host's; the block stays the image's.
    TMemoryBlockList sent(false);
    // Built with false so that the list does not free the block, which the image still needs for
    // the merge.
    sent.Add(image.Blocks(0));
    TMemoryBlockList* result = nullptr;
    const char* type = document.Scheme.Type.c_str();
    // Everything is captured by reference, so a caller that uses another thread must wait for the
    // call to end before it returns. Invoke2 is preferred; Invoke gets the same arguments without
    // the status window.
    const std::function<int32_t()> call = [&] {
        return plugin.Invoke2
                   ? plugin.Invoke2(code, deviceIndex, type, &sent, &result, statusWindow)
                   : plugin.Invoke(code, deviceIndex, type, &sent, &result);
    };
    int32_t takeBack = 0;
    try {
        takeBack = caller ? caller(call) : call();
    } catch (const EReadBackError& error) {
        // The plug-in names the bytes; the fields they hold are the document's to name.
        throw Exception(ReadBackErrorText(*document.DataRoot, error));
    }
    // Deleting the list runs the plug-in's destructors, which free its blocks.
    std::unique_ptr<TMemoryBlockList> returned(result);
    // The returned list already has its owner here, so it is freed even when its contents are not
    // wanted.
    if (takeBack == 0)
        return false;
    // A non-zero result without a list leaves the data alone but still returns true.
    if (returned) {
        MergeReturnedBlocks(image, *returned, view);
        returned.reset();
        document.LoadDataFromImage(image);
    }
    return true;
}
