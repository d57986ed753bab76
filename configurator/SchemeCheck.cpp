/*
 * Checks a scheme in stages that all append to lists of findings. The node rules walk the scheme
 * tree itself; the layout rules then make a data tree of it, assign addresses and look for fields
 * that leave the parameter memory or overlap, which works only if no array is empty. Two further
 * checks stand apart: one builds the image of a new tree and asks the plug-in about it, the other
 * compares a HEX file with the scheme's fields in both directions. Findings point at scheme nodes
 * by line and path, except those about surplus file bytes, which point at the HEX file.
 */
#include "configurator/SchemeCheck.h"

#include "Shared/Units/Express.h"
#include "Shared/Units/Memory.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "configurator/DataTree.h"
#include "configurator/HostFunctions.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// One past the last address of the parameter memory.
constexpr int64_t MemoryEnd = 0x10000;

// Places a finding by the scheme alone; the layout and file checks use the data node's path
// instead.
TSchemeFinding At(const TSchemeNode& node, const std::string& text, bool error) {
    return {node.Line, SchemePath(node), text, error};
}

// The exact spelling first: the case-blind comparison copies both texts.
bool IsFunction(const TFunctionDef& def, const char* name) {
    return def.Name == name || SameText(def.Name, name);
}

// The literal field names that the formula hands to "GetValue" (its argument) and
// "SetEnabled" (its second), with where to look for calls: an explicit stack, since a long
// chain of operators makes a tall tree.
std::vector<std::string> NamedFields(const TExpression& expression) {
    // Names come out in the order the stack yields them, not as written: for GetValue("A") +
    // GetValue("B") the right operand is popped first, giving B, then A.
    std::vector<std::string> names;
    std::vector<IToken*> pending;
    if (expression.Root)
        pending.push_back(expression.Root.get());
    while (!pending.empty()) {
        IToken* token = pending.back();
        pending.pop_back();
        if (dynamic_cast<TExprValue*>(token))
            continue; // the most common token, and a leaf
        if (auto* oper = dynamic_cast<TExprOper*>(token)) {
            pending.push_back(oper->Left.get());
            pending.push_back(oper->Right.get());
        } else if (auto* prefix = dynamic_cast<TExprPrefix*>(token)) {
            pending.push_back(prefix->Operand.get());
        } else if (auto* brackets = dynamic_cast<TExprBrackets*>(token)) {
            pending.push_back(brackets->Inner.get());
        } else if (auto* call = dynamic_cast<TExprFun*>(token)) {
            const TFunctionParams& params = *call->Params;
            // Index of the argument that names a field, or -1 for other functions. The tag is
            // compared first, so the text comparison runs only for a call whose tag fits.
            int named = -1;
            if (call->Def->Tag == GetValueTag && IsFunction(*call->Def, "GetValue"))
                named = 0;
            if (call->Def->Tag == SetEnabledTag && IsFunction(*call->Def, "SetEnabled"))
                named = 1;
            for (int i = 0; i < params.Count(); ++i) {
                auto* value = dynamic_cast<TExprValue*>(params.Items[i].get());
                // Only a literal string can be checked here. An argument that is computed is
                // walked like the others, so GetValue(GetValue("A")) still yields "A".
                if (i == named && value && value->Value.IsString())
                    names.push_back(value->Value.AsString());
                else
                    pending.push_back(params.Items[i].get());
            }
        }
    }
    return names;
}

// The names of the fields a container's panel shows, as a formula names them: in any case.
// A formula mostly spells a name as the scheme does, so the names in lower case are made only
// for the first that it does not.
class TPanelNames {
public:
    // The node must have a child list, since it is dereferenced unchecked. Only direct fields
    // count; those of nested containers are not on this panel.
    explicit TPanelNames(const TSchemeNode& node) : FNode(node) {
        for (const auto& child : *node.Children)
            if (child->IsLeaf() && !child->Name.empty())
                FExact.insert(child->Name);
    }

    bool Has(const std::string& name) {
        if (FExact.count(name))
            return true;
        if (!FLowered) {
            FLowered.emplace();
            for (const auto& child : *FNode.Children)
                if (child->IsLeaf() && !child->Name.empty())
                    FLowered->insert(LowerCaseText(child->Name));
        }
        return FLowered->count(LowerCaseText(name)) > 0;
    }

private:
    const TSchemeNode& FNode;
    // Views into the scheme's own names, so the scheme nodes must outlive this object and keep
    // their names unchanged.
    std::unordered_set<std::string_view> FExact;
    // Owns its strings, because the lowered texts exist nowhere else; unset until an exact lookup
    // first fails.
    std::optional<std::unordered_set<std::string>> FLowered;
};

