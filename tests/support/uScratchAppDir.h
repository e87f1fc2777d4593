// A scratch copy of the built program folder for tests that need a damaged or altered
// installation ("module missing", "audio library missing", a file that is not a library): a
// fresh copy in a unique temporary folder, with chosen files left out or replaced, removed at
// destruction. The copy stands alone: its programs and modules find their libraries in the
// copy through their $ORIGIN run paths, never in the build tree.
//
// Typical use:
//   TZORScratchAppDir App({TZORScratchAppDir::LeaveOut("ZOR_Detector.so"),
//                          TZORScratchAppDir::Content("ZOR_Update.so", "not an ELF file")});
//   Modules.LoadAll(App.Dir());
//
// The copy keeps the source's modes and its folder name (<unique>/ZORVigil). A symbolic link
// with a relative target inside the folder stays a link; any other link is replaced by a copy
// of what it points to, so nothing in the copy leads back to the build tree (a program run
// through such a link would take the build tree for its $ORIGIN).
//
// Trap: the build's run paths of ZOR_System.so and the encoder add-ons also name the build
// tree's Bibliotecas after $ORIGIN, so leaving out a library they link against (libzorwindows.so,
// libbass.so, libbassenc.so) lets them take the build tree's copy instead of failing. Libraries
// the program opens by path (the audio library layer) are missing as asked. And within one
// process a library already loaded under the same name is reused, whichever folder asks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class TZORScratchAppDir {
public:
    // One file of the copy, Path relative to the program folder ("Bibliotecas/libbass.so").
    struct TChange {
        std::string Path;
        std::optional<std::string> Bytes;      // new content
        std::optional<std::filesystem::path> From; // file copied in its place
        // Neither Bytes nor From: the file is left out.
    };
    // Path is not copied; it must exist in the source (a misspelt name would otherwise give a
    // complete folder to a test that means to see one file missing).
    static TChange LeaveOut(const std::string& Path) { return {Path, std::nullopt, std::nullopt}; }
    // Path holds Bytes. A replaced file keeps its mode; a new one gets 0644.
    static TChange Content(const std::string& Path, const std::string& Bytes)
    {
        return {Path, Bytes, std::nullopt};
    }
    // Path is a copy of From (links followed). A replaced file keeps its mode; a new one gets
    // From's mode.
    static TChange CopyOf(const std::string& Path, const std::filesystem::path& From)
    {
        return {Path, std::nullopt, From};
    }

    // The built program folder (the one ZOR_TEST_APPDIR names).
    static std::filesystem::path BuiltAppDir();

    // Copies Source with Changes applied. Throws std::runtime_error when the copy cannot be
    // made and std::invalid_argument for a change that names no file (LeaveOut) or leaves the
    // folder (an absolute path or ".."); nothing is left behind then.
    explicit TZORScratchAppDir(const std::vector<TChange>& Changes = {},
                               const std::filesystem::path& Source = BuiltAppDir());
    ~TZORScratchAppDir(); // removes the copy and its unique parent folder
    TZORScratchAppDir(const TZORScratchAppDir&) = delete;
    TZORScratchAppDir& operator=(const TZORScratchAppDir&) = delete;

    // The copied program folder, absolute.
    const std::filesystem::path& Path() const { return FPath; }
    // The same with a trailing '/', as the loader and the audio layer take a folder.
    std::string Dir() const { return FPath.string() + "/"; }
    // A file of the copy: Path() / Relative.
    std::filesystem::path operator/(const std::filesystem::path& Relative) const { return FPath / Relative; }

private:
    std::filesystem::path FRoot; // the unique folder, parent of FPath
    std::filesystem::path FPath;
};
