// Binding a shared library by name: TZORLibrary owns one dlopen handle, and TZORBinder fills
// a record of typed function pointers from it, entry by entry in the record's list order.
// The main program's module loader, the audio library binding of the audio and recorder
// modules, the tests and the benchmarks all load and bind through these two.
//
// A record is a struct whose fields are generated from an X-macro list that names each entry
// once, with a BindEntries(TZORBinder&) member walking the same list; the field types are
// decltype of the entry's own declaration, so a wrong name or signature does not compile.
#pragma once

#include <string>
#include <string_view>

// What Open made of a path.
enum class TZORLibraryOpen {
    Opened,  // loaded; the object holds the handle
    Missing, // nothing there, or a folder: never handed to dlopen
    Failed,  // dlopen refused it; LoadErrno() and LoadError() say why
};

// Owns one dlopen handle (RTLD_NOW | RTLD_LOCAL): closed when the object goes, unless
// Release handed it out. Move-only.
class TZORLibrary {
public:
    TZORLibrary() = default;
    ~TZORLibrary() { Close(); }
    TZORLibrary(TZORLibrary&& Other) noexcept;
    TZORLibrary& operator=(TZORLibrary&& Other) noexcept;
    TZORLibrary(const TZORLibrary&) = delete;
    TZORLibrary& operator=(const TZORLibrary&) = delete;

    // Takes back a handle that Release gave out; it is closed with the returned object.
    static TZORLibrary Adopt(void* Handle);

    // True when Path holds no library file: stat fails (links are followed) or it names a
    // folder. Anything else is worth a dlopen, whose own check says whether it is a library.
    static bool IsMissing(const std::string& Path);

    // Closes what this object held, then opens Path unless it IsMissing. After Failed the
    // object holds nothing and LoadErrno()/LoadError() describe the refusal.
    TZORLibraryOpen Open(const std::string& Path);
    // dlclose (when something is held); the object holds nothing afterwards.
    void Close();
    // Forgets the handle without closing it and returns it: the library stays mapped until
    // the process ends or someone closes the handle.
    void* Release();

    void* Handle() const { return FHandle; }
    bool IsLoaded() const { return FHandle != nullptr; }
    explicit operator bool() const { return IsLoaded(); }
    // The address of the exported Name, null when absent or when nothing is held.
    void* Symbol(const char* Name) const;

    // The errno the last failed dlopen left (0 when the last Open did not fail).
    int LoadErrno() const { return FLoadErrno; }
    // dlerror's text for the last failed dlopen (empty when the last Open did not fail).
    const std::string& LoadError() const { return FLoadError; }

private:
    void* FHandle = nullptr;
    int FLoadErrno = 0;
    std::string FLoadError;
};

// Folder and FileName joined by exactly one '/' whether Folder ends with one or not (an empty
// Folder gives "/FileName").
std::string ZORJoinPath(std::string_view Folder, std::string_view FileName);

// Resolves entries by name into typed fields, in the order it is called. The first name the
// library lacks stops it: that call and every later one return false and leave their field
// as it was, and Missing() names the entry.
class TZORBinder {
public:
    explicit TZORBinder(const TZORLibrary& Library) : FLibrary(Library) {}

    template <class Fn>
    bool operator()(const char* Name, Fn& Field)
    {
        if (FMissing != nullptr)
            return false;
        void* Address = FLibrary.Symbol(Name);
        if (Address == nullptr) {
            FMissing = Name;
            return false;
        }
        Field = reinterpret_cast<Fn>(Address);
        return true;
    }
    const char* Missing() const { return FMissing; }

private:
    const TZORLibrary& FLibrary;
    const char* FMissing = nullptr;
};

// Binds every entry of Record from Library in list order, stopping at the first missing one.
// Returns that entry's name, or null when every entry was bound.
template <class Record>
const char* ZORBindEntries(const TZORLibrary& Library, Record& Entries)
{
    TZORBinder Bind(Library);
    Entries.BindEntries(Bind);
    return Bind.Missing();
}
