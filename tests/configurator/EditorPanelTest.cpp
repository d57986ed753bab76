/*
 * Drives the configurator's main window with simulated mouse and keyboard input and checks the
 * editor panel built for the selected tree nodes. The fixture writes a scheme into its own folder
 * and opens a window on it; tests then pick nodes by caption path and controls by field name. Text
 * typed into a field stays in its control until the selection changes, so a test typically edits,
 * clicks another node and then reads the data tree. A selection change also builds the controls
 * again, so pointers to them must be fetched anew afterwards. Two tests open a window on a small
 * scheme of their own instead. The decimal separator in FormatSettings() is shared by the whole
 * process, and several expected texts need it to be a comma.
 */
#include "configurator/EditorPanel.h"

#include "Shared/Forms/Mnemonics.h"
#include "Shared/Units/TextLocale.h"
#include "WindowTestHelpers.h"
#include "configurator/DataTree.h"
#include "configurator/MainFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

// Registered during static initialisation, so its set-up runs before the first test creates a
// widget. GoogleTest owns the environment object and deletes it; it must not be deleted here.
static auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// GoogleTest creates a new fixture for each test, so files, window and edits do not carry over
// from one test to the next. The helpers report a missing item with non-fatal failures, so the
// test goes on after them and shows its later mismatches too.
class EditorPanelTest : public ::testing::Test {
protected:
    // The scheme has to be on disk before the frame is built, because the tests use its nodes
    // without any further loading step. Simulated clicks need a window that is really on screen,
    // hence the wait; if it fails, the fatal assertion in SetUp keeps the test body from running.
    void SetUp() override {
        Folder.Write("TAVR.scm", TestScheme);
        Frame = std::make_unique<TMainFrame>(Folder.ProgramFile());
        Frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
    }

    // The tree node at a path of captions below the root ("Общие", "Записи/Элемент 1").
    QTreeWidgetItem* Item(const QString& path) {
        // The walk starts at the single root, which is not part of the path, so an empty path
        // gives the root itself.
        QTreeWidgetItem* item = Part<QTreeWidget>(*Frame, "Tree")->topLevelItem(0);
        for (const QString& caption : path.split('/', Qt::SkipEmptyParts)) {
            QTreeWidgetItem* found = nullptr;
            // The test of item ends the search quietly once a caption is missing: found stays null
            // for that part and all later ones, and the check below reports the whole path. With
            // two children of equal caption the last one wins.
            for (int i = 0; item && i < item->childCount(); ++i)
                if (item->child(i)->text(0) == caption)
                    found = item->child(i);
            item = found;
        }
        EXPECT_NE(nullptr, item) << path.toStdString();
        return item;
    }
    // Goes through a real mouse click rather than setCurrentItem, so the modifiers act as they do
    // for a user: Shift extends the selection and Control adds to it.
    void Click(const QString& path, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTreeWidgetItem* item = Item(path);
        // visualItemRect gives viewport coordinates, so an item scrolled out of view would have a
        // centre that no click on the viewport can reach.
        Part<QTreeWidget>(*Frame, "Tree")->scrollToItem(item);
        QTest::mouseClick(Part<QTreeWidget>(*Frame, "Tree")->viewport(), Qt::LeftButton, modifiers,
                          Part<QTreeWidget>(*Frame, "Tree")->visualItemRect(item).center());
    }
    // Looks the editor up in the panel as it is now. The reference must not be kept across a
    // change of selection, which replaces the editors.
    TEditor& Editor(const char* name) {
        for (auto& e : Frame->EditorPanel->Editors)
            if (e->Name == name)
                return *e;
        ADD_FAILURE() << "no editor " << name;
        // A reference has to be returned even after the failure is recorded; the static object
        // outlives the call. It is shared by later failed lookups, so nothing should be written to
        // it.
        static TEditor none;
        return none;
    }
    // Casts the editor's widget to the expected class, so a field shown with the wrong kind of
    // control fails here by name.
    template <class T> T* Control(const char* name) {
        auto* control = qobject_cast<T*>(Editor(name).Control);
        EXPECT_NE(nullptr, control) << name;
        return control;
    }
    // Replaces the whole text key by key, so the panel checks the entry after each key as it does
    // for a user. Selecting all first lets the first key overwrite the old text. Nothing reaches
    // the data tree yet.
    void Type(const char* name, const QString& text) {
        auto* edit = Control<QLineEdit>(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Picks a Combo entry the way a user does: open the list, click the entry.
    void Pick(const char* name, int position) {
        // The argument is the position in the list, not the value that gets stored: in "Выбор"
        // position 1 stands for the value 5. The popup must be open before the entry's rectangle
        // is asked for, since the click needs a view that is laid out and visible.
        auto* combo = Control<QComboBox>(name);
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(position, 0)).center());
        EXPECT_EQ(position, combo->currentIndex());
    }
    // The field's value in the data tree, under the node at the tree path.
    Variant Value(const QString& path, const char* field) {
        // Reads the data node behind the tree item, not the control, so an entry still waiting in
        // the panel is not seen. Children without a scheme are passed over. A missing field is a
        // failure and gives an empty Variant.
        TDataNode* node = TMainFrame::NodeOf(Item(path));
        for (const auto& child : *node->Children)
            if (child->Scheme && child->Scheme->Name == field)
                return child->Value;
        ADD_FAILURE() << "no field " << field;
        return {};
    }
    // Saves straight through the document, without the window's save command and its dialogs, and
    // returns the file's text for comparison.
    QByteArray SavedHex() {
        Frame->Document.SaveParamFile(Folder.Path("out.hex").toStdString());
        return Folder.Read("out.hex");
    }

