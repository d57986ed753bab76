#include "configurator/SchemeModel.h"

#include "Shared/Units/Express.h"
#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "configurator/HostFunctions.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

const std::string NoSeparator(1, '\x01');
const std::string ErrorEnum = "<Ошибка>";

namespace {

// The type table in code order; entries are lower-case for a case-insensitive lookup.
const char* const NodeTypeNames[] = {"???",    "Object", "Array", "List",  "UInt8", "UInt16",
                                     "UInt32", "Int8",   "Int16", "Int32", "Float"};
const char* const NodeTypeKeys[] = {"???",    "object", "array", "list",  "uint8", "uint16",
                                    "uint32", "int8",   "int16", "int32", "float"};
const int NodeTypeSizes[] = {0, 0, 0, 0, 1, 2, 4, 1, 2, 4, 4};
const char* const CtrlNames[] = {"", "Edit", "Check", "Combo", "Radio"};
const char* const CtrlKeys[] = {"", "edit", "check", "combo", "radio"};
constexpr int NodeTypeCount = sizeof(NodeTypeKeys) / sizeof(NodeTypeKeys[0]);
constexpr int CtrlCount = sizeof(CtrlKeys) / sizeof(CtrlKeys[0]);

int LookUp(const char* const* keys, int count, const std::string& text) {
    const std::string key = LowerCaseText(text);
    for (int code = 1; code < count; ++code)
        if (key == keys[code])
            return code;
    return 0;
}

// The attributes a scheme element may carry, read in one pass over the element.
enum TAttribute {
    atName,
    atDesc,
    atAddr,
    atSep,
    atDef,
    atSize,
    atOrder,
    atCtrl,
    atEnum,
    atField,
    atBit,
    atBitc,
    atOffs,
    atGroup,
    atGroups,
    atFormat,
    atOnChange,
    atLib,
    atType,
    atCount
};
const char* const AttributeNames[atCount] = {
    "name", "desc", "addr", "sep",   "def",    "size",   "order",    "ctrl", "enum", "field",
    "bit",  "bitc", "offs", "group", "groups", "format", "onchange", "lib",  "type"};

std::string AttributeText(const xmlAttr* attr) {
    const xmlNode* text = attr->children;
    if (!text)
        return std::string();
    if (!text->next && text->type == XML_TEXT_NODE)
        return reinterpret_cast<const char*>(text->content);
    // Entity references stay as written: no entity is ever substituted.
    xmlChar* value = xmlNodeListGetString(attr->doc, attr->children, 0);
    std::string result = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return result;
}

class TAttributes {
public:
    explicit TAttributes(const xmlNode* element) {
        for (const xmlAttr* attr = element->properties; attr; attr = attr->next) {
            const char* name = reinterpret_cast<const char*>(attr->name);
            for (int a = 0; a < atCount; ++a)
                if (std::strcmp(name, AttributeNames[a]) == 0) {
                    if (!FValues[a])
                        FValues[a] = AttributeText(attr);
                    break;
                }
        }
    }
    bool Has(TAttribute a) const { return FValues[a].has_value(); }
    const std::string& Text(TAttribute a) const { return *FValues[a]; }
    // The attribute as an integer; an absent one converts like a null value and raises.
    int32_t Integer(TAttribute a) const {
        return Has(a) ? Variant(Text(a)).AsInteger() : Variant::Null().AsInteger();
    }

private:
    std::optional<std::string> FValues[atCount];
};

std::string ReadWholeFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw Exception(
            Format("Не удается открыть файл \"%s\". %s", fileName.c_str(), std::strerror(errno)));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first error of a parse, kept instead of printed.
struct TParseErrors {
    bool Found = false;
    int Line = 0;
    std::string Message;
};

void KeepFirstError(void* userData, xmlErrorPtr error) {
    auto* context = static_cast<xmlParserCtxtPtr>(userData);
    auto* errors = static_cast<TParseErrors*>(context->_private);
    if (errors->Found || error->level == XML_ERR_WARNING)
        return;
    errors->Found = true;
    errors->Line = error->line;
    errors->Message = error->message ? error->message : "";
    while (!errors->Message.empty() &&
           (errors->Message.back() == '\n' || errors->Message.back() == '\r'))
        errors->Message.pop_back();
}

class TXmlDocument {
public:
    explicit TXmlDocument(const std::string& fileName) {
        const std::string content = ReadWholeFile(fileName);
        xmlParserCtxtPtr context = xmlNewParserCtxt();
        if (!context)
            throw std::bad_alloc();
        TParseErrors errors;
        context->_private = &errors;
        context->sax->serror = KeepFirstError;
        // No network, no entity substitution (XML_PARSE_NOENT stays off), no DTD loading.
        FDocument = xmlCtxtReadMemory(context, content.data(), static_cast<int>(content.size()),
                                      fileName.c_str(), nullptr, XML_PARSE_NONET);
        xmlFreeParserCtxt(context);
        if (!FDocument || !xmlDocGetRootElement(FDocument) || errors.Found) {
            if (FDocument)
                xmlFreeDoc(FDocument);
            throw Exception(Format("Ошибка в файле схемы %s, строка %d: %s", fileName.c_str(),
                                   errors.Line,
                                   errors.Found ? errors.Message.c_str() : "документ пуст"));
        }
    }
    ~TXmlDocument() { xmlFreeDoc(FDocument); }
    TXmlDocument(const TXmlDocument&) = delete;
    TXmlDocument& operator=(const TXmlDocument&) = delete;

