#pragma once

// Naming what a parameter write's read-back found changed, in the fields of the data tree that
// was written: the paths and value texts of the file comparison.

#include "Shared/Units/ReadBack.h"
#include "configurator/DataTree.h"
#include "configurator/ParamDiff.h"

#include <string>
#include <vector>

// The active fields of the tree whose value text differs between the bytes written (ValueA)
// and the bytes read back (ValueB), in tree order; fields the read-back did not cover are left
// out. `unnamed` receives the differing bytes that no differing field holds.
std::vector<TFieldDifference> ReadBackDifferences(const TDataNode& root,
                                                  const EReadBackError& error,
                                                  std::vector<TByteDifference>* unnamed = nullptr);

// The error text: "После записи прочитано другое значение: PATH: записано A, прочитано B; ..."
// with the fields first, then the bytes no field names.
std::string ReadBackErrorText(const TDataNode& root, const EReadBackError& error);
