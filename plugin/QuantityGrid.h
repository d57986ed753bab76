#pragma once

// The grid of the measurement and cut dialogs: a header row and one row per display row 1 to
// 22 with its number, the name and designation its caption byte gives, and its value.

#include "plugin/TAVRShared.h"

#include <QTableWidget>

class TQuantityGrid : public QTableWidget {
public:
    enum { NumberColumn, NameColumn, DesignationColumn, ValueColumn };

    explicit TQuantityGrid(QWidget* parent = nullptr);

    // The header, the row numbers and "-" in every value cell.
    void Prepare();
    // The name and designation columns from the caption table.
    void ShowCaptions(const TCaptionTable& table);
    // The value of each row whose caption byte is not 255 from its record slot; the other rows
    // keep what they show.
    void ShowValues(const TMeasurementRecord& record, const TCaptionTable& table);

    // The values in grey while they are those of an earlier cycle.
    void MarkValuesStale(bool stale);

    QString Text(int row, int column) const;
    // The selected cells as a spreadsheet takes them; what Ctrl+C and "Копировать" put on the
    // clipboard.
    QString SelectionText() const;

private:
    void CopySelection();
    void SetText(int row, int column, const QString& text);
    void FitColumns();
};