    xmlNode* Root() const { return xmlDocGetRootElement(FDocument); }

private:
    xmlDocPtr FDocument = nullptr;
};

// One past the last address of the parameter memory.
constexpr int64_t MemoryEnd = 0x10000;

// What laying out a node from address 0 does: where the running address ends, and how far
// its bytes reach (further when an earlier, larger group is overlaid by a smaller one).
struct TSpan {
    int64_t End = 0;
    int64_t Reach = 0;
};

TSpan NodeSpan(const TSchemeNode& node);

// The children laid out one after another as the data tree lays them out: a bit-field run
// shares its first field's unit, groups overlay (TGroupPlacement), a List takes nothing (it
// starts empty). "addr" is left aside: it only moves where the bytes go.
TSpan ChildrenSpan(const TSchemeNode& node) {
    TSpan span;
    if (!node.Children)
        return span;
    const auto& children = *node.Children;
    TGroupPlacement groups;
    for (size_t i = 0; i < children.size(); ++i) {
        const TSchemeNode& child = *children[i];
        int64_t start = span.End;
        const TSpan own = NodeSpan(child);
        if (child.IsLeaf()) {
            start = groups.Place(child.Group, start);
            if (child.Field != -1)
                while (i + 1 < children.size() && children[i + 1]->Field == child.Field)
                    ++i;
        }
        span.End = start + own.End;
        span.Reach = std::max(span.Reach, start + own.Reach);
    }
    return span;
}

TSpan NodeSpan(const TSchemeNode& node) {
    if (node.IsLeaf())
        return {NodeTypeSize(node.NodeType), NodeTypeSize(node.NodeType)};
    if (node.NodeType == ntList)
        return {};
    if (node.NodeType != ntArray)
        return ChildrenSpan(node);
    if (node.Size <= 0)
        return {};
    const TSpan element = ChildrenSpan(node);
    return {node.Size * element.End, (node.Size - 1) * element.End + element.Reach};
}

// Elements beyond the parameter memory could never be stored; refusing the array here keeps a
// broken "size" from allocating its elements. Inner arrays were checked first, so the product
// stays within 64 bits.
void CheckArraySize(const TSchemeNode& node) {
    if (node.NodeType != ntArray || node.Size <= 0)
        return;
    if (node.Size > MemoryEnd || NodeSpan(node).Reach > MemoryEnd)
        throw Exception(Format("Массив %s размером %d не умещается в памяти параметров (64 КБ)",
                               node.Name.c_str(), node.Size));
}

void MarkSharedNames(TSchemeNode& node) {
    std::map<std::string, TSchemeNode*> first;
    for (const auto& child : *node.Children) {
        auto [found, added] = first.emplace(child->Name, child.get());
        if (!added)
            found->second->SharesName = child->SharesName = true;
    }
}

} // namespace

