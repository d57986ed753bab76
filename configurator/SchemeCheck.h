#pragma once

// The rules of the scheme format beyond what reading a scheme file checks: what makes a load, a
// save or an exchange fail later, or drops data in a way the format does not define (errors),
// and what the format allows but a scheme seldom means (warnings). LoadScheme refuses a scheme
// with an error; `configurator --check` prints every finding.

#include "configurator/SchemeModel.h"

#include <string>
#include <vector>

class TMemory;

// Appends the findings of the rules over a scheme read in full (its nodes' own errors were
// found while reading):
// errors — a bit field's bit below 0, bit count outside 1..31 or bits past its type; "group" on
// a container; a field of a group with no selector before it; an Array without fields; an
// enumeration value that is no integer; a formula that names a field its panel does not show;
// a default that cannot be stored; a field outside the parameter memory (0000..FFFF);
// warnings — duplicate names under one parent, fields that overlap outside alternative groups,
// repeated enumeration values, a default outside its type's range or bits.
void CheckSchemeRules(const TSchemeNode& root, std::vector<TSchemeFinding>& findings);

// With a library that checks schemes ("CheckParams"): the plug-in's refusal of the parameter
// area of a new data tree, as an error at the root.
void CheckSchemeForPlugin(const TScheme& scheme, std::vector<TSchemeFinding>& findings);

// The plug-in's refusal of the image's first block as the area of an exchange (empty when it
// has no such check or accepts it).
std::string PluginParamsRefusal(const TScheme& scheme, const TMemory& image);

// With a parameter file: a warning for every active field whose bytes the file lacks (at the
// field, in the scheme), and for every run of the file's bytes that no active field holds (at
// its line in `hexFile`, named as given).
void CheckParamFile(const TScheme& scheme, const std::string& hexFile,
                    std::vector<TSchemeFinding>& fieldFindings,
                    std::vector<TSchemeFinding>& fileFindings);
