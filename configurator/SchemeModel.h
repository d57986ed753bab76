#pragma once

// The scheme: the in-memory form of a scheme file (".scm"), a tree of typed fields laid out in
// the device's parameter memory, and the small routines that read its attribute texts.

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/Variant.h"
#include "configurator/PluginBinding.h"
#include "configurator/ProgramPath.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TExpression;
struct _xmlNode;

// Node type codes: the position of the tag in the type table.
enum TNodeType : uint8_t {
    ntInvalid = 0, // "???", rejected
    ntObject = 1,  // record of named children
    ntArray = 2,   // "size" elements, each laid out like the node's children
    ntList = 3,    // a variable number of such elements, added by the user
    ntUInt8 = 4,
    ntUInt16 = 5,
    ntUInt32 = 6,
    ntInt8 = 7,
    ntInt16 = 8,
    ntInt32 = 9,
    ntFloat = 10,
};

// Editor kind codes ("ctrl").
enum TCtrlKind : uint8_t {
    ckNone = 0, // chosen by the editor panel's default rule
    ckEdit = 1,
    ckCheck = 2,
    ckCombo = 3,
    ckRadio = 4,
};

bool IsContainerType(int nodeType);
bool IsLeafType(int nodeType);
// Bytes a node of the type occupies in the image: 0 for containers, 1, 2 or 4 for fields.
int NodeTypeSize(int nodeType);
// The tag of a type code as the table spells it ("UInt16"); "???" outside the table.
const char* NodeTypeName(int nodeType);

// Where the fields of one container's alternative groups go, as the container is laid out in
// order: every group starts where the container's first grouped field began, and what follows
// a group continues from where that group ended, whichever group was larger.
class TGroupPlacement {
public:
    // The address for a field of `group` (-1: ungrouped) that the running address would put at
    // `address`.
    int64_t Place(int group, int64_t address);

private:
    int64_t FStart = -1;
    int FGroup = -1;
};

// The text of an absent "sep": one character of code 1, meaning "no separator".
extern const std::string NoSeparator;
// Stored as the enumeration of a Combo or Radio field whose "enum" is absent or empty.
extern const std::string ErrorEnum;

class TSchemeNode {
public:
    TSchemeNode();
    ~TSchemeNode();
    TSchemeNode(const TSchemeNode&) = delete;
    TSchemeNode& operator=(const TSchemeNode&) = delete;

    bool IsContainer() const { return IsContainerType(NodeType); }
    bool IsLeaf() const { return IsLeafType(NodeType); }

    uint8_t NodeType = ntInvalid;
    std::string Name;
    std::string Desc;
    Variant DefValue;     // "def" as text, or integer 0
    int32_t Field = -1;   // bit-field unit number, -1: not a bit field
    int32_t Bit = 0;      // lowest bit within the unit
    int32_t BitCount = 0; // width; 1 when "field" is given without "bitc"
    // Present (possibly empty) for containers only; a node owns its children.
    std::optional<std::vector<std::unique_ptr<TSchemeNode>>> Children;
    int32_t Size = 0;      // elements of an Array
    int32_t Order = 0;     // sort key among siblings
    int32_t Addr = -1;     // absolute address, -1: continue from the running address
    std::string Enum;      // enumeration text, see ParseEnum
    uint8_t Ctrl = ckNone; // TCtrlKind
    std::string Sep = NoSeparator;
    int32_t Offs = 0;   // display offset of an Edit field; first element number of a container
    int32_t Group = -1; // alternative group, -1: none
    std::string Groups; // group captions: makes the field a group selector
    std::string Format; // option string ("Hex=TRUE")
    TSchemeNode* Parent = nullptr;         // not owned
    int32_t Line = 0;                      // the element's line in the scheme file
    bool SharesName = false;               // another child of the parent has the same name
    std::unique_ptr<TExpression> OnChange; // the compiled "onchange", when given
};

// What checking a scheme found at one place of the file: an error refuses the scheme, a
// warning is a rule of the format that the scheme may mean (it loads as it always did).
struct TSchemeFinding {
    int Line = 0;
    std::string Path; // the node's path as --dump prints it; empty for the file as a whole
    std::string Text;
    bool Error = true;
    bool operator==(const TSchemeFinding&) const = default;
};

