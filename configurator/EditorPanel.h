#pragma once

// The editor panel: one row per field of the selected node, a label and a control chosen by
// the field's editor kind; alternative groups in group boxes of which only the chosen one is
// shown; edits copied back into every selected node; the host functions "SetEnabled" and
// "GetValue" that the fields' formulas call.

#include "Shared/Units/Variant.h"

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QString;
class QWidget;
class TDataNode;

class TEditor {
public:
    int Kind = 0;               // TCtrlKind: Edit, Check, Combo or Radio
    QWidget* Control = nullptr; // for Radio the panel holding the buttons
    QLabel* FieldLabel = nullptr;
    std::string Name;
    TDataNode* Node = nullptr; // the field, a child of the first selected node
    bool Modified = false;     // the user changed the control; stays set
    // Edit: the value of the text last typed that the field accepts, and the value kept when
    // the field was last left (or built); a refused text leaves the kept one in force.
    Variant Typed;
    Variant Kept;
    bool Refused = false; // Edit: the text shown is refused; marked until corrected or left
};

class TEditorPanel : public QObject {
public:
    // `panel` is the scroll box's content widget; `selection` the window's selected nodes.
    TEditorPanel(QWidget* panel, std::vector<TDataNode*>& selection);
    ~TEditorPanel() override;

    // Fills the panel for the node (the first selected one). An error while it builds leaves
    // the rows built so far and propagates.
    void BuildEditors(TDataNode* node);
    void ClearEditors();
    // Copies the values of modified editors into the same field of every selected node.
    void StoreEditors();

    // The width the rows of a node take on the panel, with or without group boxes.
    static int RowsWidth(bool grouped);

    void EditorEnter(int tag);
    void EditorChange(int tag);
    // Puts a grouped row into the box "GroupBox%d", made at `rowTop` when it is not there yet.
    void PlaceInGroup(TEditor& editor, int group, int visibleGroup, const std::string& captions,
                      int rowTop);
    // "SetEnabled"(enabled, name, ...) and "GetValue"(name) over the editors shown.
    Variant HostFunction(int tag, const std::vector<Variant>& args);
    // What "GetValue" gives for an editor: an Edit's text, a Check's state, the name of the
    // selected Combo entry or checked Radio button (empty text when none).
    Variant EditorValue(const TEditor& editor) const;
    // The value an editor's control stores back into its field.
    Variant ControlValue(const TEditor& editor) const;

    QWidget* Panel;
    std::vector<TDataNode*>& Selection;
    std::vector<std::unique_ptr<TEditor>> Editors;
    bool Building = false;
    // Called when an editor gets the focus, with its field (the window shows the field's name
    // and description).
    std::function<void(const TDataNode&)> OnEnter;
    // Shows an error raised while a control event is handled (the window's error box).
    std::function<void(const std::exception&)> OnError;
    // The user changed a value that the field accepts.
    std::function<void()> OnModified;
    // A text for the status bar: why a typed value is refused; empty for the usual hint.
    std::function<void(const QString&)> OnHint;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void CreateEditors(TDataNode& node);
    int PlaceRow(TEditor& editor, int index, int rowTop, int& visibleGroup,
                 std::string& groupCaptions);
    QWidget* CreateControl(TEditor& editor, int index, const std::vector<std::string>& names);
    void Watch(QWidget* control, int index);
    // Handles a control event; an error goes to OnError instead of through Qt.
    void Handle(void (TEditorPanel::*handler)(int), int tag);
    void RunOnChange(const TEditor& editor);
    // Reads the text of an Edit: accepted values become Typed, refused ones mark the field and
    // say why. True when accepted.
    bool ReadTypedText(TEditor& editor);
    // Leaving an Edit with a refused text: it shows the value kept again.
    void EditorLeave(int tag);
    void MarkRefused(TEditor& editor, bool refused);
    void ShowPanel();
    // Sizes the panel to its visible rows, with a margin of 8.
    void FitPanel();
};
