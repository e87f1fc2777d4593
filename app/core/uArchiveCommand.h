// The rclone commands of the archive copy, built as argument vectors (never a shell string):
// the operator's destination and config file are checked first so that neither can turn into
// an option of rclone, and each copy runs at the lowest CPU and disk priority. Also reads the
// answer of rclone's stat of the copied file, which the copy is checked against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An rclone destination the operator may give in "Replicar": a remote ("arquivo:emissora/rec1",
// "arquivo:") or an absolute folder ("/mnt/arquivo/rec1"); never a text beginning with "-",
// holding a control character, or a relative folder (taken from whatever folder rclone runs in).
// False with the Portuguese reason in Why.
bool CheckArchiveDestination(std::string_view Destination, std::string& Why);

// "ConfigRclone": empty (rclone's own file) or a path that does not begin with "-" and holds no
// control character. False with the Portuguese reason in Why.
bool CheckRcloneConfigPath(std::string_view Path, std::string& Why);

// The rclone path of Name inside Destination: "arquivo:" + Name, "arquivo:a/b/" + Name, or
// Destination + "/" + Name.
std::string ArchiveTargetOf(std::string_view Destination, std::string_view Name);

// The config file argument for a configured path: empty stays empty (rclone's own), a relative
// path is taken from the program folder AppDir.
std::string RcloneConfigFor(std::string_view ConfiguredPath, const std::string& AppDir);

// What one copy runs: the program file and its arguments (argv[1..]).
struct TZORCommand {
    std::string Program;
    std::vector<std::string> Args;
};

// Short connection and idle limits: a dead uplink fails the try quickly and the archive's own
// back-off decides when to try again, instead of rclone's long retries.
inline constexpr char kRcloneConnectTimeout[] = "20s";
inline constexpr char kRcloneIdleTimeout[] = "60s";

// "ionice -c 3 -t nice -n 19 rclone copyto --checksum ... -- Source Target": the copy of one
// segment, verified by rclone against the checksum (or the size where the destination keeps
// no checksum). RcloneConfig empty: rclone's own config. Ionice, Nice and Rclone are the
// program files found on the PATH; an empty Ionice or Nice is left out.
TZORCommand RcloneCopyCommand(const std::string& Ionice, const std::string& Nice, const std::string& Rclone,
                              const std::string& RcloneConfig, const std::string& Source,
                              const std::string& Target);
// "rclone lsjson --stat ... -- Target": what the destination holds under that name.
TZORCommand RcloneStatCommand(const std::string& Ionice, const std::string& Nice, const std::string& Rclone,
                              const std::string& RcloneConfig, const std::string& Target);

// The size rclone's stat reports for a file ("Size" of its JSON object); false when the text
// is no such object or names a folder.
bool ParseRcloneStatSize(std::string_view Json, int64_t& Size);

// The last line of rclone's error output that says something, at most MaxChars bytes (cut at
// a character boundary); used in the history line of a failed copy.
std::string RcloneErrorSummary(std::string_view Stderr, size_t MaxChars = 300);
