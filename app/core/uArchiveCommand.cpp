// The archive's rclone commands; see uArchiveCommand.h.
#include "uArchiveCommand.h"

#include <nlohmann/json.hpp>

#include "uZORStrings.h"

namespace {

// Checks the archive settings, builds the rclone command lines and reads what rclone prints; it
// starts no process itself. Both command builders follow one path: the optional priority programs,
// rclone and its subcommand, the shared options, then "--" and the operands. The two checks refuse
// a leading "-" and control characters before a setting becomes a target. The remaining functions
// reduce rclone's output to a file size or to one line for the history.
bool HasControlCharacter(std::string_view Text)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters. With it, UTF-8 text such as "ã" (0xC3 0xA3) passes.
    for (const char c : Text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

// rclone's remote form "name:path": a name of letters, digits, "_", "-", "." or " " before
// the first ":", which does not begin with "-" (the form rclone itself requires).
bool IsRemoteForm(std::string_view Destination)
{
    // In "arquivo:emissora/rec1" the colon is at index 7, so only those first 7 characters are
    // checked. ":rec1" and "emissora/rec1" fail. A leading "-" is not tested here, because
    // CheckArchiveDestination refuses it first.
    const size_t colon = Destination.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    for (const char c : Destination.substr(0, colon)) {
        // "+" and "@" are accepted as well. The test is on single ASCII bytes, so an accented
        // letter in the remote's name fails.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.' || c == ' ' || c == '+' || c == '@';
        if (!ok)
            return false;
    }
    return true;
}

// Both programs in front of rclone: idle disk class (not refused when the system will not
// give it: -t) and the lowest CPU priority. A system without one of them runs the rest.
TZORCommand LowPriority(const std::string& Ionice, const std::string& Nice, const std::string& Rclone)
{
    TZORCommand command;
    // The first program present becomes Program, and the later ones become arguments of it. With
    // both tools this yields "ionice -c 3 -t nice -n 19 rclone"; without ionice, nice leads; with
    // neither, rclone is started directly.
    const auto run = [&command](const std::string& Program, std::initializer_list<const char*> Options) {
        if (command.Program.empty())
            command.Program = Program;
        else
            command.Args.push_back(Program);
        for (const char* option : Options)
            command.Args.push_back(option);
    };
    if (!Ionice.empty())
        run(Ionice, {"-c", "3", "-t"});
    if (!Nice.empty())
        run(Nice, {"-n", "19"});
    run(Rclone, {});
    return command;
}

void AddCommonOptions(TZORCommand& Command, const std::string& RcloneConfig)
{
    // "--name=value" in one argument: a value can never be read as an option of its own.
    if (!RcloneConfig.empty())
        Command.Args.push_back("--config=" + RcloneConfig);
    Command.Args.push_back(std::string("--contimeout=") + kRcloneConnectTimeout);
    Command.Args.push_back(std::string("--timeout=") + kRcloneIdleTimeout);
    // rclone makes a single overall attempt. The segment stays in the archive's queue, and the
    // worker's own waits set the pace of the next try.
    Command.Args.push_back("--retries=1");
    Command.Args.push_back("--low-level-retries=2");
}

} // namespace

// An empty destination is valid and means no replication, so callers must test for it themselves,
// as ArchiveTargetsFor does. The result is true exactly when Why ends up empty.
bool CheckArchiveDestination(std::string_view Destination, std::string& Why)
{
    Why.clear();
    const std::string shown(Destination);
    if (Destination.empty())
        return true;
    if (Destination[0] == '-')
        Why = StrFormat("destino de replicação inválido (\"%s\"): não pode começar com \"-\".", shown.c_str());
    else if (HasControlCharacter(Destination))
        Why = "destino de replicação inválido: contém um caractere de controle.";
    else if (Destination[0] != '/' && !IsRemoteForm(Destination))
        Why = StrFormat("destino de replicação inválido (\"%s\"): use um destino do rclone como "
                        "\"arquivo:emissora/rec1\" ou uma pasta absoluta.",
                        shown.c_str());
    return Why.empty();
}

// Empty and relative paths both pass; RcloneConfigFor resolves them afterwards.
bool CheckRcloneConfigPath(std::string_view Path, std::string& Why)
{
    Why.clear();
    if (!Path.empty() && Path[0] == '-')
        Why = StrFormat("Arquivo: ConfigRclone inválido (\"%s\"): não pode começar com \"-\".",
                        std::string(Path).c_str());
    else if (HasControlCharacter(Path))
        Why = "Arquivo: ConfigRclone inválido: contém um caractere de controle.";
    return Why.empty();
}

// "arquivo:emissora/rec1" gets a "/" before the name, while "arquivo:" does not: "arquivo:/name"
// would be an absolute path on remotes that tell the two apart.
std::string ArchiveTargetOf(std::string_view Destination, std::string_view Name)
{
    std::string target(Destination);
    if (!target.empty() && target.back() != ':' && target.back() != '/')
        target += '/';
    return target + std::string(Name);
}

// An empty path stays empty, so no --config is passed and rclone looks for its default file. A
// relative "rclone.conf" is taken from AppDir, not from the working directory.
std::string RcloneConfigFor(std::string_view ConfiguredPath, const std::string& AppDir)
{
    if (ConfiguredPath.empty() || ConfiguredPath[0] == '/')
        return std::string(ConfiguredPath);
    return AppDir + "/" + std::string(ConfiguredPath);
}

TZORCommand RcloneCopyCommand(const std::string& Ionice, const std::string& Nice, const std::string& Rclone,
                              const std::string& RcloneConfig, const std::string& Source, const std::string& Target)
{
    TZORCommand command = LowPriority(Ionice, Nice, Rclone);
    // copyto takes Target as the name of the file itself, not of a folder, so Target must already
    // end in the file name, as ArchiveTargetOf builds it.
    command.Args.push_back("copyto");
    AddCommonOptions(command, RcloneConfig);
    // Compares by checksum and size instead of modification time and size when deciding whether
    // the target already matches.
    command.Args.push_back("--checksum");
    // Ends the options, so a path beginning with "-" is still read as an operand.
    command.Args.push_back("--");
    command.Args.push_back(Source);
    command.Args.push_back(Target);
    return command;
}

TZORCommand RcloneStatCommand(const std::string& Ionice, const std::string& Nice, const std::string& Rclone,
                              const std::string& RcloneConfig, const std::string& Target)
{
    TZORCommand command = LowPriority(Ionice, Nice, Rclone);
    command.Args.push_back("lsjson");
    AddCommonOptions(command, RcloneConfig);
    // Makes lsjson print one object for the target instead of an array; ParseRcloneStatSize
    // accepts nothing but an object.
    command.Args.push_back("--stat");
    command.Args.push_back("--no-mimetype");
    command.Args.push_back("--");
    command.Args.push_back(Target);
    return command;
}

// {"Size":1024,"IsDir":false} gives true and 1024. A directory, a missing or non-integer Size and
// a negative Size all give false.
bool ParseRcloneStatSize(std::string_view Json, int64_t& Size)
{
    Size = -1;
    // With exceptions switched off, broken or empty output yields a discarded value, which the
    // object test below turns into false.
    const nlohmann::json value = nlohmann::json::parse(Json, nullptr, false);
    if (!value.is_object())
        return false;
    const auto isDir = value.find("IsDir");
    const auto size = value.find("Size");
    if ((isDir != value.end() && isDir->is_boolean() && isDir->get<bool>()) || size == value.end() ||
        !size->is_number_integer())
        return false;
    Size = size->get<int64_t>();
    return Size >= 0;
}

// Keeps the last line that is not blank, without its time stamp, or returns an empty string if
// there is none. MaxChars counts bytes, and the "..." comes on top of it.
std::string RcloneErrorSummary(std::string_view Stderr, size_t MaxChars)
{
    std::string last;
    while (!Stderr.empty()) {
        const size_t end = Stderr.find('\n');
        std::string line = TrimBlanks(Stderr.substr(0, end));
        if (!line.empty())
            last = std::move(line);
        if (end == std::string_view::npos)
            break;
        Stderr.remove_prefix(end + 1);
    }
    // rclone starts its log lines with "yyyy/mm/dd hh:mm:ss "; the history has its own time.
    if (last.size() > 20 && last[4] == '/' && last[7] == '/' && last[10] == ' ' && last[13] == ':' &&
        last[16] == ':' && last[19] == ' ')
        last = TrimBlanks(std::string_view(last).substr(20));
    std::string text = std::move(last);
    if (text.size() > MaxChars) {
        // text[cut] is the first byte dropped; while it is a continuation byte, the cut moves
        // back. "ação" has 6 bytes: with MaxChars 4, index 4 is inside "ã", so the cut moves to 3
        // and leaves "aç...".
        size_t cut = MaxChars;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut; // never inside a UTF-8 sequence
        text = text.substr(0, cut) + "...";
    }
    return text;
}
