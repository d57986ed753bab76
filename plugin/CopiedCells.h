#pragma once

// Cells copied out of a window as a spreadsheet takes them from the clipboard.

#include <string>
#include <vector>

struct TCopiedCell {
    int Row;
    int Column;
    std::string Text; // as the window shows it, the user's number format included
};

// The rows and the columns that hold a copied cell, each in its order: cells separated by TABs,
// each row ended by a line end; a place between them without a cell stays empty. Empty for no
// cells.
std::string CopiedCellsText(const std::vector<TCopiedCell>& cells);
