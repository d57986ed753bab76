/*
 * Shows the named fields of one node as rows of label and control, and writes the user's changes
 * back into every selected node. BuildEditors clears the panel, sorts the fields into Editors,
 * creates and places a control for each, then runs their formulas. A control knows its editor only
 * by its position in Editors, so that order must hold while the controls live. Edits stay in the
 * controls, and in Typed and Kept for text, until StoreEditors copies them into the tree; whatever
 * is not stored before the next build or clear is lost. Building keeps the handlers quiet while
 * code changes the controls.
 */
#include "configurator/EditorPanel.h"

#include "Shared/Units/Express.h"
#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "configurator/DataTree.h"
#include "configurator/EditorValues.h"
#include "configurator/HostFunctions.h"
#include "configurator/SchemeModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStatusTipEvent>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int RowLeft = 8;
constexpr int ControlLeft = 218;
constexpr int ControlWidth = 210;
constexpr int ControlHeight = 20;
constexpr int GroupBoxWidth = 444;
const char* const TagProperty = "Tag";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QString GroupBoxName(int group) {
    return QString("GroupBox%1").arg(group);
}

// Searches direct children only, because the boxes sit on the panel itself; null means that no row
// of the group has been placed yet.
QWidget* FindGroupBox(QWidget* panel, int group) {
    QString name = GroupBoxName(group);
    for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return w;
    return nullptr;
}

// The sort of the rows: ungrouped fields first, then by group, by "order", by name.
bool RowBefore(const std::unique_ptr<TEditor>& a, const std::unique_ptr<TEditor>& b) {
    // An ungrouped field has Group -1 and so sorts before group 0. A selector that is itself
    // ungrouped is therefore placed before the grouped rows that need its captions and choice.
    const TSchemeNode& x = *a->Node->Scheme;
    const TSchemeNode& y = *b->Node->Scheme;
    if (x.Group != y.Group)
        return x.Group < y.Group;
    if (x.Order != y.Order)
        return x.Order < y.Order;
    return CompareText(x.Name, y.Name) < 0;
}

// Nodes that one panel edits together: instances of one scheme node, or elements of one
// Array or List (elements of different ones have different fields at the same positions).
bool SameKind(const TDataNode& a, const TDataNode& b) {
    // Elements have no scheme node. An element beside a container compares unequal here, while two
    // elements go on to their parents, so elements from two instances of the same Array still
    // match.
    if (a.Scheme || b.Scheme)
        return a.Scheme == b.Scheme;
    return a.Parent && b.Parent && a.Parent->Scheme == b.Parent->Scheme;
}

std::vector<std::string> EnumNames(const std::string& enumText) {
    std::vector<std::string> names;
    if (!enumText.empty())
        for (const TEnumEntry& e : ParseEnum(enumText))
            names.push_back(e.Name);
    return names;
}

// A drop-down list whose hint leaves the status bar when its popup closes: the pointer is then
// elsewhere, and no leave event would take it away.
class TEditorComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    void hidePopup() override {
        QComboBox::hidePopup();
        // An empty tip clears the status bar; sent to the combo, it travels up the parents like
        // the tip it replaces.
        QStatusTipEvent tip{QString()};
        QCoreApplication::sendEvent(this, &tip);
    }
};

// An empty description leaves the present tips alone, so ReadTypedText has to clear a refusal's
// tooltip itself.
void SetHint(QWidget* w, const std::string& desc) {
    if (desc.empty())
        return;
    w->setToolTip(Q(desc));
    w->setStatusTip(Q(desc));
}

} // namespace

TEditorPanel::TEditorPanel(QWidget* panel, std::vector<TDataNode*>& selection)
    : Panel(panel), Selection(selection) {
    // The handler captures this, so the destructor takes it back before it destroys the editors.
    SetHostFunctionHandler(
        [this](int tag, const std::vector<Variant>& args) { return HostFunction(tag, args); });
}

TEditorPanel::~TEditorPanel() {
    SetHostFunctionHandler(nullptr);
    ClearEditors();
}