// The rules that look at one scheme node and its siblings.
class TNodeRules {
public:
    explicit TNodeRules(std::vector<TSchemeFinding>& findings) : FFindings(findings) {}

    // Walks the scheme in tree order, in turn with Children, which calls back here for each child.
    // Fields go to the leaf rules and end the descent.
    void Node(const TSchemeNode& node) {
        if (node.IsLeaf()) {
            Leaf(node);
            return;
        }
        // -1 stands for no group.
        if (node.Group != -1)
            Error(node, Format("атрибут group допустим только у полей, не у %s",
                               NodeTypeName(node.NodeType)));
        if (node.NodeType == ntArray && (!node.Children || node.Children->empty())) {
            Error(node, "у массива нет полей: его элементам нечего хранить");
            HasEmptyArray = true;
        }
        if (node.Children)
            Children(node);
    }

    // An Array without fields: no data tree can be made of the scheme.
    bool HasEmptyArray = false;

private:
    void Children(const TSchemeNode& node) {
        // Keeps the first node of each name, since emplace leaves an existing entry alone: a third
        // field of the same name also refers to the line of the first.
        std::unordered_map<std::string_view, const TSchemeNode*> names;
        TPanelNames panel(node);
        // Set once a field with groups has been passed in this container. Selectors in a parent or
        // a nested container do not count, and the group number is not matched against the
        // selector's list.
        bool selector = false;
        for (const auto& child : *node.Children) {
            if (!child->Name.empty()) {
                auto [first, added] = names.emplace(child->Name, child.get());
                if (!added)
                    Warning(*child, Format("имя повторяется: так же названо поле в строке %d",
                                           first->second->Line));
            }
            if (child->IsLeaf()) {
                if (child->Group < -1)
                    Error(*child, Format("группа %d не может быть выбрана: номера групп "
                                         "начинаются с 0",
                                         child->Group));
                else if (child->Group != -1 && !selector)
                    Error(*child, Format("поле группы %d, но перед ним нет поля выбора групп "
                                         "(groups): оно никогда не сохраняется",
                                         child->Group));
                // Done after the group test above, so a field that has both a group and groups of
                // its own cannot serve as its own selector.
                if (!child->Groups.empty())
                    selector = true;
                // A formula's names are looked up among the fields of the container that holds the
                // changed field, in any letter case.
                if (child->OnChange)
                    for (const std::string& name : NamedFields(*child->OnChange))
                        if (!panel.Has(name))
                            Error(*child, Format("onchange: поля \"%s\" нет среди полей %s",
                                                 name.c_str(), SchemePath(node).c_str()));
            }
            Node(*child);
        }
    }

    void Leaf(const TSchemeNode& node) {
        Bits(node);
        Enumeration(node);
        Default(node);
    }

    // Field -1 means the node is not a bit field. The bit number and the bit count are tested
    // separately, so one node can get both errors; the fit into the type is tested only when both
    // are usable. In a one-byte type, bit 6 with a count of 3 needs 9 bits and is reported as bits
    // 6..8.
    void Bits(const TSchemeNode& node) {
        if (node.Field == -1)
            return;
        const int bits = 8 * NodeTypeSize(node.NodeType);
        if (node.Bit < 0)
            Error(node, Format("bit=\"%d\": номер бита меньше 0", node.Bit));
        // The sum below is made in 64 bits, so a huge bit number cannot overflow it.
        if (node.BitCount < 1 || node.BitCount > 31)
            Error(node, Format("bitc=\"%d\": число битов должно быть от 1 до 31", node.BitCount));
        else if (node.Bit >= 0 && int64_t(node.Bit) + node.BitCount > bits)
            Error(node, Format("биты %d..%lld не умещаются в %s (%d бит)", node.Bit,
                               static_cast<long long>(node.Bit) + node.BitCount - 1,
                               NodeTypeName(node.NodeType), bits));
    }

    void Enumeration(const TSchemeNode& node) {
        if (node.Enum.empty())
            return;
        std::vector<TEnumEntry> entries;
        try {
            // Parsing stops at the first bad value, so an enumeration that fails here gets that
            // one error and no search for repeats.
            entries = ParseEnum(node.Enum);
        } catch (const EConvertError& e) {
            Error(node, Format("enum: %s", e.what()));
            return;
        }
        // Points into `entries`, which must not change while this map is in use.
        std::unordered_map<int32_t, const TEnumEntry*> values;
        for (const TEnumEntry& entry : entries) {
            auto [first, added] = values.emplace(entry.Value, &entry);
            if (!added)
                Warning(node, Format("enum: значение %d повторяется (\"%s\" и \"%s\")", entry.Value,
                                     first->second->Name.c_str(), entry.Name.c_str()));
        }
    }

