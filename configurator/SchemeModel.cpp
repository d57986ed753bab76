#include "configurator/SchemeModel.h"

#include "Shared/Units/Express.h"
#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "configurator/HostFunctions.h"
#include "configurator/SchemeCheck.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <string_view>
#include <unordered_map>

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
    // Read by blocks: a scheme of many thousand fields is megabytes, and a character at a
    // time costs more than its parse. (The size is not asked first: a directory or a pipe has
    // none to trust.)
    std::string content;
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        content.append(block, static_cast<size_t>(in.gcount()));
    return content;
}

// Bad XML: the text names the file; the line and libxml2's message stay apart for --check.
class EXmlError : public Exception {
public:
    EXmlError(const std::string& fileName, int line, const std::string& message)
        : Exception(Format("Ошибка в файле схемы %s, строка %d: %s", fileName.c_str(), line,
                           message.c_str())),
          Line(line), Text(message) {}
    int Line;
    std::string Text;
};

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
        FDocument =
            xmlCtxtReadMemory(context, content.data(), static_cast<int>(content.size()),
                              fileName.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_BIG_LINES);
        xmlFreeParserCtxt(context);
        if (!FDocument || !xmlDocGetRootElement(FDocument) || errors.Found) {
            if (FDocument)
                xmlFreeDoc(FDocument);
            throw EXmlError(fileName, errors.Line,
                            errors.Found ? errors.Message : std::string("документ пуст"));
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
bool ArrayFits(const TSchemeNode& node) {
    return node.NodeType != ntArray || node.Size <= 0 ||
           (node.Size <= MemoryEnd && NodeSpan(node).Reach <= MemoryEnd);
}

void MarkSharedNames(TSchemeNode& node) {
    std::unordered_map<std::string_view, TSchemeNode*> first;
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

const char* const IntegerAttributes[] = {"addr", "size", "order", "field",
                                         "bit",  "bitc", "offs",  "group"};

// Reads the nodes of a scheme file, keeping every error it finds beside the node it belongs to
// and going on with the attribute's absent value (or without the element), so that one pass
// finds every mistake of the file.
class TSchemeReader {
public:
    explicit TSchemeReader(std::vector<TSchemeFinding>& findings) : FFindings(findings) {}

    // False when the element is no node at all (an unknown tag): it is then not read.
    bool Read(TSchemeNode& node, TSchemeNode* parent, xmlNode* element) {
        const std::string tag = reinterpret_cast<const char*>(element->name);
        const TAttributes attrs(element);
        node.Parent = parent;
        node.Line = static_cast<int32_t>(xmlGetLineNo(element));
        if (attrs.Has(atName))
            node.Name = attrs.Text(atName);
        node.NodeType = static_cast<uint8_t>(NodeTypeByName(tag));
        if (node.NodeType == ntInvalid) {
            Error(node, Format("NodeType = %s", tag.c_str()));
            return false;
        }
        if (attrs.Has(atDesc))
            node.Desc = attrs.Text(atDesc);
        node.Addr = Integer(node, attrs, atAddr, -1);
        node.Sep = attrs.Has(atSep) ? attrs.Text(atSep) : NoSeparator;
        node.DefValue =
            attrs.Has(atDef) ? DefaultValue(node.NodeType, attrs.Text(atDef)) : Variant(int32_t(0));
        node.Size = Integer(node, attrs, atSize, 0);
        node.Order = Integer(node, attrs, atOrder, 0);
        if (attrs.Has(atCtrl))
            node.Ctrl = static_cast<uint8_t>(CtrlByName(attrs.Text(atCtrl)));
        if (attrs.Has(atEnum))
            node.Enum = attrs.Text(atEnum);
        if ((node.Ctrl == ckCombo || node.Ctrl == ckRadio) && node.Enum.empty())
            node.Enum = ErrorEnum;
        node.Field = Integer(node, attrs, atField, -1);
        if (attrs.Has(atField) && node.Field != -1) {
            if (!attrs.Has(atBit))
                Error(node, "у битового поля (field) нет атрибута bit");
            node.Bit = Integer(node, attrs, atBit, 0);
            node.BitCount = Integer(node, attrs, atBitc, 1);
        } else {
            node.Field = -1;
        }
        node.Offs = Integer(node, attrs, atOffs, 0);
        node.Group = Integer(node, attrs, atGroup, -1);
        if (attrs.Has(atGroups))
            node.Groups = attrs.Text(atGroups);
        if (attrs.Has(atFormat))
            node.Format = attrs.Text(atFormat);
        // Compiled before the children are read.
        if (attrs.Has(atOnChange)) {
            try {
                CompileOnChange(node, attrs.Text(atOnChange));
            } catch (const EExprException& e) {
                Error(node, Format("onchange, позиция %d: %s", e.TokenStart, e.what()));
            }
        }
        if (!node.IsContainer())
            return true;
        node.Children.emplace();
        for (xmlNode* child = element->children; child; child = child->next) {
            if (child->type != XML_ELEMENT_NODE)
                continue;
            auto read = std::make_unique<TSchemeNode>();
            if (Read(*read, &node, child))
                node.Children->push_back(std::move(read));
        }
        MarkSharedNames(node);
        if (!ArrayFits(node)) {
            Error(node, Format("Массив %s размером %d не умещается в памяти параметров (64 КБ)",
                               node.Name.c_str(), node.Size));
            node.Size = 0; // the rest of the check goes on without its elements
        }
        return true;
    }

private:
    void Error(const TSchemeNode& node, const std::string& text) {
        FFindings.push_back({node.Line, SchemePath(node), text, true});
    }

    int32_t Integer(const TSchemeNode& node, const TAttributes& attrs, TAttribute a,
                    int32_t absent) {
        if (!attrs.Has(a))
            return absent;
        try {
            return attrs.Integer(a);
        } catch (const EConvertError& e) {
            Error(node, Format("атрибут %s: %s", AttributeNames[a], e.what()));
            return absent;
        }
    }

    std::vector<TSchemeFinding>& FFindings;
};

// The first error in the order of the file.
const TSchemeFinding* FirstError(const std::vector<TSchemeFinding>& findings) {
    for (const TSchemeFinding& finding : findings)
        if (finding.Error)
            return &finding;
    return nullptr;
}

void SortByLine(std::vector<TSchemeFinding>& findings) {
    std::stable_sort(
        findings.begin(), findings.end(),
        [](const TSchemeFinding& a, const TSchemeFinding& b) { return a.Line < b.Line; });
}

// Everything after the XML: the library, the type, the nodes and the rules. Raises for the
// library only.
void ReadScheme(TScheme& scheme, const std::string& fileName, xmlNode* rootElement,
                std::vector<TSchemeFinding>& findings) {
    scheme.Binding.Reset();
    const TAttributes rootAttrs(rootElement);
    if (scheme.LoadLibraries && rootAttrs.Has(atLib))
        BindPluginLibrary(scheme.Binding, scheme.LibraryDir, rootAttrs.Text(atLib));
    scheme.Type = rootAttrs.Has(atType) ? rootAttrs.Text(atType) : FileBaseName(fileName);
    RegisterHostFunctions();
    scheme.Root = std::make_unique<TSchemeNode>();
    TSchemeReader reader(findings);
    if (!reader.Read(*scheme.Root, nullptr, rootElement))
        return;
    CheckSchemeRules(*scheme.Root, findings);
    if (!FirstError(findings))
        CheckSchemeForPlugin(scheme, findings);
}

} // namespace

std::string FindingLine(const std::string& file, const TSchemeFinding& finding) {
    const std::string where = Format("%s:%d: ", file.c_str(), finding.Line);
    return finding.Path.empty() ? where + finding.Text : where + finding.Path + ": " + finding.Text;
}

std::string SchemePath(const TSchemeNode& node) {
    std::string caption = node.Name.empty() ? "<без имени>" : node.Name;
    const TSchemeNode* parent = node.Parent;
    if (!parent)
        return caption;
    if (parent->NodeType == ntArray || parent->NodeType == ntList)
        caption = Format("Элемент %d/", parent->Offs) + caption;
    return SchemePath(*parent) + "/" + caption;
}

void ParseSchemeNode(TSchemeNode& node, TSchemeNode* parent, _xmlNode* element) {
    std::vector<TSchemeFinding> findings;
    TSchemeReader(findings).Read(node, parent, element);
    SortByLine(findings);
    if (const TSchemeFinding* error = FirstError(findings))
        throw ESchemeError(std::string(), *error);
}

void LoadScheme(TScheme& scheme, const std::string& fileName) {
    scheme.Root.reset();
    scheme.Findings.clear();
    const TXmlDocument document(fileName);
    std::vector<TSchemeFinding> findings;
    ReadScheme(scheme, fileName, document.Root(), findings);
    SortByLine(findings);
    if (const TSchemeFinding* error = FirstError(findings))
        throw ESchemeError(fileName, *error);
    scheme.Findings = std::move(findings);
}

std::vector<TSchemeFinding> CheckSchemeFile(TScheme& scheme, const std::string& fileName) {
    scheme.Root.reset();
    scheme.Findings.clear();
    std::vector<TSchemeFinding> findings;
    try {
        const TXmlDocument document(fileName);
        try {
            ReadScheme(scheme, fileName, document.Root(), findings);
        } catch (const Exception& e) {
            // The library: said at the root element, which names it.
            findings.push_back(
                {static_cast<int>(xmlGetLineNo(document.Root())), std::string(), e.what(), true});
        }
    } catch (const EXmlError& e) {
        findings.push_back({e.Line, std::string(), e.Text, true});
    }
    SortByLine(findings);
    return findings;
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