void TEditorPanel::BuildEditors(TDataNode* node) {
    Building = true;
    Panel->hide();
    // Runs on every way out, early returns and exceptions included, so the panel is never left
    // hidden or with Building set.
    struct TShowAtEnd {
        TEditorPanel* Self;
        ~TShowAtEnd() {
            Self->ShowPanel();
            Self->Building = false;
        }
    } showAtEnd{this};
    ClearEditors();
    // Set again because ClearEditors ends by resetting it.
    Building = true;
    SUITE_ASSERT(node != nullptr);
    SUITE_ASSERT(node->Children.has_value());
    if (Selection.empty())
        return;
    // StoreEditors addresses fields by position, which fits only nodes of one kind. A mixed
    // selection gets an empty panel, and storing then does nothing.
    for (const TDataNode* other : Selection)
        if (!SameKind(*other, *Selection.front()))
            return;
    CreateEditors(*node);
    // visibleGroup and groupCaptions pass from row to row: a selector's row sets them and the
    // grouped rows after it read them. -1 means no choice yet.
    int rowTop = 8, visibleGroup = -1;
    std::string groupCaptions;
    try {
        for (size_t i = 0; i < Editors.size(); ++i)
            rowTop =
                PlaceRow(*Editors[i], static_cast<int>(i), rowTop, visibleGroup, groupCaptions);
    } catch (...) {
        // A field whose value cannot be shown (a default that is no number) leaves no panel
        // at all rather than a part of one with a stray control.
        ClearEditors();
        Building = true;
        throw;
    }
    // Waits until every row exists, because a formula may enable or read an editor further down.
    // An error here propagates but leaves the rows in place.
    for (const auto& editor : Editors)
        RunOnChange(*editor);
}

void TEditorPanel::CreateEditors(TDataNode& node) {
    for (const auto& child : *node.Children) {
        // Containers and fields without a name get no row.
        if (!child->IsLeaf() || child->Scheme->Name.empty())
            continue;
        auto editor = std::make_unique<TEditor>();
        editor->Name = child->Scheme->Name;
        editor->Node = child.get();
        editor->Kind = EditorKind(*child->Scheme);
        Editors.push_back(std::move(editor));
    }
    // Indexes are handed to the controls only after this sort. Being stable, it keeps fields that
    // compare equal in tree order.
    std::stable_sort(Editors.begin(), Editors.end(), RowBefore);
}

// Creates and places one row and returns the top of the next. An ungrouped row with a control 20
// high moves rowTop from 8 to 32, and a separator adds 20 more.
int TEditorPanel::PlaceRow(TEditor& editor, int index, int rowTop, int& visibleGroup,
                           std::string& groupCaptions) {
    const TSchemeNode& field = *editor.Node->Scheme;
    Variant value = editor.Node->Value;
    // An empty Sep still draws the line, only without a caption; NoSeparator alone means no line.
    if (field.Sep != NoSeparator) {
        auto* line = new QFrame(Panel);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setGeometry(RowLeft, rowTop + 10, 250, 2);
        if (!field.Sep.empty()) {
            auto* caption = new QLabel(" " + Q(field.Sep) + " ", Panel);
            caption->setAutoFillBackground(true); // drawn over the line
            caption->adjustSize();
            // Centres the caption on the line: one 100 wide starts at (254 - 100) / 2 + 8 = 85.
            caption->move((254 - caption->width()) / 2 + RowLeft, rowTop + 4);
        }
        rowTop += 20;
    }
    editor.FieldLabel = new QLabel(Q(field.Name) + ":", Panel);
    editor.FieldLabel->setGeometry(RowLeft, rowTop + 4, ControlWidth,
                                   editor.FieldLabel->sizeHint().height());
    std::vector<std::string> names = EnumNames(field.Enum);
    editor.Control = CreateControl(editor, index, names);
    // A screen reader names the control by its label.
    editor.Control->setAccessibleName(editor.FieldLabel->text());
    editor.FieldLabel->setBuddy(editor.Control);
    int height = editor.Control->height();
    if (!field.Groups.empty()) {
        groupCaptions = field.Groups;
        visibleGroup = EnumPosition(field, value);
    }
    if (field.Group == -1) {
        editor.Control->move(ControlLeft, rowTop);
        editor.FieldLabel->move(RowLeft, rowTop + 4);
        rowTop += height + 4;
    } else {
        // rowTop does not move on here, so the boxes of alternative groups are made one over
        // another and the shown one takes the place.
        PlaceInGroup(editor, field.Group, visibleGroup, groupCaptions, rowTop);
    }
    if (editor.Kind == ckCombo) {
        auto* combo = static_cast<QComboBox*>(editor.Control);
        // Filling the list and setting its index reach no handler, since activated fires only on a
        // choice by the user.
        for (const std::string& name : names)
            combo->addItem(Q(name));
        combo->setCurrentIndex(EnumPosition(field, value));
    }
    return rowTop;
}

