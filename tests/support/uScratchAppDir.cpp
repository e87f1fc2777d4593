// Scratch copies of the program folder (see uScratchAppDir.h).
#include "uScratchAppDir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// A relative path that names something inside the folder it is taken from.
bool StaysInside(const fs::path& Relative)
{
    // Normalizing first resolves the dots: "a/../b" becomes "b" and passes, "a/../../b" becomes
    // "../b" and is refused. "a/.." becomes ".", the folder itself, and is refused too.
    const fs::path p = Relative.lexically_normal();
    return !p.empty() && p.is_relative() && *p.begin() != ".." && p != ".";
}

// Copies one non-folder entry; Relative is its place inside the folder.
void CopyEntry(const fs::directory_entry& Entry, const fs::path& Relative, const fs::path& Target)
{
    const fs::file_status st = Entry.symlink_status();
    if (fs::is_symlink(st)) {
        const fs::path link = fs::read_symlink(Entry.path());
        std::error_code ec;
        // exists() follows the link, so false means its target is gone; with nothing to copy, such
        // a link is recreated as it is.
        const bool dangling = !fs::exists(Entry.path(), ec);
        // A relative target counts from the link's own folder: "../y" in "Bibliotecas" gives "y"
        // and stays a link, while "../y" at the top leaves the folder and is copied as content.
        if (dangling || (link.is_relative() && StaysInside(Relative.parent_path() / link)))
            fs::create_symlink(link, Target);
        else
            fs::copy(Entry.path(), Target, fs::copy_options::recursive); // follows the link
        return;
    }
    if (!fs::is_regular_file(st))
        throw std::runtime_error("not a file, folder or link: " + Entry.path().string());
    fs::copy_file(Entry.path(), Target);
    fs::permissions(Target, st.permissions());
}

void CopyTree(const fs::path& Source, const fs::path& Target)
{
    fs::create_directory(Target);
    fs::permissions(Target, fs::status(Source).permissions());
    // A folder is visited before its contents, so the parent of each target already exists. Links
    // to folders are not entered by default.
    for (auto it = fs::recursive_directory_iterator(Source); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(Source);
        const fs::path target = Target / relative;
        // is_directory() follows links, so the second test sends a link to a folder on to
        // CopyEntry.
        if (it->is_directory() && !it->is_symlink()) {
            fs::create_directory(target);
            fs::permissions(target, it->symlink_status().permissions());
        } else {
            CopyEntry(*it, relative, target);
        }
    }
}

// The mode a replacement gets: the replaced file's, or Default for a new file.
fs::perms ModeFor(const fs::path& Target, fs::perms Default)
{
    std::error_code ec;
    const fs::file_status st = fs::status(Target, ec);
    return fs::is_regular_file(st) ? st.permissions() : Default;
}

void Apply(const TZORScratchAppDir::TChange& Change, const fs::path& Folder)
{
    const fs::path target = Folder / Change.Path;
    if (!Change.Bytes && !Change.From) {
        fs::remove_all(target);
        return;
    }
    // The mode has to be read before remove_all deletes the file that carries it.
    const fs::perms mode =
        ModeFor(target, Change.From ? fs::status(*Change.From).permissions()
                                    : fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::others_read);
    // Removes a link itself and not its target, so the new content cannot be written through the
    // link into another file.
    fs::remove_all(target);
    fs::create_directories(target.parent_path());
    if (Change.From) {
        fs::copy_file(*Change.From, target);
    } else {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << *Change.Bytes;
        // Flushing here brings out a write error that the stream's destructor would swallow.
        if (!out.flush())
            throw std::runtime_error("cannot write " + target.string());
    }
    fs::permissions(target, mode);
}

void Check(const TZORScratchAppDir::TChange& Change, const fs::path& Source)
{
    if (!StaysInside(Change.Path))
        throw std::invalid_argument("not a path inside the program folder: " + Change.Path);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as something to leave
    // out.
    if (!Change.Bytes && !Change.From && !fs::exists(fs::symlink_status(Source / Change.Path, ec)))
        throw std::invalid_argument("nothing to leave out: " + (Source / Change.Path).string());
    if (Change.From && !fs::is_regular_file(*Change.From))
        throw std::invalid_argument("not a file: " + Change.From->string());
}

// The last name of Folder ("ZORVigil" for "/build/ZORVigil/").
fs::path FolderName(const fs::path& Folder)
{
    fs::path p = fs::absolute(Folder).lexically_normal();
    // A trailing slash leaves an empty last name; parent_path() drops the slash.
    if (p.filename().empty())
        p = p.parent_path();
    return p.filename();
}

} // namespace

fs::path TZORScratchAppDir::BuiltAppDir()
{
    return ZOR_SUPPORT_APPDIR;
}

TZORScratchAppDir::TZORScratchAppDir(const std::vector<TChange>& Changes, const fs::path& Source)
{
    if (!fs::is_directory(Source))
        throw std::invalid_argument("no program folder at " + Source.string());
    // Every change is checked against Source before the temporary folder is made, so a bad one
    // throws with nothing to remove.
    for (const TChange& c : Changes)
        Check(c, Source);
    std::string pattern = (fs::temp_directory_path() / "zor-appdir-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    FRoot = pattern;
    FPath = FRoot / FolderName(Source);
    try {
        CopyTree(Source, FPath);
        // Changes apply in order, so for the same path the last one wins.
        for (const TChange& c : Changes)
            Apply(c, FPath);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the folder is
        // removed here. The error code keeps a failed removal from replacing the first exception.
        std::error_code ec;
        fs::remove_all(FRoot, ec);
        throw;
    }
}

TZORScratchAppDir::~TZORScratchAppDir()
{
    std::error_code ec;
    fs::remove_all(FRoot, ec);
}
