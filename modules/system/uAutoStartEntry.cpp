// XDG autostart entry: quoting, atomic write, removal and reading.
#include "uAutoStartEntry.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "uZORFiles.h"
#include "uZORStrings.h"
#include "uZORSystemErrors.h"
#include "uZORUniqueFd.h"

namespace {

// Creates, removes and reads the desktop entry that starts the program with the user's session.
// All three operations get their location from AutoStartEntryPath, so they agree on one file per
// user environment. Writing creates the folder chain, builds the text and hands it to the atomic
// writer; reading loads the file up to a size limit and leaves the decision to
// ParseAutoStartEntry. No state is kept between calls, and failures come back as a kind with a
// text for the user.
constexpr char kEntryName[] = "ZORVigil.desktop";
// Checked after each chunk is appended: content of exactly 65536 bytes is still parsed, one byte
// more is reported as malformed.
constexpr size_t kMaxEntryBytes = 64 * 1024;


// The string-value escapes of the Desktop Entry format.
std::string EscapeStringValue(std::string_view Text)
{
    std::string out;
    for (const char c : Text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Undoes only the string-value layer; the double quotes and backslashes of the Exec quoting stay
// in the result. An unknown escape, or a lone backslash at the end, is kept as it stands instead
// of failing the entry.
std::string UnescapeStringValue(std::string_view Text)
{
    std::string out;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '\\' || i + 1 == Text.size()) {
            out += Text[i];
            continue;
        }
        switch (Text[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += Text[i];
        }
    }
    return out;
}

bool MakeFolderChain(const std::string& Folder, int& Error)
{
    // Starting at 1 keeps the leading slash from yielding an empty name. For "/home/u/.config" the
    // calls are mkdir of "/home", "/home/u" and "/home/u/.config"; folders already there answer
    // EEXIST and are passed over.
    for (size_t pos = 1; pos <= Folder.size(); ++pos) {
        if (pos != Folder.size() && Folder[pos] != '/')
            continue;
        const std::string part = Folder.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            Error = errno;
            return false;
        }
    }
    // EEXIST is also the answer when a plain file holds the name, so the end of the chain is
    // checked here. stat follows links, so a link to a folder is accepted.
    struct stat st {};
    if (::stat(Folder.c_str(), &st) != 0) {
        Error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        Error = ENOTDIR;
        return false;
    }
    return true;
}


TAutoStartResult Failure(TAutoStartResult::TKind Kind, std::string Detail)
{
    TAutoStartResult r;
    r.Kind = Kind;
    r.Detail = std::move(Detail);
    return r;
}

bool IsTrue(std::string_view Value) { return Value == "true"; }

} // namespace