// Creates the control with its value and events, at a provisional top of 0; PlaceRow moves it once
// its height is known. The lambdas keep the index, not the editor, and end with the control.
QWidget* TEditorPanel::CreateControl(TEditor& editor, int index,
                                     const std::vector<std::string>& names) {
    const TSchemeNode& field = *editor.Node->Scheme;
    const Variant& value = editor.Node->Value;
    QWidget* control = nullptr;
    int height = ControlHeight;
    switch (editor.Kind) {
    case ckEdit: {
        auto* edit = new QLineEdit(Panel);
        // Set before textChanged is connected, so the first text does not count as an edit.
        edit->setText(Q(EditText(field, value)));
        editor.Typed = value;
        editor.Kept = value;
        connect(edit, &QLineEdit::textChanged, this,
                [this, index] { Handle(&TEditorPanel::EditorChange, index); });
        connect(edit, &QLineEdit::editingFinished, this,
                [this, index] { Handle(&TEditorPanel::EditorLeave, index); });
        control = edit;
        break;
    }
    case ckCheck: {
        auto* check = new QCheckBox(Panel);
        check->setChecked(value.AsBoolean());
        connect(check, &QCheckBox::clicked, this,
                [this, index] { Handle(&TEditorPanel::EditorChange, index); });
        control = check;
        break;
    }
    case ckCombo: {
        auto* combo = new TEditorComboBox(Panel);
        combo->setEditable(false);
        connect(combo, &QComboBox::activated, this,
                [this, index] { Handle(&TEditorPanel::EditorChange, index); });
        control = combo;
        break;
    }
    case ckRadio: {
        auto* group = new QWidget(Panel);
        int checked = EnumPosition(field, value);
        for (size_t pos = 0; pos < names.size(); ++pos) {
            auto* button = new QRadioButton(Q(names[pos]), group);
            button->adjustSize();
            button->move(0, 20 * static_cast<int>(pos) + 4);
            button->setChecked(static_cast<int>(pos) == checked);
            SetHint(button, field.Desc);
            // The focus goes to a button, not to the widget around it, so each button carries the
            // index as well.
            Watch(button, index);
            connect(button, &QRadioButton::clicked, this,
                    [this, index] { Handle(&TEditorPanel::EditorChange, index); });
        }
        // Three names give a height of 64, with the buttons at 4, 24 and 44.
        height = 20 * static_cast<int>(names.size()) + 4;
        control = group;
        break;
    }
    default:
        SUITE_ASSERT(false);
    }
    control->setGeometry(ControlLeft, 0, ControlWidth, height);
    SetHint(control, field.Desc);
    Watch(control, index);
    return control;
}

void TEditorPanel::Watch(QWidget* control, int index) {
    control->setProperty(TagProperty, index);
    control->installEventFilter(this);
}

// Grows the box by the row and puts the row at its bottom. With controls 20 high, a new box goes
// from 20 to 44 and the control sits at 16; the next row makes it 68 and sits at 40.
void TEditorPanel::PlaceInGroup(TEditor& editor, int group, int visibleGroup,
                                const std::string& captions, int rowTop) {
    SUITE_ASSERT(group >= 0);
    QWidget* box = FindGroupBox(Panel, group);
    if (!box) {
        std::vector<std::string> pieces = SplitText(';', captions);
        // A group beyond the captions gets a box without a title: two pieces serve groups 0 and 1,
        // and group 2 stays blank.
        QString caption = static_cast<int>(pieces.size()) > group ? Q(pieces[group]) : QString();
        auto* groupBox = new QGroupBox(caption, Panel);
        groupBox->setObjectName(GroupBoxName(group));
        groupBox->setGeometry(RowLeft, rowTop, GroupBoxWidth, 20);
        box = groupBox;
    }
    int height = editor.Control->height();
    box->resize(box->width(), box->height() + height + 4);
    editor.Control->setParent(box);
    editor.FieldLabel->setParent(box);
    int top = box->height() - height - 8;
    editor.Control->move(ControlLeft, top);
    // Moved 4 to the right, the label ends where the control begins.
    editor.FieldLabel->setGeometry(editor.FieldLabel->x() + 4, top + 4,
                                   ControlLeft - editor.FieldLabel->x() - 4,
                                   editor.FieldLabel->height());
    // With visibleGroup at -1 no box is hidden.
    if (visibleGroup != -1 && visibleGroup != group)
        box->hide();
}

