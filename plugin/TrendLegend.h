#pragma once

// The legend of the trend plot: an entry a ticked quantity, its colour beside its designation,
// in rows that wrap to the width, so that every name stays whole however many are ticked.
// Clicking an entry hides its curve or shows it again.

#include <QWidget>

#include <vector>

class QToolButton;

class TTrendLegend : public QWidget {
    Q_OBJECT
public:
    explicit TTrendLegend(QWidget* parent = nullptr);

    // The entries, in this order; `shown` tells which curves are drawn.
    void SetEntries(const std::vector<int>& quantities, const std::vector<bool>& shown);
    QToolButton* Entry(int quantity) const;
    const std::vector<QToolButton*>& Entries() const { return FEntries; }

signals:
    void Toggled(int quantity, bool shown);

private:
    void Mark(QToolButton* entry, bool shown);

    std::vector<int> FQuantities;
    std::vector<QToolButton*> FEntries;
    std::vector<int> FShown; // as each entry shows it: 1 shown, 0 hidden, -1 not yet marked
};