std::string QuoteDesktopExecArgument(std::string_view Arg)
{
    std::string quoted = "\"";
    // Exec quoting must come first and the string-value escapes last, because a reader undoes them
    // in the reverse order. Example: a$b% becomes "a\$b%%" here, and EscapeStringValue then turns
    // it into "a\\$b%%", double quotes included.
    for (const char c : Arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return EscapeStringValue(quoted);
}

std::string BuildAutoStartEntry(std::string_view ExePath)
{
    // Only the path is quoted; --winstart stands outside the quotes so that it reaches the program
    // as an argument of its own.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=ZOR Ravelo\n"
           "Exec=" + QuoteDesktopExecArgument(ExePath) + " --winstart\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool AutoStartEntryPath(std::string& Folder, std::string& Path)
{
    std::string config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An unset, empty or relative value falls through to HOME, and a HOME that is not absolute
    // falls through to the user database.
    if (xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeDir = (home && home[0] == '/') ? home : "";
        if (homeDir.empty()) {
            const passwd* pw = ::getpwuid(::geteuid());
            if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/')
                return false;
            // Copied at once, since getpwuid returns static storage that a later lookup may
            // overwrite.
            homeDir = pw->pw_dir;
        }
        config = homeDir + "/.config";
    }
    Folder = ZORWithoutTrailingSlashes(config) + "/autostart";
    Path = Folder + "/" + kEntryName;
    return true;
}

TAutoStartResult WriteAutoStartEntry(std::string_view ExePath)
{
    std::string folder, path;
    if (!AutoStartEntryPath(folder, path))
        return Failure(TAutoStartResult::FolderFailed, "pasta pessoal do usuário desconhecida.");
    int error = 0;
    if (!MakeFolderChain(folder, error))
        return Failure(TAutoStartResult::FolderFailed,
                       StrFormat("não foi possível criar a pasta %s (%s).", folder.c_str(),
                                 ZORSystemErrorText(error).c_str()));

    // A new entry must be readable by the session; an existing one keeps its permissions.
    if (!ZORWriteFileAtomically(path, BuildAutoStartEntry(ExePath), 0644))
        return Failure(TAutoStartResult::WriteFailed,
                       StrFormat("não foi possível gravar %s (%s).", path.c_str(), ZORSystemErrorText(errno).c_str()));
    return {};
}

TAutoStartResult RemoveAutoStartEntry()
{
    std::string folder, path;
    if (!AutoStartEntryPath(folder, path))
        return {}; // no home folder: no entry can exist
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return Failure(TAutoStartResult::WriteFailed,
                       StrFormat("não foi possível remover %s (%s).", path.c_str(), ZORSystemErrorText(errno).c_str()));
    return {};
}

TAutoStartResult ReadAutoStartEntry(bool& Enabled)
{
    Enabled = false;
    std::string folder, path;
    if (!AutoStartEntryPath(folder, path))
        return {};
    // Non-blocking so that a pipe in the entry's place reads as empty instead of waiting
    // for a writer; a regular file reads the same either way.
    TZORUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return Failure(TAutoStartResult::ReadFailed,
                       StrFormat("não foi possível ler %s (%s).", path.c_str(), ZORSystemErrorText(errno).c_str()));
    }
    std::string content;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Failure(TAutoStartResult::ReadFailed,
                           StrFormat("não foi possível ler %s (%s).", path.c_str(), ZORSystemErrorText(errno).c_str()));
        if (n == 0)
            break;
        content.append(buf, static_cast<size_t>(n));
        if (content.size() > kMaxEntryBytes)
            return Failure(TAutoStartResult::Malformed,
                           StrFormat("%s não é uma entrada de área de trabalho válida.", path.c_str()));
    }
    return ParseAutoStartEntry(content, path, Enabled);
}

TAutoStartResult ParseAutoStartEntry(std::string_view Content, std::string_view Path, bool& Enabled)
{
    // Cleared before any check, so each early return with a malformed result leaves it false.
    Enabled = false;
    // The precision argument bounds the text because a string_view need not end in a zero byte.
    const TAutoStartResult malformed = Failure(
        TAutoStartResult::Malformed,
        StrFormat("%.*s não é uma entrada de área de trabalho válida.", static_cast<int>(Path.size()),
                  Path.data()));
    if (!IsValidUtf8(Content))
        return malformed;

    bool seenGroup = false, inEntry = false, seenEntry = false, hidden = false, off = false;
    std::string exec;
    size_t start = 0;
    while (start < Content.size()) {
        // A last line without a newline runs to the end of the content; start then lies past the
        // end and the loop stops.
        size_t end = Content.find('\n', start);
        if (end == std::string_view::npos)
            end = Content.size();
        std::string_view line = Content.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string trimmed = TrimBlanks(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        if (trimmed.front() == '[') {
            if (trimmed.back() != ']')
                return malformed;
            seenGroup = true;
            // Set anew at each group header, so keys of a later group, such as the Exec of a
            // desktop action, cannot replace those of the main one.
            inEntry = trimmed == "[Desktop Entry]";
            seenEntry = seenEntry || inEntry;
            continue;
        }
        // The first equals sign splits the line, so a value may hold more of them: Exec=env A=1
        // prog gives the command "env A=1 prog".
        const size_t eq = line.find('=');
        // This comes before the inEntry test, so a line without an equals sign makes the whole
        // entry malformed even inside a group that is otherwise ignored.
        if (!seenGroup || eq == std::string_view::npos)
            return malformed;
        if (!inEntry)
            continue;
        const std::string key = TrimBlanks(line.substr(0, eq));
        std::string_view value = line.substr(eq + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        // When a key is repeated, the last one wins. Keys that are absent keep their starting
        // values, so an entry with nothing but a command counts as enabled.
        if (key == "Exec")
            exec = UnescapeStringValue(value);
        else if (key == "Hidden")
            hidden = IsTrue(value);
        else if (key == "X-GNOME-Autostart-enabled")
            off = value == "false";
    }
    // Content that is empty or holds only comments also ends here, because no group header was
    // met.
    if (!seenEntry)
        return malformed;
    // Hidden=true and a switched-off entry are how desktops record "do not start".
    Enabled = !hidden && !off && !TrimBlanks(exec).empty();
    return {};
}
