/*
 * Carries out the file commands of a parameter document: new, open, save and loading an image read
 * from a device. New and open clear the old data tree first, load a scheme, build a fresh tree
 * with addresses, and for open fill it from the HEX image; the view is then told to show the
 * result. Saving goes the other way, from tree to image to a temporary file that is renamed over
 * the target. Scheme, SchemeFile, DataRoot, ParamFile and the two flags are the state these
 * sequences share, so the order of their assignments decides what remains after an error.
 */
#include "configurator/ParamFiles.h"

#include "Shared/Units/Lists.h"
#include "Shared/Units/Memory.h"
#include "Shared/Units/SysUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The text of every failure to write a parameter file, as the image's own writer says it.
[[noreturn]] void RaiseCreateError(const std::string& fileName, int code) {
    throw Exception(
        Format("Не удается создать файл \"%s\". %s", fileName.c_str(), std::strerror(code)));
}

std::string FileNameOnly(const std::string& path) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // returned.
    return path.substr(path.find_last_of('/') + 1);
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

bool FileExists(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a regular file counts, while a directory of that name does
    // not.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Runs `body` between BeginTreeUpdate and EndTreeUpdate, ending the update on error too.
template <typename F> void WithTreeUpdate(IParamDocumentView& view, F body) {
    // Outside the try: a BeginTreeUpdate that throws is not answered by an EndTreeUpdate.
    view.BeginTreeUpdate();
    try {
        body();
    } catch (...) {
        view.EndTreeUpdate();
        throw;
    }
    view.EndTreeUpdate();
}

// The file that saving under `file` replaces: the one a link names, so that the link stays.
std::string ReplacedFile(const std::string& file) {
    std::error_code error;
    if (!std::filesystem::is_symlink(file, error))
        return file;
    const std::filesystem::path target = std::filesystem::canonical(file, error);
    // canonical fails for a link whose target does not exist; the link itself is then what gets
    // replaced.
    return error ? file : target.string();
}

// A temporary file beside the file that `file` names, removed unless Commit renames it over
// that file. Errors name `file`, as the user knows it.
class TReplacementFile {
public:
    explicit TReplacementFile(const std::string& file) : FName(file), FTarget(ReplacedFile(file)) {
        // The temporary file shares the target's directory because rename cannot cross file
        // systems. For "/d/a.hex" the pattern is "/d/.a.hex.XXXXXX", whose six X mkstemp
        // overwrites in place.
        std::string pattern = DirectoryOf(FTarget) + "." + FileNameOnly(FTarget) + ".XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            RaiseCreateError(FName, errno);
        // Only the unique name is needed from here on; the image is written through the path.
        close(fd);
        FPath = pattern;
        // The new file gets the old one's permissions, or those of a newly created file.
        struct stat st;
        mode_t mode;
        if (stat(FTarget.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            // umask can be read only by setting it, hence the immediate second call to restore it.
            // With a mask of 022 the mode becomes 0666 & ~022 = 0644, where mkstemp alone would
            // leave 0600.
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        chmod(FPath.c_str(), mode);
    }
    ~TReplacementFile() {
        if (!FPath.empty())
            unlink(FPath.c_str());
    }
    // A copy would hold the same path, and its destructor would remove the file under the
    // original.
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    const std::string& Path() const { return FPath; }
    void Commit() {
        if (rename(FPath.c_str(), FTarget.c_str()) != 0)
            RaiseCreateError(FName, errno);
        // An empty path tells the destructor that nothing is left to remove; after a failed rename
        // it stays set, so the temporary file still goes.
        FPath.clear();
    }

private:
    std::string FName;
    std::string FTarget;
    std::string FPath;
};

} // namespace

std::string DefaultParamFileName(const std::string& schemeFile) {
    // "/s/Pump.scm" gives "Pump.Default.hex", from which SchemeFileForParamFile gets back to
    // "Pump.scm".
    return FileBaseName(schemeFile) + ".Default.hex";
}

std::string SchemeFileForParamFile(const std::string& directory, const std::string& paramFile) {
    const std::string name = FileNameOnly(paramFile);
    const size_t dot = name.find('.');
    const std::string path =
        directory + "/" + (dot == std::string::npos ? std::string() : name.substr(0, dot)) + ".scm";
    if (!FileExists(path) && dot == std::string::npos)
        throw Exception("Схема не задана в имени файла");
    if (!FileExists(path))
        throw Exception(Format("Схема %s.scm не найдена в папке %s", name.substr(0, dot).c_str(),
                               directory.c_str()));
    return path;
}

void CheckParamFileHoldsData(const std::string& file) {
    TMemory image;
    image.LoadFromHex(file);
    if (image.BlockCount() == 0)
        throw Exception(Format("Файл %s не является файлом параметров: в нём нет записей данных",
                               file.c_str()));
}

TParamDocument::TParamDocument(IParamDocumentView* view) : View(view) {}

TParamDocument::~TParamDocument() = default;

IParamDocumentView& TParamDocument::ViewOrDefault() {
    // One shared view of empty defaults stands in for a null View, so callers need no null check.
    static IParamDocumentView none;
    return View ? *View : none;
}

void TParamDocument::ClearData() {
    ViewOrDefault().ClearView();
    DataRoot.reset();
    Modified = false;
}

void TParamDocument::ShowOperations(std::exception_ptr& failure) {
    try {
        ViewOrDefault().BuildOperations();
    } catch (...) {
        // Kept rather than thrown, so that the caller still sets the file name and title; it
        // rethrows once the tree update has ended.
        failure = std::current_exception();
    }
}

void TParamDocument::BuildDataTree() {
    // Assigning over DataRoot destroys any former tree, so callers run ClearData first, while the
    // view can still drop its pointers into it.
    DataRoot = CreateDataNode(Scheme.Root.get(), nullptr);
    int address = 0;
    AssignAddresses(*DataRoot, address);
}

void TParamDocument::NewFile() {
    if (SchemeFile.empty()) {
        std::optional<std::string> chosen = ViewOrDefault().ChooseScheme();
        if (!chosen)
            throw EAbort();
        SchemeFile = *chosen;
    }
    NewFromScheme(SchemeFile);
}

void TParamDocument::NewFromScheme(const std::string& schemeFile) {
    IParamDocumentView& view = ViewOrDefault();
    std::exception_ptr failure;
    WithTreeUpdate(view, [&] {
        ClearData();
        // NewFile passes SchemeFile itself as schemeFile, so the member must not be cleared or
        // changed before this line.
        SchemeFile = schemeFile;
        LoadScheme(Scheme, SchemeFile);
        BuildDataTree();
        view.ShowTree();
        ShowOperations(failure);
        ParamFile = DefaultParamFileName(SchemeFile);
        Untitled = true;
        view.UpdateTitle();
    });
    if (failure)
        std::rethrow_exception(failure);
}

void TParamDocument::OpenParamFile(const std::string& file, const std::string& schemeFile) {
    IParamDocumentView& view = ViewOrDefault();
    std::exception_ptr failure;
    WithTreeUpdate(view, [&] {
        ClearData();
        TMemory image;
        // Read before SchemeFile and Scheme are touched, so an unreadable file leaves both as they
        // were.
        image.LoadFromHex(file);
        if (!schemeFile.empty()) {
            SchemeFile = schemeFile;
        } else {
            try {
                SchemeFile = SchemeFileForParamFile(SchemeDir, file);
            } catch (const std::exception&) {
                // A name that leads to no scheme is not an error here: emptying SchemeFile leads
                // to the dialog below and keeps the previous document's scheme from being used.
                SchemeFile.clear();
            }
        }
        if (SchemeFile.empty()) {
            std::optional<std::string> chosen = view.ChooseScheme();
            if (!chosen)
                throw EAbort();
            SchemeFile = *chosen;
        }
        LoadScheme(Scheme, SchemeFile);
        BuildDataTree();
        // Needs the addresses that BuildDataTree has just assigned.
        TransferValues(*DataRoot, image, false);
        view.ShowTree();
        ShowOperations(failure);
        ParamFile = file;
        Untitled = false;
        view.UpdateTitle();
    });
    if (failure)
        std::rethrow_exception(failure);
}

bool TParamDocument::SaveAs(bool ask) {
    std::string file = ParamFile;
    if (ask || Untitled || file.empty()) {
        std::optional<std::string> chosen = ViewOrDefault().AskParamFileName(ParamFile);
        if (!chosen)
            return false;
        file = *chosen;
    }
    // A save that fails keeps the name of the file that exists.
    SaveParamFile(file);
    ParamFile = file;
    Untitled = false;
    Modified = false;
    ViewOrDefault().UpdateTitle();
    return true;
}

void TParamDocument::SaveParamFile(const std::string& file) {
    // Must precede BuildImage, or edits still pending in the editor panel would be missing from
    // the file.
    ViewOrDefault().StoreEditors();
    SUITE_ASSERT(DataRoot != nullptr);
    TMemory image;
    BuildImage(*DataRoot, image, false);
    // Created only once the image is built, so an error in building it leaves no temporary file to
    // remove.
    TReplacementFile replacement(file);
    try {
        image.SaveToHex(replacement.Path(), true);
    } catch (const Exception& e) {
        // The user knows the file by its own name, not by the temporary one.
        throw Exception(ReplaceAll(e.Message(), replacement.Path(), file));
    }
    // Reached only after a complete write; an exception before this leaves the target untouched,
    // and the destructor removes the temporary file.
    replacement.Commit();
}

void TParamDocument::LoadDataFromImage(TMemory& image) {
    SUITE_ASSERT(Scheme.Root != nullptr);
    ClearData();
    BuildDataTree();
    TransferValues(*DataRoot, image, false);
    // Set after ClearData, which resets it. ParamFile and Untitled stay, so a later save goes to
    // the same file.
    Modified = true;
    ViewOrDefault().ShowTree();
    ViewOrDefault().UpdateTitle();
}