// "FILE:LINE: path: text", the form compilers use (without the path when it is empty).
std::string FindingLine(const std::string& file, const TSchemeFinding& finding);

// A scheme refused for an error that names its line and node: the text is FindingLine.
class ESchemeError : public Exception {
public:
    ESchemeError(const std::string& file, const TSchemeFinding& finding)
        : Exception(FindingLine(file, finding)), Finding(finding) {}
    TSchemeFinding Finding;
};

// The node's path as --dump prints a field of it: names from the root, "<без имени>" for an
// empty one, and the first element ("Элемент N", N the container's "offs") inside an Array or
// a List.
std::string SchemePath(const TSchemeNode& node);

// The loaded scheme with what it brings along: the plug-in library it names.
class TScheme {
public:
    std::unique_ptr<TSchemeNode> Root; // SchemeRoot
    std::string Type;                  // SchemeType: root "type", else the file's base name
    TPluginBinding Binding;
    // Where "lib" is looked up: the program's directory.
    std::string LibraryDir = ProgramDirectory();
    // Off for the command-line modes, which never talk to a device: "lib" is then ignored.
    bool LoadLibraries = true;
    // The warnings of the last load, in the order of the file.
    std::vector<TSchemeFinding> Findings;
};

// The file's name without its directory and its last extension: "/opt/TAVR.scm" -> "TAVR".
std::string FileBaseName(const std::string& fileName);

// Replaces the loaded scheme with the one in the file. Steps: destroy the root; parse the XML
// (libxml2, no network, no entities, no DTD); reset the binding; load and bind "lib"; set the
// type; fill the root with the scheme's nodes; check it by every rule of the format
// (CheckSchemeRules) and, with a library that checks schemes, by the plug-in's own rules.
// Raises on every error: an unreadable file ("Не удается открыть файл \"%s\". %s"), bad XML
// ("Ошибка в файле схемы %s, строка %d: %s", libxml2's first error), the library's errors, and
// ESchemeError for the first error of the scheme in the order of the file. After a failure the
// root is empty when the XML or the library failed. The warnings go to scheme.Findings.
void LoadScheme(TScheme& scheme, const std::string& fileName);

// Everything checking the scheme finds, errors and warnings, in the order of the file: what
// LoadScheme refuses and what it warns about, the XML and library errors included (an
// unreadable file still raises). The scheme is left loaded as far as it could be read.
std::vector<TSchemeFinding> CheckSchemeFile(TScheme& scheme, const std::string& fileName);

// Fills `node` from one XML element and, for containers, creates and fills its children.
// Raises ESchemeError (with no file name) for the first error found.
void ParseSchemeNode(TSchemeNode& node, TSchemeNode* parent, _xmlNode* element);

// Table lookups, case-insensitive for Latin and Cyrillic letters; 0 when nothing matches.
int NodeTypeByName(const std::string& text);
int CtrlByName(const std::string& text);
// The "ctrl" text of an editor kind as the table spells it ("Combo"); empty for ckNone and
// outside the table.
const char* CtrlName(int ctrl);
// Every attribute a scheme element is read for, the root's "lib" and "type" included, in the
// order the reader knows them. Names are matched exactly, in this letter case.
std::vector<std::string> SchemeAttributeNames();

struct TEnumEntry {
    std::string Name;
    int32_t Value;
    bool operator==(const TEnumEntry&) const = default;
};

// "A;B=5;C" -> A=0, B=5, C=6. The piece after the last ";" is always an entry, even empty.
// A value that is not a decimal integer raises EConvertError.
std::vector<TEnumEntry> ParseEnum(const std::string& text);
// Position of the first entry whose value equals `value`, or -1.
int EnumIndex(const std::string& text, int32_t value);
// Value of the entry at `position`; outside the list: "Нет значения с индексом %d".
int32_t EnumValue(const std::string& text, int position);
// Name of the entry at `position`, or nullopt.
std::optional<std::string> EnumName(const std::string& text, int position);

// The "Hex" option of a field's "format": true when its value equals "TRUE" in any case.
bool IsHexFormat(const TSchemeNode& node);