void TEditorPanel::ShowPanel() {
    // Children count in the bounding box only once shown.
    Panel->show();
    FitPanel();
}

// Gives 8 + 444 + 8 = 460 with group boxes and 218 + 210 + 8 = 436 without.
int TEditorPanel::RowsWidth(bool grouped) {
    return (grouped ? RowLeft + GroupBoxWidth : ControlLeft + ControlWidth) + 8;
}

void TEditorPanel::FitPanel() {
    // The united 1 by 1 rectangle keeps an empty panel at a valid 8 by 8.
    QRect used = Panel->childrenRect().united(QRect(0, 0, 1, 1));
    Panel->resize(used.right() + 8, used.bottom() + 8);
}

void TEditorPanel::ClearEditors() {
    // Deleting a focused control can move the focus or end an edit; the flag stops such events
    // from reaching editors that are going away.
    Building = true;
    // Direct children only: a group box deletes the rows moved into it, so listing those too would
    // delete them twice.
    QList<QWidget*> controls = Panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
        delete *it;
    Editors.clear();
    Building = false;
}

void TEditorPanel::RunOnChange(const TEditor& editor) {
    if (TExpression* formula = editor.Node->Scheme->OnChange.get())
        formula->Evaluate();
}

bool TEditorPanel::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::FocusIn) {
        // Only controls given to Watch have the property; focus events of other objects pass by.
        QVariant tag = watched->property(TagProperty);
        if (tag.isValid())
            Handle(&TEditorPanel::EditorEnter, tag.toInt());
    }
    return QObject::eventFilter(watched, e);
}

// Without an OnError the error ends here. Changes the handler made before it threw remain.
void TEditorPanel::Handle(void (TEditorPanel::*handler)(int), int tag) {
    try {
        (this->*handler)(tag);
    } catch (const std::exception& e) {
        if (OnError)
            OnError(e);
    }
}

void TEditorPanel::EditorEnter(int tag) {
    if (Building || tag < 0 || tag >= static_cast<int>(Editors.size()))
        return;
    if (OnEnter)
        OnEnter(*Editors[tag]->Node);
}

void TEditorPanel::EditorChange(int tag) {
    if (Building)
        return;
    TEditor& editor = *Editors.at(tag);
    // A refused text ends the matter: no Modified, no OnModified and no formula.
    if (editor.Kind == ckEdit && !ReadTypedText(editor))
        return;
    editor.Modified = true;
    if (OnModified)
        OnModified();
    // The node still holds its old value here; formulas see the new one through GetValue, which
    // reads the control.
    RunOnChange(editor);
    auto* combo = qobject_cast<QComboBox*>(editor.Control);
    if (editor.Node->Scheme->Groups.empty() || !combo)
        return;
    // The position in the list is the group number, so choosing the third entry shows GroupBox2
    // and hides the others.
    for (int g = 0; g <= 255; ++g)
        if (QWidget* box = FindGroupBox(Panel, g))
            box->setVisible(g == combo->currentIndex());
    // The scroll range follows the box now shown, which may be taller than the one before.
    FitPanel();
}

// Only a conversion error counts as a refusal; others go on to Handle. Typed keeps its last
// accepted value when the text is refused.
bool TEditorPanel::ReadTypedText(TEditor& editor) {
    const std::string text = static_cast<QLineEdit*>(editor.Control)->text().toStdString();
    try {
        editor.Typed = EditValue(*editor.Node->Scheme, text);
    } catch (const EConvertError& e) {
        MarkRefused(editor, true);
        editor.Control->setToolTip(QString::fromStdString(e.Message()));
        if (OnHint)
            OnHint(QString::fromStdString(e.Message()));
        return false;
    }
    if (editor.Refused) {
        MarkRefused(editor, false);
        SetHint(editor.Control, editor.Node->Scheme->Desc);
        if (editor.Node->Scheme->Desc.empty())
            editor.Control->setToolTip(QString());
        if (OnHint)
            OnHint(QString());
    }
    return true;
}

void TEditorPanel::MarkRefused(TEditor& editor, bool refused) {
    editor.Refused = refused;
    // Starting from the parent's palette makes a call with false restore the normal colours.
    QPalette palette = editor.Control->parentWidget()->palette();
    if (refused)
        palette.setColor(QPalette::Base, QColor(255, 210, 210));
    editor.Control->setPalette(palette);
}

