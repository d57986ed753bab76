#include "plugin/StaleView.h"

#include <QLabel>
#include <QLineEdit>

QColor StaleTextColor() {
    return QColor(0x80, 0x80, 0x80);
}

void MarkTextStale(QWidget* widget, bool stale) {
    // A line edit draws its text in Text, a label in WindowText; the rest of the palette, a
    // background of its own included, stays.
    QPalette::ColorRole role =
        qobject_cast<QLineEdit*>(widget) ? QPalette::Text : QPalette::WindowText;
    QPalette palette = widget->palette();
    palette.setColor(role, stale ? StaleTextColor() : QPalette().color(role));
    widget->setPalette(palette);
}

QLabel* CreateDataTimeLabel() {
    auto* label = new QLabel;
    label->setObjectName("DataTimeLabel");
    // Named by the text it shows, like the status panel beside it.
    label->setAccessibleDescription("Время данных");
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance("Данные от 00:00:00") + 8);
    return label;
}
