#pragma once

// Parameter files: the scheme, the data tree and the file they are saved in, and the sequences
// of the file commands. The window supplies dialogs and display through IParamDocumentView;
// everything else happens here.

#include "configurator/DataTree.h"
#include "configurator/SchemeModel.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

class TMemory;

// What the document asks of the window. Every method has a harmless default, so that a test
// or a command-line mode implements only what it needs.
class IParamDocumentView {
public:
    virtual ~IParamDocumentView() = default;
    // Tree updates suspended and resumed around NewFromScheme and OpenParamFile (resumed on
    // error too).
    virtual void BeginTreeUpdate() {}
    virtual void EndTreeUpdate() {}
    // Before the data tree is destroyed: destroy the editors and the tree items that point
    // into it.
    virtual void ClearView() {}
    // After a new data tree is built: show it (ShowTree).
    virtual void ShowTree() {}
    // After ShowTree in NewFromScheme and OpenParamFile: rebuild the operation tool bar and
    // the device list from the document's scheme binding.
    virtual void BuildOperations() {}
    // Before saving: copy pending edits of the editor panel into the data tree.
    virtual void StoreEditors() {}
    // ParamFile changed: show it in the title.
    virtual void UpdateTitle() {}
    // The scheme dialog ("Выберите схему", starting in the program's directory). nullopt when
    // cancelled: the running command then ends silently (EAbort).
    virtual std::optional<std::string> ChooseScheme() { return std::nullopt; }
    // The save dialog, proposing `proposed`. nullopt when cancelled.
    virtual std::optional<std::string> AskParamFileName(const std::string& proposed) {
        (void)proposed;
        return std::nullopt;
    }
};

// "%s.Default.hex" with the scheme file's name without directory and extension.
std::string DefaultParamFileName(const std::string& schemeFile);
// The scheme that a parameter file's name names: `directory`, a separator, the file name
// (without its directory) up to its first ".", and ".scm". Raises "Схема не задана в имени
// файла" for a name without ".", "Схема %s.scm не найдена в папке %s" when no file exists there.
std::string SchemeFileForParamFile(const std::string& directory, const std::string& paramFile);
// A file to compare with must hold parameters: one without a single HEX data record (a table or
// a text under the extension ".hex") raises "Файл %s не является файлом параметров: в нём нет
// записей данных", as does what reading it raises.
void CheckParamFileHoldsData(const std::string& file);

class TParamDocument {
public:
    // `view` must outlive the document; null means no window at all.
    explicit TParamDocument(IParamDocumentView* view = nullptr);
    ~TParamDocument();
    TParamDocument(const TParamDocument&) = delete;
    TParamDocument& operator=(const TParamDocument&) = delete;

    const TSchemeNode* SchemeRoot() const { return Scheme.Root.get(); }

    // "Создать": ChooseScheme when no scheme file is known, then NewFromScheme(SchemeFile).
    void NewFile();
    // ClearData; LoadScheme; a data tree with every field at its default; ShowTree;
    // BuildOperations; ParamFile = "%s.Default.hex"; UpdateTitle; Untitled. An error of
    // BuildOperations (a plug-in that refuses the scheme) propagates only after the new file is
    // complete, so that it can be edited and saved without operations.
    void NewFromScheme(const std::string& schemeFile);
    // ClearData; LoadFromHex; the scheme from the file name rule (or `schemeFile` when given,
    // or ChooseScheme when the rule finds none); LoadScheme; a data tree read from the image,
    // fields the file lacks at their defaults; ShowTree; BuildOperations; ParamFile = file.
    // A HEX error leaves ParamFile, the title and the scheme as they were, with no data tree.
    void OpenParamFile(const std::string& file, const std::string& schemeFile = std::string());
    // "Сохранить" (ask false) and "Сохранить как..." (ask true): asks for a name when asked,
    // untitled or nameless; returns false when the dialog was cancelled. ParamFile, Untitled
    // and Modified change only when the file was written.
    bool SaveAs(bool ask);
    // StoreEditors; a fresh image of the active fields in 16-byte lines; written as Intel HEX
    // with the linear address record. The file is replaced as a whole: it is written beside
    // the target and renamed over it, so a failed save leaves the previous file intact. A file
    // that cannot be written: "Не удается создать файл \"%s\". %s" with the target's name.
    void SaveParamFile(const std::string& file);
    // ClearView, then destroys the data tree.
    void ClearData();
    // After a device read: a new data tree read from the image (fields it lacks keep the
    // values of `image` as built), shown with ShowTree; the document then differs from its
    // file. Needs a loaded scheme.
    void LoadDataFromImage(TMemory& image);

    IParamDocumentView* View;
    TScheme Scheme;         // SchemeRoot, SchemeType and the plug-in binding
    std::string SchemeFile; // the loaded (or last tried) scheme's path
    std::unique_ptr<TDataNode> DataRoot;
    std::string ParamFile; // full path, or the bare default name of a new file
    bool Untitled = false; // a new file not saved yet
    // The data tree differs from the file: an edit, a list element added or removed, a device
    // read. Cleared by new, open and save.
    bool Modified = false;
    // Where the file name rule looks for schemes: the program's directory, or the installed
    // schemes when it holds none.
    std::string SchemeDir = SchemeDirectory(ProgramDirectory());

private:
    IParamDocumentView& ViewOrDefault();
    void BuildDataTree();
    // BuildOperations, its error kept in `failure`.
    void ShowOperations(std::exception_ptr& failure);
};