// Runs on Enter as well as on loss of focus, since editingFinished reports both; either makes an
// accepted text the value to fall back to.
void TEditorPanel::EditorLeave(int tag) {
    if (Building || tag < 0 || tag >= static_cast<int>(Editors.size()))
        return;
    TEditor& editor = *Editors[tag];
    if (!editor.Refused) {
        editor.Kept = editor.Typed;
        return;
    }
    // The text goes back to the value the field keeps.
    editor.Typed = editor.Kept;
    // Keeps the restored text from counting as an edit. ReadTypedText is then called directly, to
    // take away the mark and the message.
    Building = true;
    static_cast<QLineEdit*>(editor.Control)
        ->setText(Q(EditText(*editor.Node->Scheme, editor.Kept)));
    Building = false;
    ReadTypedText(editor);
}

Variant TEditorPanel::ControlValue(const TEditor& editor) const {
    const TSchemeNode& field = *editor.Node->Scheme;
    switch (editor.Kind) {
    case ckEdit:
        // Falls back to Kept, not to the last accepted text. With 5 kept, typing 1, then 12, then
        // a refused 12x gives 5, although Typed holds 12.
        return editor.Refused ? editor.Kept : editor.Typed;
    case ckCheck:
        return Variant(static_cast<QCheckBox*>(editor.Control)->isChecked());
    case ckCombo:
        return EnumPositionValue(field, static_cast<QComboBox*>(editor.Control)->currentIndex());
    case ckRadio: {
        // The buttons come in the order of their creation, which is the order of the enumeration,
        // so pos is the entry's position.
        QList<QRadioButton*> buttons = editor.Control->findChildren<QRadioButton*>();
        for (int pos = 0; pos < buttons.size(); ++pos)
            if (buttons[pos]->isChecked())
                return EnumPositionValue(field, pos);
        // None checked: the stored value matched no entry and the user picked none.
        return editor.Node->Value;
    }
    default:
        SUITE_ASSERT(false);
        return {};
    }
}

void TEditorPanel::StoreEditors() {
    for (const auto& editor : Editors) {
        // Untouched fields are skipped, so selected nodes that differ in them keep their own
        // values.
        if (!editor->Modified)
            continue;
        Variant value = ControlValue(*editor);
        // The position is taken in the tree, not in Editors, whose order is sorted.
        int position = editor->Node->Index();
        for (TDataNode* node : Selection) {
            SUITE_ASSERT(node->Children.has_value() &&
                         position < static_cast<int>(node->Children->size()));
            (*node->Children)[position]->Value = value;
        }
    }
}

// Gives what the control shows, not what would be stored: an Edit returns its text even while it
// is refused, and lists return names, not values.
Variant TEditorPanel::EditorValue(const TEditor& editor) const {
    switch (editor.Kind) {
    case ckEdit:
        return Variant(static_cast<QLineEdit*>(editor.Control)->text().toStdString());
    case ckCheck:
        return Variant(static_cast<QCheckBox*>(editor.Control)->isChecked());
    case ckCombo:
        return Variant(static_cast<QComboBox*>(editor.Control)->currentText().toStdString());
    case ckRadio:
        for (QRadioButton* button : editor.Control->findChildren<QRadioButton*>())
            if (button->isChecked())
                return Variant(button->text().toStdString());
        return Variant(std::string());
    default:
        SUITE_ASSERT(false);
        return {};
    }
}

Variant TEditorPanel::HostFunction(int tag, const std::vector<Variant>& args) {
    Variant result;
    if (tag == SetEnabledTag) {
        SUITE_ASSERT(args.size() >= 2);
        bool enabled = args[0].AsBoolean();
        // Every editor with a matching name is switched, case ignored; a name without an editor
        // has no effect.
        for (const auto& editor : Editors)
            for (size_t k = 1; k < args.size(); ++k)
                if (SameText(args[k].AsString(), editor->Name)) {
                    editor->Control->setEnabled(enabled);
                    editor->FieldLabel->setEnabled(enabled);
                }
    } else if (tag == GetValueTag) {
        SUITE_ASSERT(args.size() == 1);
        std::string name = args[0].AsString();
        // The first match in row order answers; without one the result stays an empty Variant.
        for (const auto& editor : Editors)
            if (SameText(name, editor->Name))
                return EditorValue(*editor);
    }
    return result;
}