    // The default as writing stores it: a text that is no number fails every save. A real is
    // written with either decimal separator, whatever the user's.
    void Default(const TSchemeNode& node) {
        if (node.NodeType == ntFloat) {
            double real;
            const std::string text = node.DefValue.AsString();
            // Only a text default is parsed; a default of another kind is accepted as it is. The
            // text is an error only if it fails with both separators, so "1.5" and "1,5" both
            // pass.
            if (node.DefValue.IsString() && !TryStrToFloat(text, real, '.') &&
                !TryStrToFloat(text, real, ','))
                Error(node, Format("def: \"%s\" не является правильным числом", text.c_str()));
            return;
        }
        const int size = NodeTypeSize(node.NodeType);
        // A trial write into a scratch image just large enough for the field at address 0. It uses
        // the same conversion as a real write, and the image is thrown away; only whether the
        // conversion raises matters.
        TMemory image;
        image.AddBlock(0, size);
        TDataNode field;
        field.Scheme = &node;
        field.Value = node.DefValue;
        field.Addr = 0;
        try {
            WriteValue(field, image);
        } catch (const EConvertError& e) {
            Error(node, Format("def: %s", e.what()));
            return;
        }
        int64_t value;
        try {
            // Reached only when the trial write succeeded, so a failure here does not mean that
            // the default cannot be stored, only that it has no whole-number form to compare with
            // the range.
            value = node.DefValue.AsInt64();
        } catch (const EConvertError&) {
            return; // a real: stored as writing converts it
        }
        const TValueRange range = FieldValueRange(node);
        if (value < range.Min || value > range.Max)
            Warning(node,
                    Format("def=\"%s\" вне диапазона %lld..%lld: сохраняются только "
                           "младшие биты",
                           node.DefValue.AsString().c_str(), static_cast<long long>(range.Min),
                           static_cast<long long>(range.Max)));
    }

    void Error(const TSchemeNode& node, const std::string& text) {
        FFindings.push_back(At(node, text, true));
    }
    void Warning(const TSchemeNode& node, const std::string& text) {
        FFindings.push_back(At(node, text, false));
    }

    std::vector<TSchemeFinding>& FFindings;
};

// One storage unit of a laid-out field: a bit-field run counts once, by its first field.
struct TUnit {
    // `End` is one past the last byte: a two-byte field at 0010 has End 0012 and is printed as
    // 0010..0011. Both are 64-bit so that a field beyond the memory keeps its true position.
    // `Field` points into the data tree, which must outlive the unit.
    int64_t Start;
    int64_t End;
    const TDataNode* Field;
};

// Flattens the tree into units in tree order. Addresses must have been assigned before, as they
// are copied from the nodes.
void CollectUnits(const TDataNode& node, std::vector<TUnit>& units) {
    if (!node.Children)
        return;
    const TDataNode* previous = nullptr;
    for (const auto& child : *node.Children) {
        if (!child->IsLeaf()) {
            CollectUnits(*child, units);
            // A container breaks a run: bit fields before and after it are never merged, even with
            // the same field number.
            previous = nullptr;
            continue;
        }
        const TSchemeNode& scheme = *child->Scheme;
        // The address is compared as well as the field number, so a neighbour with the same number
        // but placed elsewhere becomes a unit of its own.
        const bool runMember = previous && scheme.Field != -1 &&
                               previous->Scheme->Field == scheme.Field &&
                               previous->Addr == child->Addr;
        if (!runMember)
            units.push_back(
                {child->Addr, int64_t(child->Addr) + NodeTypeSize(scheme.NodeType), child.get()});
        previous = child.get();
    }
}

// Fields of different groups of one container overlay by design.
bool Alternatives(const TDataNode& a, const TDataNode& b) {
    // Groups 0 and 1 under one parent may share bytes; two fields of group 0, or a grouped and an
    // ungrouped one, may not. Elements with different parents are never alternatives.
    return a.Parent == b.Parent && a.Scheme->Group != -1 && b.Scheme->Group != -1 &&
           a.Scheme->Group != b.Scheme->Group;
}

