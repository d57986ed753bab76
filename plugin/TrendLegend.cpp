/*
 * Shows a trend's curves as a wrapping row of checkable buttons, each with a colour swatch.
 * SetEntries rebuilds the buttons only when the list of quantities changes and otherwise just
 * brings their states up to date. FEntries, FQuantities and FShown run in parallel, one index per
 * button. A click goes through Mark, which redraws the swatch and records the state, and then out
 * as Toggled; states set by SetEntries raise no Toggled.
 */
#include "plugin/TrendLegend.h"

#include "plugin/TAVRShared.h"
#include "plugin/TrendSeries.h"

#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>

namespace {

// Lays its items out left to right and starts a new row where the width ends.
class TFlowLayout : public QLayout {
public:
    explicit TFlowLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~TFlowLayout() override {
        // The layout owns its items, and QLayout's destructor doesn't delete them; takeAt gives
        // null once the list is empty, which ends the loop.
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { FItems.push_back(item); }
    int count() const override { return static_cast<int>(FItems.size()); }
    QLayoutItem* itemAt(int index) const override {
        return index >= 0 && index < count() ? FItems[index] : nullptr;
    }
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= count())
            return nullptr;
        QLayoutItem* item = FItems[index];
        FItems.erase(FItems.begin() + index);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        Arrange(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    // The widest and the tallest item set the minimum, since rows can wrap down to one item each.
    QSize minimumSize() const override {
        QSize size;
        for (QLayoutItem* item : FItems)
            size = size.expandedTo(item->minimumSize());
        return size;
    }

private:
    // Returns the height the rows need at rect's width. With place false nothing moves, so
    // heightForWidth can ask for a width without touching the buttons.
    int Arrange(const QRect& rect, bool place) const {
        constexpr int Spacing = 2;
        int x = rect.x(), y = rect.y(), rowHeight = 0;
        for (QLayoutItem* item : FItems) {
            const QSize size = item->sizeHint();
            // The first test keeps an item wider than the row from leaving an empty row above
            // itself. QRect::right() is the last pixel inside, hence the + 1: at width 100, two
            // items of 49 with the gap of 2 end exactly at 100 and share a row, and a third wraps.
            if (x > rect.x() && x + size.width() > rect.right() + 1) {
                x = rect.x();
                y += rowHeight + Spacing;
                rowHeight = 0;
            }
            if (place)
                item->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + Spacing;
            rowHeight = std::max(rowHeight, size.height());
        }
        return y + rowHeight - rect.y();
    }

    std::vector<QLayoutItem*> FItems;
};

QIcon Swatch(int quantity, bool shown) {
    QPixmap pixmap(16, 10);
    // A new pixmap's content is undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QColor colour = QColor::fromRgb(TrendQuantityColour(quantity));
    if (shown)
        painter.fillRect(QRect(0, 3, 16, 4), colour);
    else {
        painter.setPen(colour);
        // The one-pixel pen adds a pixel to each dimension, so the outline covers the same 16 by 4
        // area as the filled bar.
        painter.drawRect(QRect(0, 3, 15, 3));
    }
    return QIcon(pixmap);
}

} // namespace

TTrendLegend::TTrendLegend(QWidget* parent) : QWidget(parent) {
    new TFlowLayout(this);
    setAccessibleName("Легенда");
    // Flat entries; a hidden curve's name in grey.
    setStyleSheet("QToolButton { border: none; padding: 1px 3px; color: palette(window-text); }"
                  "QToolButton:!checked { color: gray; }");
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout wouldn't ask for the height that wrapped rows need.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TTrendLegend::SetEntries(const std::vector<int>& quantities, const std::vector<bool>& shown) {
    if (quantities != FQuantities) {
        // Deleting a button also makes the layout drop its item.
        for (QToolButton* entry : FEntries)
            delete entry;
        FEntries.clear();
        FShown.clear();
        FQuantities = quantities;
        for (int quantity : quantities) {
            auto* entry = new QToolButton(this);
            // The lookup is unchecked: quantities must lie within 0 to QuantityCount - 1.
            const QString designation = QString::fromUtf8(Quantities[quantity].Designation);
            entry->setText(designation);
            entry->setAccessibleName(designation);
            entry->setToolTip(QString::fromUtf8(Quantities[quantity].Name) +
                              " — щелчок скрывает или показывает кривую");
            entry->setCheckable(true);
            entry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            entry->setFocusPolicy(Qt::TabFocus);
            connect(entry, &QToolButton::toggled, this, [this, entry, quantity](bool checked) {
                // Marked before the signal goes out, so a SetEntries call made in response finds
                // FShown current and skips this entry.
                Mark(entry, checked);
                emit Toggled(quantity, checked);
            });
            layout()->addWidget(entry);
            FEntries.push_back(entry);
            // A child added to a parent already on screen stays hidden until shown.
            entry->show();
        }
        updateGeometry();
    }
    // Each reading redraws the plot and comes here: only an entry whose state changed is
    // repainted.
    FShown.resize(FEntries.size(), -1);
    for (size_t i = 0; i < FEntries.size(); ++i) {
        // Entries beyond the end of shown count as hidden.
        const bool on = i < shown.size() && shown[i];
        // The -1 of a new entry equals neither 0 nor 1, so its swatch is drawn at the first pass.
        if (FShown[i] == static_cast<int>(on))
            continue;
        // Keeps setChecked from raising Toggled as if the user had clicked; it silences the
        // handler above too, so Mark is called directly.
        const QSignalBlocker blocker(FEntries[i]);
        FEntries[i]->setChecked(on);
        Mark(FEntries[i], on);
    }
}

// Null when the quantity has no entry.
QToolButton* TTrendLegend::Entry(int quantity) const {
    for (size_t i = 0; i < FQuantities.size(); ++i)
        if (FQuantities[i] == quantity)
            return FEntries[i];
    return nullptr;
}

void TTrendLegend::Mark(QToolButton* entry, bool shown) {
    const size_t index =
        static_cast<size_t>(std::find(FEntries.begin(), FEntries.end(), entry) - FEntries.begin());
    // An entry not in the list gives an index equal to the size and is ignored.
    if (index < FQuantities.size()) {
        entry->setIcon(Swatch(FQuantities[index], shown));
        FShown.resize(FEntries.size(), -1);
        FShown[index] = shown;
    }
}