std::string FileBaseName(const std::string& fileName) {
    std::string name = fileName.substr(fileName.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

int64_t TGroupPlacement::Place(int group, int64_t address) {
    if (group == -1)
        return address;
    if (FGroup == -1)
        FStart = address;
    else if (group != FGroup)
        address = FStart;
    FGroup = group;
    return address;
}

bool IsContainerType(int nodeType) {
    return nodeType >= ntObject && nodeType <= ntList;
}
bool IsLeafType(int nodeType) {
    return nodeType >= ntUInt8 && nodeType <= ntFloat;
}

int NodeTypeSize(int nodeType) {
    return nodeType >= 0 && nodeType < NodeTypeCount ? NodeTypeSizes[nodeType] : 0;
}

const char* NodeTypeName(int nodeType) {
    return nodeType > 0 && nodeType < NodeTypeCount ? NodeTypeNames[nodeType] : "???";
}

TSchemeNode::TSchemeNode() : DefValue(int32_t(0)) {}
TSchemeNode::~TSchemeNode() = default;

int NodeTypeByName(const std::string& text) {
    return LookUp(NodeTypeKeys, NodeTypeCount, text);
}
int CtrlByName(const std::string& text) {
    return LookUp(CtrlKeys, CtrlCount, text);
}

const char* CtrlName(int ctrl) {
    return ctrl > 0 && ctrl < CtrlCount ? CtrlNames[ctrl] : "";
}

std::vector<std::string> SchemeAttributeNames() {
    return std::vector<std::string>(std::begin(AttributeNames), std::end(AttributeNames));
}

namespace {

// A Float default reads the same on every workstation: the point and the comma both serve as
// its decimal separator. Any other default, and one that is no number, stays the text written.
Variant DefaultValue(int nodeType, const std::string& text) {
    double real;
    if (nodeType == ntFloat && TryStrToFloatPointOrComma(text, real))
        return Variant(real);
    return Variant(text);
}

} // namespace

void ParseSchemeNode(TSchemeNode& node, TSchemeNode* parent, _xmlNode* element) {
    const std::string tag = reinterpret_cast<const char*>(element->name);
    node.NodeType = static_cast<uint8_t>(NodeTypeByName(tag));
    if (node.NodeType == ntInvalid)
        throw Exception(Format("NodeType = %s", tag.c_str()));
    const TAttributes attrs(element);
    if (attrs.Has(atName))
        node.Name = attrs.Text(atName);
    if (attrs.Has(atDesc))
        node.Desc = attrs.Text(atDesc);
    node.Parent = parent;
    node.Addr = attrs.Has(atAddr) ? attrs.Integer(atAddr) : -1;
    node.Sep = attrs.Has(atSep) ? attrs.Text(atSep) : NoSeparator;
    node.DefValue =
        attrs.Has(atDef) ? DefaultValue(node.NodeType, attrs.Text(atDef)) : Variant(int32_t(0));
    if (attrs.Has(atSize))
        node.Size = attrs.Integer(atSize);
    if (attrs.Has(atOrder))
        node.Order = attrs.Integer(atOrder);
    if (attrs.Has(atCtrl))
        node.Ctrl = static_cast<uint8_t>(CtrlByName(attrs.Text(atCtrl)));
    if (attrs.Has(atEnum))
        node.Enum = attrs.Text(atEnum);
    if ((node.Ctrl == ckCombo || node.Ctrl == ckRadio) && node.Enum.empty())
        node.Enum = ErrorEnum;
    if (attrs.Has(atField)) {
        node.Field = attrs.Integer(atField);
        node.Bit = attrs.Integer(atBit);
        node.BitCount = attrs.Has(atBitc) ? attrs.Integer(atBitc) : 1;
    } else {
        node.Field = -1;
    }
    if (attrs.Has(atOffs))
        node.Offs = attrs.Integer(atOffs);
    node.Group = attrs.Has(atGroup) ? attrs.Integer(atGroup) : -1;
    if (attrs.Has(atGroups))
        node.Groups = attrs.Text(atGroups);
    if (attrs.Has(atFormat))
        node.Format = attrs.Text(atFormat);
    // Compiled before the children are read.
    if (attrs.Has(atOnChange))
        CompileOnChange(node, attrs.Text(atOnChange));
    if (!node.IsContainer())
        return;
    node.Children.emplace();
    for (xmlNode* child = element->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        node.Children->push_back(std::make_unique<TSchemeNode>());
        ParseSchemeNode(*node.Children->back(), &node, child);
    }
    MarkSharedNames(node);
    CheckArraySize(node);
}

void LoadScheme(TScheme& scheme, const std::string& fileName) {
    scheme.Root.reset();
    const TXmlDocument document(fileName);
    xmlNode* rootElement = document.Root();
    scheme.Binding.Reset();
    const TAttributes rootAttrs(rootElement);
    if (scheme.LoadLibraries && rootAttrs.Has(atLib))
        BindPluginLibrary(scheme.Binding, scheme.LibraryDir, rootAttrs.Text(atLib));
    scheme.Type = rootAttrs.Has(atType) ? rootAttrs.Text(atType) : FileBaseName(fileName);
    RegisterHostFunctions();
    scheme.Root = std::make_unique<TSchemeNode>();
    ParseSchemeNode(*scheme.Root, nullptr, rootElement);
}

std::vector<TEnumEntry> ParseEnum(const std::string& text) {
    std::vector<TEnumEntry> entries;
    int32_t counter = 0;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(';', start);
        const std::string piece =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t equals = piece.find('=');
        if (equals == std::string::npos) {
            entries.push_back({piece, counter});
        } else {
            counter = StrToInt(piece.substr(equals + 1));
            entries.push_back({piece.substr(0, equals), counter});
        }
        counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u); // wraps
        if (end == std::string::npos)
            return entries;
        start = end + 1;
    }
}

int EnumIndex(const std::string& text, int32_t value) {
    const std::vector<TEnumEntry> entries = ParseEnum(text);
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Value == value)
            return static_cast<int>(i);
    return -1;
}

int32_t EnumValue(const std::string& text, int position) {
    const std::vector<TEnumEntry> entries = ParseEnum(text);
    if (position < 0 || position >= static_cast<int>(entries.size()))
        throw Exception(Format("Нет значения с индексом %d", position));
    return entries[position].Value;
}

std::optional<std::string> EnumName(const std::string& text, int position) {
    const std::vector<TEnumEntry> entries = ParseEnum(text);
    if (position < 0 || position >= static_cast<int>(entries.size()))
        return std::nullopt;
    return entries[position].Name;
}

bool IsHexFormat(const TSchemeNode& node) {
    return SameText(GetParamValue(node.Format, "Hex"), "TRUE");
}