std::string Range(const TUnit& unit) {
    return Format("%04llX..%04llX", static_cast<long long>(unit.Start),
                  static_cast<long long>(unit.End - 1));
}

// The rules of the layout, over a new data tree (every list empty): each field inside the
// parameter memory, and which fields overlap.
void LayoutRules(const TSchemeNode& root, std::vector<TSchemeFinding>& findings) {
    const std::unique_ptr<TDataNode> tree = CreateDataNode(&root, nullptr);
    int address = 0;
    AssignAddresses(*tree, address);
    std::vector<TUnit> units;
    CollectUnits(*tree, units);
    // Keyed by scheme node, so that a field repeated in every element of an array is reported once
    // and not once per element.
    std::set<const TSchemeNode*> reported;
    std::vector<TUnit> inside;
    for (const TUnit& unit : units) {
        const TSchemeNode& scheme = *unit.Field->Scheme;
        // Units outside the memory are kept out of the overlap search. A four-byte field at FFFE
        // ends at 10002, past 10000, and gets the second of the messages below.
        if (unit.Start >= 0 && unit.End <= MemoryEnd) {
            inside.push_back(unit);
            continue;
        }
        if (!reported.insert(&scheme).second)
            continue;
        const std::string text =
            unit.Start < 0
                ? Format("адрес %lld вне памяти параметров (0000..FFFF)",
                         static_cast<long long>(unit.Start))
                : Format("поле по адресу %04llX размером %d выходит за конец памяти параметров "
                         "(FFFF)",
                         static_cast<long long>(unit.Start), NodeTypeSize(scheme.NodeType));
        findings.push_back({scheme.Line, NodePath(*unit.Field), text, true});
    }
    // A sweep by address; `open` holds the units that reach past the current start, as a heap
    // on where they end.
    std::stable_sort(inside.begin(), inside.end(),
                     [](const TUnit& a, const TUnit& b) { return a.Start < b.Start; });
    // The comparison is reversed because the standard heap keeps its greatest element in front;
    // this way the front is the unit that ends first.
    const auto endsLater = [](const TUnit& a, const TUnit& b) { return a.End > b.End; };
    std::vector<TUnit> open;
    // Cleared so that a scheme node reported for lying outside can still get an overlap finding
    // for another of its elements that lies inside.
    reported.clear();
    for (const TUnit& unit : inside) {
        // With units 0..3, 2..3 and 4..5, the first is still open at start 2, so the second
        // overlaps it; at start 4 both have ended and are dropped. Units that merely touch
        // therefore do not overlap.
        while (!open.empty() && open.front().End <= unit.Start) {
            std::pop_heap(open.begin(), open.end(), endsLater);
            open.pop_back();
        }
        const TSchemeNode& scheme = *unit.Field->Scheme;
        if (!reported.count(&scheme))
            for (const TUnit& other : open)
                if (!Alternatives(*other.Field, *unit.Field)) {
                    reported.insert(&scheme);
                    findings.push_back(
                        {scheme.Line, NodePath(*unit.Field),
                         Format("поле (%s) перекрывает поле %s (%s)", Range(unit).c_str(),
                                NodePath(*other.Field).c_str(), Range(other).c_str()),
                         false});
                    // One finding for each field is enough; the unit named is the first match in
                    // heap order, not necessarily the nearest.
                    break;
                }
        // Pushed even when it was reported, since later units can overlap it too.
        open.push_back(unit);
        std::push_heap(open.begin(), open.end(), endsLater);
    }
}

// The line of the HEX file whose data record holds the address, or 0.
int HexLineOf(const std::vector<std::pair<int, std::pair<int, int>>>& records, int address) {
    // When several records hold the address, the first in the file wins.
    for (const auto& [line, span] : records)
        if (address >= span.first && address < span.first + span.second)
            return line;
    return 0;
}

// The data records of a HEX file: line number, address and length of each.
std::vector<std::pair<int, std::pair<int, int>>> HexRecords(const std::string& file) {
    std::vector<std::pair<int, std::pair<int, int>>> records;
    std::ifstream in(file, std::ios::binary);
    std::string text;
    // Every line is counted, including those skipped, so the numbers match the file. A file that
    // cannot be opened gives no records.
    for (int line = 1; std::getline(in, text); ++line) {
        if (text.size() < 9 || text[0] != ':' || text.compare(7, 2, "00") != 0)
            continue;
        try {
            // After the colon come two digits of length, four of address and two of type: a line
            // starting with :10010000 holds 16 bytes from 0100.
            const int length = std::stoi(text.substr(1, 2), nullptr, 16);
            const int address = std::stoi(text.substr(3, 4), nullptr, 16);
            // A line whose digits cannot be read is left out, which costs only the line number of
            // a finding.
            records.push_back({line, {address, length}});
        } catch (const std::exception&) {
        }
    }
    return records;
}

} // namespace

