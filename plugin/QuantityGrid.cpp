/*
 * Shows the quantities as a read-only table, one row for each, with number, name, designation and
 * value. The constructor creates every cell, and the other methods only change the text or colour
 * of those cells. Prepare writes the headers, row numbers and placeholders and fixes the size;
 * ShowCaptions and ShowValues then fill the rows from a caption table and a record. Both should be
 * given the same table, since it decides the names as well as which rows take a value.
 */
#include "plugin/QuantityGrid.h"

#include "plugin/CopiedCells.h"
#include "plugin/StaleView.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>

#include <QHeaderView>

#include <algorithm>

namespace {

const int RowCount = QuantityCount;
const int RowHeight = 16;
const int ColumnWidths[4] = {50, 180, 40, 100};
const char* const Headers[4] = {"Номер", "Название", "Обозн.", "Значение"};

} // namespace

TQuantityGrid::TQuantityGrid(QWidget* parent) : QTableWidget(RowCount, 4, parent) {
    setObjectName("Grid");
    setAccessibleName("Величины");
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Cells are selected and copied; Tab passes the grid as one control.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false);
    auto* copy = new QAction("&Копировать", this);
    copy->setObjectName("acCopy");
    copy->setShortcut(QKeySequence::Copy);
    // Limited to the grid's own focus, so the copy key still belongs to the other controls of the
    // dialog when they have it.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { CopySelection(); });
    addAction(copy);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int row = 0; row < RowCount; ++row)
        for (int column = 0; column < 4; ++column) {
            // Text, SetText and MarkValuesStale use item() without a null test, so each cell must
            // get its item here.
            auto* item = new QTableWidgetItem;
            Qt::Alignment horizontal =
                column == ValueColumn || column == NumberColumn ? Qt::AlignRight : Qt::AlignLeft;
            item->setTextAlignment(horizontal | Qt::AlignVCenter);
            setItem(row, column, item);
        }
}

QString TQuantityGrid::Text(int row, int column) const {
    return item(row, column)->text();
}

QString TQuantityGrid::SelectionText() const {
    std::vector<TCopiedCell> cells;
    for (const QModelIndex& index : selectedIndexes())
        cells.push_back(
            {index.row(), index.column(), Text(index.row(), index.column()).toStdString()});
    return QString::fromStdString(CopiedCellsText(cells));
}

void TQuantityGrid::CopySelection() {
    QString text = SelectionText();
    // With nothing to copy, the clipboard keeps what it held.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void TQuantityGrid::SetText(int row, int column, const QString& text) {
    item(row, column)->setText(text);
}

void TQuantityGrid::Prepare() {
    QStringList headers;
    for (const char* header : Headers)
        headers << header;
    setHorizontalHeaderLabels(headers);
    for (int row = 0; row < RowCount; ++row) {
        SetText(row, NumberColumn, QString::number(row + 1));
        // The placeholder stays in a row until ShowValues writes a value there.
        SetText(row, ValueColumn, "-");
    }
    FitColumns();
}

// The design's widths and row height, widened where the font needs more, so that every name and
// value shows whole; the grid shows all rows without scrolling.
void TQuantityGrid::FitColumns() {
    QFontMetrics metrics(font());
    int widths[4];
    // The design width is a minimum: for the 50 pixel column a header 30 pixels wide needs 46 and
    // leaves 50, while one of 40 needs 56 and widens it.
    for (int column = 0; column < 4; ++column)
        widths[column] =
            std::max(ColumnWidths[column], metrics.horizontalAdvance(Headers[column]) + 16);
    // Measures the whole quantity list rather than the cells, so the widths do not depend on which
    // captions are shown later.
    for (const TQuantity& q : Quantities) {
        widths[NameColumn] = std::max(widths[NameColumn], metrics.horizontalAdvance(q.Name) + 12);
        widths[DesignationColumn] =
            std::max(widths[DesignationColumn], metrics.horizontalAdvance(q.Designation) + 12);
    }
    widths[ValueColumn] =
        std::max(widths[ValueColumn], metrics.horizontalAdvance("<нет данных>") + 12);
    int total = 0;
    for (int column = 0; column < 4; ++column) {
        setColumnWidth(column, widths[column]);
        total += widths[column];
    }
    int rowHeight = std::max(RowHeight, metrics.height() + 4);
    for (int row = 0; row < RowCount; ++row)
        setRowHeight(row, rowHeight);
    int frame = 2 * frameWidth();
    // The scroll bars are off, so the fixed size has to hold the header, all rows and the frame on
    // both sides; a row left outside could not be scrolled to.
    setFixedSize(total + frame,
                 horizontalHeader()->sizeHint().height() + RowCount * rowHeight + frame);
}

void TQuantityGrid::ShowCaptions(const TCaptionTable& table) {
    for (int row = 0; row < RowCount; ++row) {
        TCaptionLabel label = CaptionLabel(table[row]);
        SetText(row, NameColumn, QString::fromStdString(label.Name));
        SetText(row, DesignationColumn, QString::fromStdString(label.Designation));
    }
}

void TQuantityGrid::MarkValuesStale(bool stale) {
    // An empty brush removes the grey and gives the cell back its default text colour.
    for (int row = 0; row < RowCount; ++row)
        item(row, ValueColumn)->setForeground(stale ? QBrush(StaleTextColor()) : QBrush());
}

void TQuantityGrid::ShowValues(const TMeasurementRecord& record, const TCaptionTable& table) {
    for (int row = 0; row < RowCount; ++row)
        if (CaptionShowsValue(table[row]))
            SetText(row, ValueColumn,
                    QString::fromStdString(FormatMeasuredValue(RecordValue(record, row))));
}
