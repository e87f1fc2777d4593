// Start with the user's session: the XDG autostart entry ZORVigil.desktop in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart), whose Exec line starts the
// program with --winstart. Paths are UTF-8; texts for the user are Portuguese.
#pragma once

#include <string>
#include <string_view>

// One argument of an Exec line, quoted by the Desktop Entry rules: always in double quotes,
// with '"', '`', '$' and '\' escaped by a backslash and '%' doubled; then the string-value
// escapes, which double every backslash again ("\\\\" stands for one backslash).
std::string QuoteDesktopExecArgument(std::string_view Arg);
// The whole entry for the program at ExePath.
std::string BuildAutoStartEntry(std::string_view ExePath);

// $XDG_CONFIG_HOME/autostart/ZORVigil.desktop (an XDG_CONFIG_HOME that is not absolute is
// ignored, as the base directory rules say). False when no home folder is known.
bool AutoStartEntryPath(std::string& Folder, std::string& Path);

struct TAutoStartResult {
    enum TKind { Ok, FolderFailed, WriteFailed, ReadFailed, Malformed } Kind = Ok;
    std::string Detail; // what went wrong, in Portuguese, for the last three kinds
};

// Writes the entry atomically (temporary file in the same folder, fsync, rename), creating
// the folder chain when missing.
TAutoStartResult WriteAutoStartEntry(std::string_view ExePath);
// Removes the entry; an absent entry is no error.
TAutoStartResult RemoveAutoStartEntry();
// Enabled is true when the entry exists, is not hidden or switched off, and its command,
// with blanks and control characters trimmed, is not empty. A missing entry reads as false.
TAutoStartResult ReadAutoStartEntry(bool& Enabled);
// The same rule on a file's content (exposed for the tests).
TAutoStartResult ParseAutoStartEntry(std::string_view Content, std::string_view Path,
                                     bool& Enabled);