void CheckSchemeRules(const TSchemeNode& root, std::vector<TSchemeFinding>& findings) {
    TNodeRules rules(findings);
    rules.Node(root);
    // The layout needs a data tree, which cannot be made with an empty array; the node rules run
    // first to find that out.
    if (!rules.HasEmptyArray)
        LayoutRules(root, findings);
}

std::string PluginParamsRefusal(const TScheme& scheme, const TMemory& image) {
    // The block count is tested before the first block is taken below.
    if (!scheme.Binding.CheckParams || image.BlockCount() == 0)
        return std::string();
    TMemoryBlockList sent(false);
    sent.Add(image.Blocks(0));
    const char* refusal = scheme.Binding.CheckParams(scheme.Type.c_str(), &sent);
    // A null answer means no objection; it is turned into an empty text, as a std::string must not
    // be made from a null pointer.
    return refusal ? refusal : "";
}

void CheckSchemeForPlugin(const TScheme& scheme, std::vector<TSchemeFinding>& findings) {
    // Without a root there is no tree to build and no node to attach a finding to.
    if (!scheme.Binding.CheckParams || !scheme.Root)
        return;
    const std::unique_ptr<TDataNode> tree = CreateDataNode(scheme.Root.get(), nullptr);
    TMemory image;
    BuildImage(*tree, image, true);
    const std::string refusal = PluginParamsRefusal(scheme, image);
    if (!refusal.empty())
        findings.push_back(At(*scheme.Root, refusal, true));
}

void CheckParamFile(const TScheme& scheme, const std::string& hexFile,
                    std::vector<TSchemeFinding>& fieldFindings,
                    std::vector<TSchemeFinding>& fileFindings) {
    TMemory image;
    image.LoadFromHex(hexFile);
    const std::unique_ptr<TDataNode> tree = CreateDataNode(scheme.Root.get(), nullptr);
    int address = 0;
    AssignAddresses(*tree, address);
    // The file's values go into the tree before the fields are walked, so that the active fields
    // are those that the file's own content selects.
    TransferValues(*tree, image, false);
    ForEachActiveField(*tree, [&](const TDataNode& field) {
        const int size = NodeTypeSize(field.Scheme->NodeType);
        // Only whether the file has the bytes matters, and what is read is discarded. The buffer
        // holds four bytes, so a wider field type would need a larger one.
        uint8_t bytes[4];
        if (!image.Transfer(field.Addr, size, bytes, false))
            fieldFindings.push_back({field.Scheme->Line, NodePath(field),
                                     Format("нет в файле %s (адреса %04X..%04X)", hexFile.c_str(),
                                            static_cast<unsigned>(field.Addr),
                                            static_cast<unsigned>(field.Addr + size - 1)),
                                     false});
    });
    TAddressSet set;
    CollectAddresses(*tree, set);
    // Addresses the scheme's fields occupy, kept as a hash set because every byte of the file is
    // looked up in it.
    std::unordered_set<int> held;
    for (int i = 0; i < set.Count(); ++i)
        held.insert(set.Addresses(i));
    // An ordered set, since the grouping below relies on ascending addresses.
    std::set<int> extra;
    for (int b = 0; b < image.BlockCount(); ++b) {
        const TMemoryBlock* block = image.Blocks(b);
        for (int i = 0; i < block->Size; ++i)
            if (!held.count(block->Address + i))
                extra.insert(block->Address + i);
    }
    const auto records = HexRecords(hexFile);
    // The inner loop moves the iterator past each run, so the header has no step. Surplus bytes at
    // 0010, 0011, 0012 and 0020 give two findings, 0010..0012 and 0020..0020.
    for (auto it = extra.begin(); it != extra.end();) {
        const int first = *it;
        int last = first;
        for (++it; it != extra.end() && *it == last + 1; ++it)
            last = *it;
        // The line is that of the run's first byte, even if the run goes on through further
        // records, and is 0 when no record matches. The path stays empty because no field holds
        // these bytes.
        fileFindings.push_back(
            {HexLineOf(records, first), std::string(),
             Format("адреса %04X..%04X: байты, которых нет среди полей схемы", first, last),
             false});
    }
}
