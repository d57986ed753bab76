/*
 * Turns a loose set of cells into a tab-separated table of just the rows and columns in use.
 */
#include "plugin/CopiedCells.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

std::string CopiedCellsText(const std::vector<TCopiedCell>& cells) {
    std::set<int> rows, columns;
    std::map<std::pair<int, int>, const std::string*> at;
    for (const TCopiedCell& cell : cells) {
        rows.insert(cell.Row);
        columns.insert(cell.Column);
        // A later cell at the same place replaces an earlier one.
        at[{cell.Row, cell.Column}] = &cell.Text;
    }
    std::string text;
    // Cells a at row 0, column 1 and b at row 2, column 3 give a, TAB, line end, TAB, b, line end:
    // row 1 and column 2 vanish.
    for (int row : rows) {
        bool first = true;
        for (int column : columns) {
            if (!first)
                text += '\t';
            first = false;
            auto found = at.find({row, column});
            if (found != at.end())
                text += *found->second;
        }
        text += '\n';
    }
    return text;
}
