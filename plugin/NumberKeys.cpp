/*
 * Filters key presses in number edits through an event filter that asks a replaceable rule, and
 * takes the default role away from a dialog's push buttons.
 */
#include "plugin/NumberKeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

bool NumberKeyPasses(const QKeyEvent& event) {
    QString text = event.text();
    if (text.isEmpty())
        return true;
    QChar c = text[0];
    // Control characters pass, so Enter and Ctrl+C, which arrive as text, still work.
    if (c == '\b' || c.category() == QChar::Other_Control)
        return true;
    // isDigit also accepts digits of other scripts; the limit of 128 leaves only 0 to 9.
    return text.size() == 1 && (c.isDigit() || c == ',' || c == '.' || c == '-') &&
           c.unicode() < 128;
}

namespace {

class TKeyPressFilter : public QObject {
public:
    TKeyPressFilter(QObject* parent, std::function<bool(const QKeyEvent&)> passes)
        : QObject(parent), FPasses(std::move(passes)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning true consumes the event before the edit sees it.
        if (event->type() == QEvent::KeyPress && !FPasses(*static_cast<QKeyEvent*>(event)))
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(const QKeyEvent&)> FPasses;
};

} // namespace

void SetKeyPress(QLineEdit* edit, std::function<bool(const QKeyEvent&)> passes) {
    // The edit is the filter's parent and deletes it.
    edit->installEventFilter(new TKeyPressFilter(edit, std::move(passes)));
}

void NoDefaultButtons(QWidget* dialog) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        button->setDefault(false);
        button->setAutoDefault(false);
    }
}