    // Declared before Frame on purpose: members are destroyed in reverse order, so the window goes
    // before the folder it was opened on.
    TProgramFolder Folder;
    std::unique_ptr<TMainFrame> Frame;
};

// Rows are 24 apart, 20 for the control and 4 for the gap. "Код" is at 8 + 24 + 20 = 52 because of
// its separator. "Уровень" has two radio buttons and is 44 high, so "Флаг" is at 148 + 44 + 4 + 20
// = 216, again with a separator.
TEST_F(EditorPanelTest, RowsAreSortedAndLaidOutWithTheirPresentation) {
    Click("Общие");
    struct Row {
        const char* Name;
        int Top, Height;
        const char* Shown;
    };
    // Ungrouped rows sort by name; a separator takes 20 pixels before its row; the field
    // without a name has no row.
    Row rows[] = {{"Адрес", 8, 20, "000A"},       {"Код", 52, 20, "EE6B2800"},
                  {"Коэффициент", 76, 20, "1,5"}, {"Номер", 100, 20, "1"},
                  {"Тип", 124, 20, "-1"},         {"Уровень", 148, 44, "High"},
                  {"Флаг", 216, 20, "0"}};
    // Fatal, because the loop indexes the editors by the expected rows.
    ASSERT_EQ(std::size(rows), Frame->EditorPanel->Editors.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const TEditor& e = *Frame->EditorPanel->Editors[i];
        const Row& r = rows[i];
        EXPECT_EQ(r.Name, e.Name);
        EXPECT_EQ(QString(r.Name) + ":", e.FieldLabel->text());
        // The label sits 4 below the top of its row and ends at 8 + 210 = 218, where the control
        // begins.
        EXPECT_EQ(QRect(8, r.Top + 4, 210, e.FieldLabel->height()), e.FieldLabel->geometry());
        EXPECT_EQ(QRect(218, r.Top, 210, r.Height), e.Control->geometry()) << r.Name;
        // Brings the four kinds of control to one text: a line edit gives its text, a combo its
        // index, a check box 1 or 0, and a radio group the caption of the checked button. A combo
        // with nothing selected therefore reads "-1".
        QString shown;
        if (auto* edit = qobject_cast<QLineEdit*>(e.Control))
            shown = edit->text();
        else if (auto* combo = qobject_cast<QComboBox*>(e.Control))
            shown = QString::number(combo->currentIndex());
        else if (auto* check = qobject_cast<QCheckBox*>(e.Control))
            shown = check->isChecked() ? "1" : "0";
        else
            for (QRadioButton* b : e.Control->findChildren<QRadioButton*>())
                if (b->isChecked())
                    shown = b->text();
        EXPECT_EQ(r.Shown, shown) << r.Name;
    }
    // Field labels end with a colon, so the labels left over are separator captions. The search
    // takes direct children only, which keeps out labels nested in other widgets. The caption's 36
    // is the row position 8 + 24 = 32 plus the same offset of 4 that field labels have.
    QStringList captions;
    for (QLabel* label :
         Part<QWidget>(*Frame, "EditorHost")->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (!label->text().endsWith(':'))
            captions << label->text() + "@" + QString::number(label->y());
    EXPECT_EQ(" Служебные @36", captions.join(','));
    auto* radio = Editor("Уровень").Control;
    QStringList buttons;
    for (QRadioButton* b : radio->findChildren<QRadioButton*>())
        buttons << b->text() + "@" + QString::number(b->y());
    EXPECT_EQ("Low@4,High@24", buttons.join(','));
    EXPECT_EQ("Сетевой адрес", Editor("Адрес").Control->statusTip());
}

// Covers the way there and back: the typed text is converted on storing, and the stored value is
// formatted again when the node is shown next.
TEST_F(EditorPanelTest, EntriesAreStoredWhenTheSelectionChanges) {
    Click("Общие");
    Type("Адрес", "1F");
    Type("Номер", "5");
    Type("Коэффициент", "2,25");
    EXPECT_TRUE(Value("Общие", "Адрес") == Variant("10")); // not stored yet
    Click("Режимы");
    // "Адрес" is entered in hexadecimal, so 1F is stored as 31. "Номер" is shown one higher than
    // it is stored: 5 becomes 4, and further down the panel shows 5 again.
    EXPECT_EQ(31, Value("Общие", "Адрес").AsInteger());
    EXPECT_EQ(4, Value("Общие", "Номер").AsInteger());
    EXPECT_DOUBLE_EQ(2.25, Value("Общие", "Коэффициент").AsDouble());
    Click("Общие");
    // The rebuilt panel pads the address to four digits, so the text differs from the 1F that was
    // typed.
    EXPECT_EQ("001F", Control<QLineEdit>("Адрес")->text());
    EXPECT_EQ("5", Control<QLineEdit>("Номер")->text());
}

TEST_F(EditorPanelTest, CheckRadioAndComboStoreTheirValuesIntoTheFile) {
    Click("Общие");
    auto* check = Control<QCheckBox>("Флаг");
    // The control is 210 wide, but a QCheckBox reacts only over its box and caption. A click in
    // the middle could fall on empty space, so it aims near the left edge; the radio buttons are
    // clicked the same way.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    EXPECT_TRUE(check->isChecked());
    QRadioButton* low = Editor("Уровень").Control->findChildren<QRadioButton*>().first();
    QTest::mouseClick(low, Qt::LeftButton, {}, QPoint(5, low->height() / 2));
    // The Combo's 7 matches no entry: shown without selection and kept.
    EXPECT_EQ(-1, Control<QComboBox>("Тип")->currentIndex());
    // Bytes 7, 8, 9: the whole-byte Check as FF, Radio "Low" as 0, the kept 7.
    QByteArray hex = SavedHex();
    // After the colon come the count 10, the address 0000 and the type 00, so the data begins at
    // 0A and its byte 7, counted from zero, is the FF. No other node was selected since the
    // clicks, so both values must get into the file without a selection change.
    EXPECT_TRUE(hex.contains(":100000000A000000286BEEFF00070000C03FAA00")) << hex.toStdString();
    Pick("Тип", 2);
    Click("Режимы");
    EXPECT_EQ(2, Value("Общие", "Тип").AsInteger());
}

TEST_F(EditorPanelTest, FormulaEnablesAnotherEditorOnBuildAndOnEveryChange) {
    Click("Режимы");
    // The formula has to be evaluated while the panel is built, before anything changes; the label
    // follows the state of its control.
    EXPECT_FALSE(Editor("Level").Control->isEnabled());
    EXPECT_FALSE(Editor("Level").FieldLabel->isEnabled());
    Pick("Mode", 1);
    // No node was clicked in between, so the change of "Mode" alone must run the formula again.
    // Going back to entry 0 below checks the other direction.
    EXPECT_TRUE(Editor("Level").Control->isEnabled());
    EXPECT_TRUE(Editor("Level").FieldLabel->isEnabled());
    Pick("Mode", 0);
    EXPECT_FALSE(Editor("Level").Control->isEnabled());
    // GetValue of each kind, as a formula sees it.
    Click("Общие");
    TEditorPanel& panel = *Frame->EditorPanel;
    // The lookup ignores case, and the result is the text as shown, "000A", not the number 10. A
    // combo without a selection gives an empty string, while an unknown field name gives an empty
    // Variant.
    EXPECT_TRUE(Variant("000A") == panel.HostFunction(2, {Variant("адрес")}));
    EXPECT_TRUE(Variant("High") == panel.HostFunction(2, {Variant("Уровень")}));
    EXPECT_TRUE(Variant("") == panel.HostFunction(2, {Variant("Тип")}));
    EXPECT_TRUE(Variant(false) == panel.HostFunction(2, {Variant("Флаг")}));
    EXPECT_TRUE(Variant() == panel.HostFunction(2, {Variant("Нет такого")}));
}

TEST_F(EditorPanelTest, RadioWithoutMatchingEntryChecksNoneAndKeepsItsValue) {
    Click("Режимы");
    QList<QRadioButton*> buttons = Editor("Полярность").Control->findChildren<QRadioButton*>();
    ASSERT_EQ(2, buttons.size());
    // The stored value is 5 and the two buttons do not cover it. Checking a default button instead
    // would show a value the data does not have.
    EXPECT_FALSE(buttons[0]->isChecked() || buttons[1]->isChecked());
    EXPECT_TRUE(Variant("") == Frame->EditorPanel->HostFunction(2, {Variant("Полярность")}));
    Editor("Полярность").Modified = true; // stored again with the rest, unchanged
    Pick("Mode", 1);
    Click("Общие");
    // Storing with no button checked has to leave the old value in place rather than write a
    // position such as -1.
    EXPECT_EQ(5, Value("Режимы", "Полярность").AsInteger());
    Click("Режимы");
    // The earlier buttons belonged to the panel that was replaced by the two clicks, so the list
    // is fetched again.
    buttons = Editor("Полярность").Control->findChildren<QRadioButton*>();
    QTest::mouseClick(buttons[1], Qt::LeftButton, {}, QPoint(5, buttons[1]->height() / 2));
    Click("Общие");
    EXPECT_EQ(1, Value("Режимы", "Полярность").AsInteger());
}

// The selector's position, not its value, chooses the visible box. Both boxes occupy the same
// place, so exactly one of the two may be visible at a time.
TEST_F(EditorPanelTest, SelectorSwitchesGroupBoxesAtOnce) {
    Click("Каналы");
    auto* box0 = Part<QWidget>(*Frame, "EditorHost")->findChild<QGroupBox*>("GroupBox0");
    auto* box1 = Part<QWidget>(*Frame, "EditorHost")->findChild<QGroupBox*>("GroupBox1");
    ASSERT_TRUE(box0 && box1);
    EXPECT_EQ("Первая", box0->title());
    EXPECT_EQ("Вторая", box1->title());
    // Both start below the last ungrouped row and grow by 24 per row.
    EXPECT_EQ(QRect(8, 32, 444, 44), box0->geometry());
    // One row above puts the boxes at 8 + 24 = 32. The heights are 20 + 24 = 44 for one row and 20
    // + 2 * 24 = 68 for two.
    EXPECT_EQ(QRect(8, 32, 444, 68), box1->geometry());
    EXPECT_EQ(box1, Editor("Глубина").Control->parentWidget());
    // Coordinates are relative to the group box, and 40 is the second row in it. The label starts
    // at 12 instead of 8 and is 206 wide instead of 210, so it still ends at 218 where the control
    // begins.
    EXPECT_EQ(QRect(218, 40, 210, 20), Editor("Глубина").Control->geometry());
    EXPECT_EQ(QRect(12, 44, 206, Editor("Глубина").FieldLabel->height()),
              Editor("Глубина").FieldLabel->geometry());
    EXPECT_TRUE(box0->isVisible());
    EXPECT_FALSE(box1->isVisible());
    // Visibility has to change with the pick itself, before the value is stored in the data tree.
    Pick("Выбор", 1);
    EXPECT_FALSE(box0->isVisible());
    EXPECT_TRUE(box1->isVisible());
    // The panel grows with the taller box: its last row is not cut off.
    EXPECT_TRUE(Part<QWidget>(*Frame, "EditorHost")->rect().contains(box1->geometry()))
        << Part<QWidget>(*Frame, "EditorHost")->height();
    // B's value is 5, its position 1: the panel built again shows the second box.
    Click("Общие");
    EXPECT_EQ(5, Value("Каналы", "Выбор").AsInteger());
    Click("Каналы");
    // Clicking away and back has replaced the boxes, so the old pointers may not be used any more.
    box0 = Part<QWidget>(*Frame, "EditorHost")->findChild<QGroupBox*>("GroupBox0");
    box1 = Part<QWidget>(*Frame, "EditorHost")->findChild<QGroupBox*>("GroupBox1");
    ASSERT_TRUE(box0 && box1);
    EXPECT_FALSE(box0->isVisible());
    EXPECT_TRUE(box1->isVisible());
}

TEST_F(EditorPanelTest, ListElementsAreAddedNumberedFromOffsAndDeleted) {
    Click("Записи");
    // On the list node itself only adding makes sense; deleting becomes available once an element
    // is selected, as checked further down.
    EXPECT_TRUE(Frame->acListAdd->isEnabled());
    EXPECT_FALSE(Frame->acListDelete->isEnabled());
    for (int i = 0; i < 3; ++i) {
        // Adding moves the selection to the new element, so the list has to be selected again
        // before the next one is added.
        Click("Записи");
        Frame->acListAdd->trigger();
    }
    QStringList captions;
    for (int i = 0; i < Item("Записи")->childCount(); ++i)
        captions << Item("Записи")->child(i)->text(0);
    EXPECT_EQ("Элемент 1,Элемент 2,Элемент 3", captions.join(','));
    // The new element is selected and shown.
    EXPECT_EQ(Item("Записи/Элемент 3"), Part<QTreeWidget>(*Frame, "Tree")->currentItem());
    // For a list element the strip has the list's name in the name label and the element's
    // numbered caption in the description label.
    EXPECT_EQ("Записи", Part<QLabel>(*Frame, "NameLabel")->text());
    EXPECT_EQ("Элемент 3", Part<QLabel>(*Frame, "DescLabel")->text());
    EXPECT_EQ("5", Control<QLineEdit>("Значение")->text());
    EXPECT_TRUE(Frame->acListDelete->isEnabled());

    Click("Записи/Элемент 2");
    Frame->acListDelete->trigger();
    EXPECT_EQ(2, Item("Записи")->childCount());
    // Tree items and data nodes are separate structures and must shrink together, otherwise items
    // would refer to the wrong nodes.
    EXPECT_EQ(2u, TMainFrame::NodeOf(Item("Записи"))->Children->size());
    // The next element is selected; the captions follow the elements' new positions, as the
    // strip under the panel does.
    EXPECT_EQ("Элемент 2", Part<QTreeWidget>(*Frame, "Tree")->currentItem()->text(0));
    // The caption alone could match by chance after renumbering. This proves that the selected
    // item still leads to the node at position 1, the former third element.
    EXPECT_EQ(TMainFrame::NodeOf(Item("Записи"))->Children->at(1).get(),
              TMainFrame::NodeOf(Part<QTreeWidget>(*Frame, "Tree")->currentItem()));
    // Selecting another element first makes the strip be filled anew for the renumbered one.
    Click("Записи/Элемент 1");
    Click("Записи/Элемент 2");
    EXPECT_EQ("Элемент 2", Part<QLabel>(*Frame, "DescLabel")->text());
}

TEST_F(EditorPanelTest, MultipleSelectionEditsTheSameFieldOfEverySelectedNode) {
    for (int i = 0; i < 3; ++i) {
        Click("Записи");
        Frame->acListAdd->trigger();
    }
    Click("Записи/Элемент 1");
    Click("Записи/Элемент 3", Qt::ShiftModifier);
    EXPECT_EQ(3u, Frame->EditorPanel->Selection.size());
    EXPECT_EQ("Элемент 1", Part<QLabel>(*Frame, "DescLabel")->text()); // the panel shows the first
    // The entry is typed once, in the panel of the first element; leaving the selection stores it
    // in all three nodes.
    Type("Значение", "9");
    Click("Общие");
    for (const char* element : {"Записи/Элемент 1", "Записи/Элемент 2", "Записи/Элемент 3"})
        EXPECT_EQ(9, Value(element, "Значение").AsInteger()) << element;
    // Only the edited field is copied to the other nodes; the untouched "Время" keeps its own
    // value.
    EXPECT_EQ(6, Value("Записи/Элемент 2", "Время").AsInteger());

    // The first selected is the one clicked first, not the one above.
    Click("Записи/Элемент 3");
    Click("Записи/Элемент 1", Qt::ControlModifier);
    EXPECT_EQ("Элемент 3", Part<QLabel>(*Frame, "DescLabel")->text());

    // A list together with one of its elements: different kinds, an empty panel.
    Click("Записи");
    Click("Записи/Элемент 2", Qt::ControlModifier);
    EXPECT_EQ(2u, Frame->EditorPanel->Selection.size());
    EXPECT_TRUE(Frame->EditorPanel->Editors.empty());
    EXPECT_TRUE(Part<QWidget>(*Frame, "EditorHost")->findChildren<QWidget*>().isEmpty());

    // Elements of a list and of an array are not of one kind either: an empty panel, so that
    // no edit of one reaches a field of the other.
    Click("Записи/Элемент 1");
    Click("Массив/Элемент 1", Qt::ControlModifier);
    EXPECT_EQ(2u, Frame->EditorPanel->Selection.size());
    EXPECT_TRUE(Frame->EditorPanel->Editors.empty());
}

TEST_F(EditorPanelTest, EnteringAnEditorShowsItsFieldInTheStrip) {
    Click("Общие");
    EXPECT_EQ("Общие", Part<QLabel>(*Frame, "NameLabel")->text());
    EXPECT_EQ("Общие параметры прибора", Part<QLabel>(*Frame, "DescLabel")->text());
    // Focus is enough to change the strip, with no edit and no new selection. Before it, the strip
    // describes the selected node.
    Control<QLineEdit>("Адрес")->setFocus();
    EXPECT_EQ("Адрес", Part<QLabel>(*Frame, "NameLabel")->text());
    EXPECT_EQ("Сетевой адрес", Part<QLabel>(*Frame, "DescLabel")->text());
}

// In both failing nodes the bad field sorts after a good one, "А" before "Б" and "Г" before "Д". A
// row is therefore already built when the error comes, and it must be removed again.
TEST(EditorPanelErrors, AValueThatCannotBeShownLeavesNoPartOfThePanel) {
    TProgramFolder folder;
    folder.Write("T.scm", R"(<Object name="Прибор">
  <Object name="Узел">
    <UInt8 name="А" def="1"/>
    <UInt8 name="Б" ctrl="Combo" enum="X;Y"/>
    <UInt8 name="В" def="3"/>
  </Object>
  <Object name="Числа"><Float name="Г" def="2.5"/><Float name="Д" def="2,5"/></Object>
  <Object name="Точка и запятая"><Float name="Ж" def="2.5"/><Float name="З" def="-1,25"/></Object>
</Object>)");
    TMainFrame frame(folder.ProgramFile());
    frame.show();
    // Values that are no number (the loader refuses such a default; an edit of the tree can
    // still leave one).
    auto& nodes = *frame.Document.DataRoot->Children;
    // "Б" is a combo field and gets text that is no number. The line below does the same for the
    // Float field "Д", so both ways of showing a value are made to fail.
    nodes.at(0)->Children->at(1)->Value = Variant("abc");
    nodes.at(1)->Children->at(1)->Value = Variant("2.5x");
    QStringList shown;
    // Must be called before the selection that causes the error: the message box is modal and
    // blocks that call until it is accepted. It is called anew before each expected error, and the
    // texts add up in shown.
    auto answerError = [&] {
        WhenModal([&](QWidget* w) {
            shown << qobject_cast<QMessageBox*>(w)->text();
            qobject_cast<QMessageBox*>(w)->accept();
        });
    };
    auto* tree = Part<QTreeWidget>(frame, "Tree");
    auto* host = Part<QWidget>(frame, "EditorHost");
    answerError();
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    EXPECT_EQ(QStringList{"\"abc\" не является правильным числом"}, shown);
    EXPECT_TRUE(frame.EditorPanel->Editors.empty());
    EXPECT_TRUE(host->findChildren<QWidget*>().isEmpty());
    // Float defaults with a point or a comma show with the user's separator.
    tree->setCurrentItem(tree->topLevelItem(0)->child(2));
    ASSERT_EQ(2u, frame.EditorPanel->Editors.size());
    EXPECT_EQ("2,5", qobject_cast<QLineEdit*>(frame.EditorPanel->Editors[0]->Control)->text());
    EXPECT_EQ("-1,25", qobject_cast<QLineEdit*>(frame.EditorPanel->Editors[1]->Control)->text());
    // A Float field whose value is no number: the error, then no panel and no stray text box.
    answerError();
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    EXPECT_EQ((QStringList{"\"abc\" не является правильным числом",
                           "\"2.5x\" не является правильным числом"}),
              shown);
    EXPECT_TRUE(frame.EditorPanel->Editors.empty());
    EXPECT_TRUE(host->findChildren<QLineEdit*>().isEmpty());
    EXPECT_TRUE(host->findChildren<QLabel*>().isEmpty());
    EXPECT_TRUE(frame.isVisible());
}

// Answers every modal dialog while it lives: the question about unsaved changes with the
// button it is told, a save dialog with the file it is told; everything else is refused and
// noted.
class TDialogAnswers {
public:
    // A modal dialog blocks the test's own code but runs an event loop, which still delivers the
    // timer; that is how the answer gets in. The lambda needs no context object, because the
    // connection ends with Timer, a member of this object.
    TDialogAnswers() {
        Timer.setInterval(5);
        QObject::connect(&Timer, &QTimer::timeout, [this] { Answer(); });
        Timer.start();
    }
    // Has to be a button the question offers, since QMessageBox::button gives null for others. Set
    // it before triggering the command.
    QMessageBox::StandardButton Button = QMessageBox::Cancel;
    bool PressEnter = false; // the question gets Enter instead, the answer its default button
    // While this is empty, a file dialog counts as unexpected and is closed.
    QString SaveAs;
    // Texts in the order the dialogs were answered, so comparing the whole list also catches an
    // extra or a missing dialog.
    QStringList Shown;

private:
    void Answer() {
        QWidget* modal = QApplication::activeModalWidget();
        // Between dialogs there is nothing to answer, and a dialog may be modal before it is
        // visible; the next tick tries again.
        if (!modal || !modal->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            Shown << box->windowTitle() + ": " + box->text();
            if (PressEnter)
                QTest::keyClick(box, Qt::Key_Return);
            else
                box->button(Button)->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && !SaveAs.isEmpty()) {
            Shown << dialog->windowTitle();
            AcceptFileDialog(dialog, SaveAs);
        } else {
            // Noting and closing an unforeseen dialog makes the test fail on the comparison of
            // Shown instead of hanging in the dialog's event loop.
            Shown << "unexpected " + modal->windowTitle();
            modal->close();
        }
    }
    QTimer Timer;
};

// An asterisk after the file name in the title marks unsaved changes. It appears while the text is
// still only typed, before any selection change stores it.
TEST_F(EditorPanelTest, AnEditIsNotLostWithoutAQuestion) {
    const QString title = " - " + GetVersionTitle();
    Click("Общие");
    EXPECT_EQ("TAVR.Default.hex" + title, Frame->windowTitle());
    Type("Номер", "5");
    EXPECT_EQ("TAVR.Default.hex*" + title, Frame->windowTitle());
    const QString question = "Подтверждение: Сохранить изменения в файле TAVR.Default.hex?";
    for (QAction* command : {Frame->acFileExit, Frame->acFileNew, Frame->acFileOpen}) {
        SCOPED_TRACE(command->text().toStdString());
        // A new object for each command gives an empty Shown, and its timer stops at the end of
        // the pass.
        TDialogAnswers answers; // Cancel
        command->trigger();
        EXPECT_EQ(QStringList{question}, answers.Shown);
        EXPECT_TRUE(Frame->isVisible());
        EXPECT_EQ("TAVR.Default.hex*" + title, Frame->windowTitle());
        // Cancel has to leave the pending entry in its control as well, not just keep the window
        // open.
        EXPECT_EQ("5", Control<QLineEdit>("Номер")->text());
    }
    {
        TDialogAnswers answers;
        // No drops the change: there is one dialog and no save, and the new document starts
        // without the asterisk.
        answers.Button = QMessageBox::No;
        Frame->acFileNew->trigger();
        EXPECT_EQ(QStringList{question}, answers.Shown);
        EXPECT_EQ("TAVR.Default.hex" + title, Frame->windowTitle());
    }
    // Enter saves: Yes is the question's default answer.
    Click("Общие");
    Type("Номер", "6");
    {
        TDialogAnswers answers;
        answers.PressEnter = true;
        answers.SaveAs = Folder.Path("TAVR.Enter.hex");
        Frame->acFileNew->trigger();
        // Answering Yes for the default file leads to a dialog for a file name, so two dialogs are
        // expected, the question first.
        EXPECT_EQ((QStringList{question, "Сохранить как"}), answers.Shown);
        EXPECT_FALSE(Folder.Read("TAVR.Enter.hex").isEmpty());
    }
    Click("Записи");
    // Adding a list element changes the data without any field edit, and it must count as an
    // unsaved change too.
    Frame->acListAdd->trigger();
    EXPECT_EQ("TAVR.Default.hex*" + title, Frame->windowTitle());
    {
        TDialogAnswers answers;
        answers.Button = QMessageBox::Yes;
        answers.SaveAs = Folder.Path("TAVR.Site1.hex");
        // Closing the window takes the same way as the menu commands: question, file name, save,
        // and then the window goes.
        Frame->close();
        EXPECT_EQ((QStringList{question, "Сохранить как"}), answers.Shown);
    }
    EXPECT_FALSE(Frame->isVisible());
    EXPECT_FALSE(Folder.Read("TAVR.Site1.hex").isEmpty());
}

TEST_F(EditorPanelTest, ATypedValueIsStoredAsTypedOrRefusedWhereItIsTyped) {
    // Set explicitly, since the point in the next entry is meant to be the separator that is not
    // the user's. The last line sets the comma again for the tests that expect it.
    FormatSettings().DecimalSeparator = ',';
    auto* status = Part<QLabel>(*Frame, "StatusPanel");
    const QColor marked(255, 210, 210);
    Click("Общие");
    Type("Коэффициент", "3.5");
    EXPECT_EQ("Готов", status->text());
    Click("Режимы");
    Pick("Mode", 1); // "Level" is enabled when "Mode" is not "Off"
    struct Row {
        const char* Field;
        const char* Text;
        const char* Why;
    };
    // All three are refused while being typed, with a message that names the entry and the
    // permitted range, and with a coloured field. The texts differ for a number out of range and
    // for no number at all.
    for (const Row& r :
         {Row{"Level", "300",
              "Значение 300 вне допустимого диапазона. Допустимые значения: 0..255"},
          {"Level", "-1", "Значение -1 вне допустимого диапазона. Допустимые значения: 0..255"},
          {"Level", "zz",
           "\"zz\" не является целым числом. Допустимые значения: "
           "0..255"}}) {
        Type(r.Field, r.Text);
        EXPECT_EQ(r.Why, status->text());
        EXPECT_EQ(marked, Control<QLineEdit>(r.Field)->palette().color(QPalette::Base));
    }
    // Leaving the field shows the value it keeps again.
    Control<QLineEdit>("Level")->clearFocus();
    // While 300 is typed the field passes through the valid 3 and 30; the kept value must be 3 and
    // not the 30 from halfway.
    EXPECT_EQ("3", Control<QLineEdit>("Level")->text());
    EXPECT_NE(marked, Control<QLineEdit>("Level")->palette().color(QPalette::Base));
    Click("Общие");
    Type("Адрес", "zz");
    // The permitted range is written in the field's own notation, four hexadecimal digits here and
    // decimal for "Level".
    EXPECT_EQ("\"zz\" не является шестнадцатеричным числом. Допустимые значения: 0000..FFFF",
              status->text());
    Type("Адрес", "1F");
    EXPECT_EQ("Готов", status->text());
    EXPECT_DOUBLE_EQ(3.5, Value("Общие", "Коэффициент").AsDouble());
    Type("Коэффициент", "2,5");
    Click("Режимы");
    EXPECT_DOUBLE_EQ(2.5, Value("Общие", "Коэффициент").AsDouble());
    EXPECT_EQ(31, Value("Общие", "Адрес").AsInteger());
    // None of the refused entries got into the data, although the selection has changed since.
    EXPECT_EQ(3, Value("Режимы", "Level").AsInteger());
    // A C locale takes the comma as well.
    FormatSettings().DecimalSeparator = '.';
    Click("Общие");
    Type("Коэффициент", "4,25");
    EXPECT_EQ("Готов", status->text());
    Click("Режимы");
    EXPECT_DOUBLE_EQ(4.25, Value("Общие", "Коэффициент").AsDouble());
    FormatSettings().DecimalSeparator = ',';
}

TEST_F(EditorPanelTest, AComboBoxHintLeavesTheStatusBarWithItsPopup) {
    Click("Общие");
    auto* combo = Control<QComboBox>("Тип");
    combo->setStatusTip("Тип прибора");
    // The event is sent by hand in place of the pointer entering the combo. No event for leaving
    // follows, so closing the popup alone has to bring the idle text back.
    QStatusTipEvent enter("Тип прибора");
    QApplication::sendEvent(combo, &enter);
    EXPECT_EQ("Тип прибора", Part<QLabel>(*Frame, "StatusPanel")->text());
    combo->showPopup();
    combo->hidePopup();
    EXPECT_EQ("Готов", Part<QLabel>(*Frame, "StatusPanel")->text());
}

// A scheme's names are shown as they are: an '&' in a field's name, an entry or a group's
// caption is shown, makes no Alt+letter, and a formula reads the entry as the scheme has it.
TEST(EditorPanelNamesTest, AnAmpersandInASchemesNameIsShownAndMakesNoMnemonic) {
    TProgramFolder folder;
    // In the XML "&amp;" stands for a plain '&', so the scheme's names really are "R&D" and "A&B".
    folder.Write("TAVR.scm", R"(<?xml version="1.0" encoding="UTF-8"?>
<Object name="Прибор" type="TEST">
  <UInt8 name="R&amp;D" ctrl="Radio" enum="A&amp;B;C" def="0"/>
  <UInt8 name="Выбор" ctrl="Combo" enum="X;Y" groups="Вход &amp; выход" def="0"/>
  <UInt8 name="Поле" group="0"/>
</Object>
)");
    TMainFrame frame(folder.ProgramFile());
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // No node is clicked here: the fields belong to the root, whose panel is shown from the start.
    // Fatal, because the first editor is indexed next.
    ASSERT_EQ(3u, frame.EditorPanel->Editors.size());
    const TEditor& radio = *frame.EditorPanel->Editors[0];
    // Qt takes a single '&' in a label as the mark of a mnemonic, so the raw text need not equal
    // the name. The helpers check what is shown and which key is assigned, where an empty QChar
    // means none.
    EXPECT_EQ("R&D:", ShownText(radio.FieldLabel->text()));
    EXPECT_EQ(QChar(), MnemonicOf(radio.FieldLabel->text()));
    // The accessible name is plain text without mnemonics, so it is compared directly and must
    // hold the '&' once.
    EXPECT_EQ("R&D:", radio.Control->accessibleName());
    QList<QRadioButton*> buttons = radio.Control->findChildren<QRadioButton*>();
    ASSERT_EQ(2, buttons.size());
    EXPECT_EQ("A&B", ShownText(buttons[0]->text()));
    EXPECT_EQ(QChar(), MnemonicOf(buttons[0]->text()));
    // A formula compares against the scheme's own spelling, so any marking of the '&' for display
    // must not show up in the value.
    EXPECT_TRUE(Variant("A&B") == frame.EditorPanel->HostFunction(2, {Variant("R&D")}));
    auto* group = Part<QGroupBox>(frame, "GroupBox0");
    ASSERT_NE(nullptr, group);
    EXPECT_EQ("Вход & выход", ShownText(group->title()));
    EXPECT_EQ(QChar(), MnemonicOf(group->title()));
}
