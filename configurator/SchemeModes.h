#pragma once

// Command-line modes for scheme authors. They open no window and never talk to a device: the
// scheme is loaded without its plug-in library.
//
//   --layout SCHEME                 every field of a new data tree, one line each
//   --new SCHEME -o FILE.hex        the parameter file that "Создать" then "Сохранить" write
//   --dump FILE.hex [--scheme SCHEME]
//                                   every active field of the file with its value; the scheme
//                                   by the file name rule unless given
//   --diff A.hex B.hex [--scheme SCHEME]
//                                   the fields whose values differ
//   --check SCHEME [FILE.hex]       every finding of the scheme check, "FILE:LINE: path: text";
//                                   with a file, also what the file lacks or holds beyond the
//                                   scheme's fields. 0 without errors, 1 with one
//
// Lines are tab-separated. --layout: path, type, address (hex), size, bits ("4..6" or "-"),
// group ("-" when none), default. --dump: path, type, address (hex), value, and the
// enumeration name of the value when the field has an enumeration.

#include "configurator/DataTree.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Runs the mode that args[0] names. nullopt when it names none of these; otherwise the exit
// status: 0 on success, 1 with the error text on `err`, 2 with a usage line on bad arguments.
std::optional<int> RunSchemeMode(const std::vector<std::string>& args, std::ostream& out,
                                 std::ostream& err);

// The lines of --layout for every field of the tree, and of --dump for every active field.
void WriteLayout(const TDataNode& root, std::ostream& out);
void WriteValues(const TDataNode& root, std::ostream& out);
