// Configuration store: defaults, "configuracao.ini" load and save, folder and retention checks.
#include "uConfigManager.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "uArchiveCommand.h"
#include "uIniFile.h"
#include "uMetricsServer.h"
#include "uZORFiles.h"
#include "uZORStrings.h"
#include "uZORUniqueFd.h"

#ifndef ZOR_UPDATE_MANIFEST_URL
#error "ZOR_UPDATE_MANIFEST_URL must be defined by the build"
#endif
#ifndef ZOR_UPDATE_SITE_URL
#error "ZOR_UPDATE_SITE_URL must be defined by the build"
#endif

namespace {

constexpr const char* kSaveFailed = "Falha ao salvar configuracao.ini: ";
constexpr const char* kReadFailed = "Falha ao ler configuracao.ini: ";
constexpr const char* kProbeName = ".zor_perm_check.tmp";
constexpr const char* kReplacedByDefaults = "Os valores fora do intervalo foram substituídos pelos padrões.";

// One row per recorder, in the order of Config.Slots. The last two start disabled with retention
// 0, so setting "Ativo" to 1 in the file without also giving "RetencaoDias" makes ReadSlot report
// a missing retention.
struct TSlotDefaults {
    bool Enabled;
    int32_t SplitMinutes;
    int32_t RetentionDays;
};
constexpr std::array<TSlotDefaults, 3> kSlotDefaults = {{{true, 5, 30}, {false, 10, 0}, {false, 15, 0}}};

// Turns a zero-based index into the one-based name: 0 gives "REC1". DefaultAppConfig also uses
// this text as the folder name, so changing it would both orphan the stored sections and move the
// default folders.
std::string SlotSection(size_t Index) { return StrFormat("REC%zu", Index + 1); }

// A settings file is a few kilobytes; anything near this is not one.
constexpr size_t kMaxSettingsBytes = 4 * 1024 * 1024;

// What a path that is no regular file names, for the refusal.
const char* KindOf(mode_t Mode)
{
    if (S_ISDIR(Mode))
        return "uma pasta";
    if (S_ISFIFO(Mode))
        return "um pipe (FIFO)";
    if (S_ISCHR(Mode) || S_ISBLK(Mode))
        return "um dispositivo";
    if (S_ISSOCK(Mode))
        return "um socket";
    return "um arquivo especial";
}

// The whole settings file into Text. A pipe or a device is never waited on nor read without
// end: only a regular file of at most kMaxSettingsBytes is read. Returns the Portuguese
// reason for what went wrong (empty on success); Err holds the errno of a failed step (0
// for a refusal).
std::string ReadSettingsFile(const std::string& Path, std::string& Text, int& Err)
{
    // Text is emptied up front because SaveAppConfig carries on after ENOENT and then builds a new
    // file from it.
    Text.clear();
    Err = 0;
    // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before its type can
    // be looked at. The type and size are then taken from the open descriptor rather than from the
    // path, so what is checked is what is read.
    TZORUniqueFd fd(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
        Err = errno;
        return std::strerror(Err);
    }
    // Err stays 0 for this refusal and for the size one, so neither caller can take it for a
    // missing file and put a new one in its place.
    if (!S_ISREG(st.st_mode))
        return StrFormat("o caminho não é um arquivo comum, e sim %s.", KindOf(st.st_mode));
    const auto tooLarge = [](uint64_t Bytes) {
        return StrFormat(
            "o arquivo tem %llu bytes, mais que o máximo de %zu MiB de um arquivo de configuração.",
            static_cast<unsigned long long>(Bytes), kMaxSettingsBytes / (1024 * 1024));
    };
    // A cheap refusal before reading. It can't replace the check inside the loop, because the size
    // may change after fstat and some virtual files report 0.
    if (static_cast<uint64_t>(st.st_size) > kMaxSettingsBytes)
        return tooLarge(static_cast<uint64_t>(st.st_size));
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        // A signal may interrupt the read before any byte arrives; that is no error, so the same
        // read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Err = errno;
            return std::strerror(Err);
        }
        // End of file is the one successful way out. An empty file also ends here, with Text
        // empty, and LoadAppConfig then keeps the defaults.
        if (n == 0)
            return {};
        Text.append(buffer, static_cast<size_t>(n));
        if (Text.size() > kMaxSettingsBytes) // it grew while being read
            return tooLarge(Text.size());
    }
}

// Decimal with an optional sign, or "0x" and hexadecimal digits; false when the text is not
// a whole 32-bit integer.
bool ParseIniInteger(std::string_view Text, int32_t& Value)
{
    int base = 10;
    // "0x1F" goes on as "1F" in base 16 and gives 31. A bare "0x" is too short for this branch; it
    // is read as decimal, stops at the "x" and is refused.
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        base = 16;
        Text.remove_prefix(2);
        // from_chars accepts a minus in base 16 too, so without this test "0x-5" would pass as -5.
        if (Text[0] == '+' || Text[0] == '-')
            return false;
    } else if (Text.size() > 1 && Text[0] == '+' && Text[1] != '-') {
        Text.remove_prefix(1); // from_chars takes "-" but not "+"
    }
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), v, base);
    // The second half refuses trailing text: "12abc" parses as 12 but stops before the end. The
    // first half covers text with no digits and values that don't fit, such as "2147483648" or
    // "0xFFFFFFFF".
    if (ec != std::errc() || end != Text.data() + Text.size())
        return false;
    // Written only once the whole text has passed, which is what lets TConfigReader::Integer
    // ignore the result and still keep the field's earlier value.
    Value = v;
    return true;
}

// Reads keys into fields that already hold their defaults: the current value of a field is its
// fallback. The reader keeps a reference, so the TZORIniFile must outlive it.
class TConfigReader {
public:
    explicit TConfigReader(const TZORIniFile& Ini) : FIni(Ini) {}

    void String(const std::string& Section, const char* Key, std::string& Field) const
    {
        Field = TrimBlanks(FIni.ReadString(Section, Key, Field));
    }
    // An absent key or a value that is not an integer leaves the field as it was.
    void Integer(const std::string& Section, const char* Key, int32_t& Field) const
    {
        ParseIniInteger(FIni.ReadString(Section, Key, ""), Field);
    }
    void Boolean(const std::string& Section, const char* Key, bool& Field) const
    {
        // Goes through Integer, so any non-zero number is true ("2" and "-1" included), while a
        // word such as "true" is not an integer and leaves the field as it was.
        int32_t value = Field ? 1 : 0;
        Integer(Section, Key, value);
        Field = value != 0;
    }

private:
    const TZORIniFile& FIni;
};

// Problem lines of a load, and whether a value was replaced by its default.
struct TLoadProblems {
    std::vector<std::string> Lines;
    // Kept apart from Lines because some problems are reported with no default put back, such as a
    // bad retention or replication destination. LoadAppConfig adds the sentence about defaults
    // only when this is set.
    bool Replaced = false;

    // Line for a value the modules would refuse; the value becomes its default, so that one
    // mistyped number never stops the recordings.
    template <class T>
    void Replace(std::string Line, T& Field, T Default)
    {
        // Callers format Line from the bad value in the call's arguments, which are evaluated
        // before this body runs, so the message still shows what the file held.
        Lines.push_back(std::move(Line));
        Field = Default;
        Replaced = true;
    }
};

// Reads one recorder's section over its defaults, then checks the values. Problems are gathered
// rather than ending the load, so one pass reports them all and the remaining settings are still
// read.
void ReadSlot(const TConfigReader& Reader, TZORAppConfig& Config, const std::string& AppDir, size_t Index,
              TLoadProblems& Problems)
{
    const std::string section = SlotSection(Index);
    const int n = static_cast<int>(Index + 1);
    TRecorderSlotCfg& slot = Config.Slots[Index];
    // Copied before the first read, while the slot still holds what DefaultAppConfig gave it;
    // afterwards the defaults could not be put back.
    const TRecorderSlotCfg defaults = slot;
    Reader.Boolean(section, "Ativo", slot.Enabled);
    if (Index == 0)
        slot.Enabled = true; // REC 1 is mandatory
    Reader.Integer(section, "DivisaoMinutos", slot.SplitMinutes);
    Reader.Integer(section, "QualidadeKbps", slot.BitrateKbps);
    Reader.String(section, "PastaDestino", slot.OutputFolder);
    slot.OutputFolder = ResolveFolder(slot.OutputFolder, AppDir);
    Reader.Integer(section, "RetencaoDias", slot.RetentionDays);
    Reader.String(section, "Replicar", slot.ReplicateTo);

    std::vector<std::string>& Lines = Problems.Lines;
    if (slot.SplitMinutes < ZOR_SPLIT_MINUTES_MIN || slot.SplitMinutes > ZOR_SPLIT_MINUTES_MAX)
        Problems.Replace(StrFormat("REC %d: tempo de divisão inválido (%d min). Deve estar entre 1 e 60.", n,
                                   slot.SplitMinutes),
                         slot.SplitMinutes, defaults.SplitMinutes);
    // Membership in the list decides, not the range: 100 lies between 96 and 112 but is not a
    // choice, so it is reported and becomes 128.
    if (!IsValidBitrate(slot.BitrateKbps))
        Problems.Replace(BitrateErrorText(n, slot.BitrateKbps), slot.BitrateKbps, defaults.BitrateKbps);
    // A retention out of range is not replaced by a default: a shorter one than meant would
    // delete recordings. It becomes 0, which an active recorder refuses to start with.
    if (slot.RetentionDays < 0 || slot.RetentionDays > ZOR_RETENTION_DAYS_MAX) {
        Lines.push_back(StrFormat("REC %d: retenção inválida (%d dias). Deve estar entre 1 e 3650.", n,
                                  slot.RetentionDays));
        // Cleared after the message has quoted the number. A value of -5 gives one line, since the
        // test for zero below is an else branch and doesn't see the new 0.
        slot.RetentionDays = 0;
    } else if (IsSlotActive(Config, Index) && slot.RetentionDays == 0) {
        // The test relies on "Ativo" having been read above. The value stays 0, which
        // ValidateRetention also refuses for an active recorder.
        Lines.push_back(
            StrFormat("REC %d: informe 1 dia ou mais para manter as gravações (não pode ser zero).", n));
    }
    std::string why;
    // A refused destination adds a line but stays in the slot as typed, so a later save writes it
    // back instead of losing it.
    if (!slot.ReplicateTo.empty() && !CheckArchiveDestination(slot.ReplicateTo, why))
        Lines.push_back(StrFormat("REC %d: %s", n, why.c_str()));
}

// [Monitoramento] and [Arquivo]: what the metrics listen on and which rclone settings the
// archive copies use.
void ReadStationLinks(const TConfigReader& Reader, TZORAppConfig& Config, std::vector<std::string>& Lines)
{
    Reader.Integer("Monitoramento", "Porta", Config.MetricsPort);
    Reader.String("Monitoramento", "Endereco", Config.MetricsAddress);
    Reader.String("Arquivo", "ConfigRclone", Config.RcloneConfigPath);
    std::string why;
    // Both checks only report: no default is put back here, so Replaced stays unset and the caller
    // is handed just the lines.
    if (!CheckMetricsListen(Config.MetricsAddress, Config.MetricsPort, why))
        Lines.push_back(why);
    if (!CheckRcloneConfigPath(Config.RcloneConfigPath, why))
        Lines.push_back(why);
}

std::string JoinLines(const std::vector<std::string>& Lines)
{
    std::string text;
    for (const std::string& line : Lines)
        text += (text.empty() ? "" : "\r\n") + line;
    return TrimBlanks(text);
}

// One value as the file stores it, in the order the file lists them.
struct TIniEntry {
    // The section is an owned string because the recorder sections are built at run time; Key
    // points to string literals, which live as long as the program.
    std::string Section;
    const char* Key;
    std::string Value;
};

// The writing counterpart of LoadAppConfig and its helpers. Section and key names must match on
// both sides: a setting added only here is never read back, and one added only there is never
// saved.
std::vector<TIniEntry> EntriesOf(const TZORAppConfig& Config)
{
    const auto flag = [](bool Value) { return std::string(Value ? "1" : "0"); };
    const auto number = [](int32_t Value) { return std::to_string(Value); };
    std::vector<TIniEntry> entries = {
        {"Audio", "Dispositivo", Config.AudioDeviceName},
        {"Audio", "Entrada", Config.AudioInputName},
        {"Audio", "DispositivoIndice", number(Config.AudioDeviceFallbackIndex)},
        {"Audio", "EntradaIndice", number(Config.AudioInputFallbackIndex)},
    };
    for (size_t i = 0; i < Config.Slots.size(); ++i) {
        const TRecorderSlotCfg& slot = Config.Slots[i];
        const std::string section = SlotSection(i);
        // The first recorder is stored as "1" whatever its field says, matching ReadSlot, which
        // forces it on.
        entries.push_back({section, "Ativo", flag(i == 0 || slot.Enabled)});
        entries.push_back({section, "DivisaoMinutos", number(slot.SplitMinutes)});
        entries.push_back({section, "QualidadeKbps", number(slot.BitrateKbps)});
        entries.push_back({section, "PastaDestino", slot.OutputFolder});
        entries.push_back({section, "RetencaoDias", number(slot.RetentionDays)});
        entries.push_back({section, "Replicar", slot.ReplicateTo});
    }
    entries.push_back({"Geral", "IniciarGravacoesAoAbrir", flag(Config.AutoStartRecording)});
    entries.push_back({"Geral", "IniciarComWindows", flag(Config.StartWithWindows)});
    entries.push_back({"Geral", "IniciarMinimizadoBandeja", flag(Config.StartMinimizedToTray)});
    entries.push_back({"Detector", "Ativo", flag(Config.DetectorEnabled)});
    entries.push_back({"Detector", "LimiteDbfs", number(Config.DetectorThresholdDbfs)});
    entries.push_back({"Detector", "ToleranciaSegundos", number(Config.DetectorToleranceSeconds)});
    entries.push_back({"Atualizacao", "VerificarAoIniciar", flag(Config.UpdateCheckOnStartup)});
    entries.push_back({"Monitoramento", "Porta", number(Config.MetricsPort)});
    entries.push_back({"Monitoramento", "Endereco", Config.MetricsAddress});
    entries.push_back({"Arquivo", "ConfigRclone", Config.RcloneConfigPath});
    return entries;
}

bool SameDirectory(const std::string& A, const std::string& B)
{
    struct stat a {}, b {};
    // An inode number is unique only within its device, so both are compared. stat follows
    // symbolic links, so a link equals its target. If either path can't be examined the answer is
    // false, and missing folders have to be told apart by their text.
    return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

} // namespace

TZORAppConfig DefaultAppConfig(const std::string& AppDir)
{
    TZORAppConfig config;
    config.AudioDeviceFallbackIndex = -1;
    config.AudioInputFallbackIndex = 0;
    // Adds the separator only where needed: "/opt/app" gives "/opt/app/Gravacoes/REC1", and "/"
    // gives no double slash. An empty AppDir stays empty, which leaves the folders relative.
    const std::string base = AppDir.empty() || AppDir.back() == '/' ? AppDir : AppDir + '/';
    for (size_t i = 0; i < config.Slots.size(); ++i) {
        TRecorderSlotCfg& slot = config.Slots[i];
        slot.Enabled = kSlotDefaults[i].Enabled;
        slot.SplitMinutes = kSlotDefaults[i].SplitMinutes;
        slot.BitrateKbps = 128;
        slot.OutputFolder = base + "Gravacoes/" + SlotSection(i);
        slot.RetentionDays = kSlotDefaults[i].RetentionDays;
    }
    config.DetectorThresholdDbfs = -40;
    config.DetectorToleranceSeconds = 30;
    config.UpdateCheckOnStartup = true;
    // Set here and not read from the file by LoadAppConfig, so a loaded configuration carries the
    // addresses of this build.
    config.UpdateManifestUrl = ZOR_UPDATE_MANIFEST_URL;
    config.UpdateSiteUrl = ZOR_UPDATE_SITE_URL;
    config.MetricsPort = 0;
    config.MetricsAddress = kDefaultMetricsAddress;
    return config;
}

bool IsValidBitrate(int32_t Kbps)
{
    return std::find(BitrateChoices.begin(), BitrateChoices.end(), Kbps) != BitrateChoices.end();
}

std::string BitrateErrorText(int SlotNo, int32_t Kbps)
{
    return StrFormat("REC %d: qualidade MP3 inválida (%d kbps). Deve estar entre 32 e 320.", SlotNo, Kbps);
}

bool IsValidDetectorThreshold(int32_t Dbfs)
{
    return Dbfs >= -96 && Dbfs <= 0;
}

bool IsValidDetectorTolerance(int32_t Seconds)
{
    return Seconds >= 1 && Seconds <= 86400;
}

std::string ResolveFolder(const std::string& Folder, const std::string& AppDir)
{
    const std::string folder = TrimBlanks(Folder);
    // An empty folder must stay empty: joined to AppDir it would name the program folder, and
    // CheckFolderWritable could no longer report that no folder was given. The join is plain text;
    // ".." is left for NormalizeFolder.
    if (folder.empty() || folder[0] == '/' || AppDir.empty())
        return folder;
    return (AppDir.back() == '/' ? AppDir : AppDir + '/') + folder;
}

bool IsSlotActive(const TZORAppConfig& Config, size_t Index)
{
    // Index must be below 3, since the array access is unchecked. For 0 the Enabled field is not
    // consulted.
    return Index == 0 || Config.Slots[Index].Enabled;
}

bool LoadAppConfig(const std::string& IniPath, const std::string& AppDir, TZORAppConfig& Config,
                   std::string& ErrorText)
{
    // Must come first: the readers leave a field alone when its key is absent, so whatever stands
    // here is the result for such keys.
    Config = DefaultAppConfig(AppDir);
    ErrorText.clear();
    std::string text;
    int err = 0;
    if (const std::string reason = ReadSettingsFile(IniPath, text, err); !reason.empty()) {
        // ENOTDIR means that a part of the path is not a folder. It also goes to the save, which
        // accepts no read error but ENOENT and so returns false with its own text, leaving Config
        // on the defaults.
        if (err == ENOENT || err == ENOTDIR)
            return SaveAppConfig(IniPath, Config, ErrorText);
        ErrorText = kReadFailed + reason;
        return false;
    }
    const TZORIniFile ini(text);
    const TConfigReader read(ini);
    // Taken before any key is read, to supply the replacements for the two detector values;
    // ReadSlot makes its own copy for its slot.
    const TZORAppConfig defaults = Config;
    TLoadProblems problems;
    read.String("Audio", "Dispositivo", Config.AudioDeviceName);
    read.String("Audio", "Entrada", Config.AudioInputName);
    read.Integer("Audio", "DispositivoIndice", Config.AudioDeviceFallbackIndex);
    read.Integer("Audio", "EntradaIndice", Config.AudioInputFallbackIndex);
    for (size_t i = 0; i < Config.Slots.size(); ++i)
        ReadSlot(read, Config, AppDir, i, problems);
    read.Boolean("Geral", "IniciarGravacoesAoAbrir", Config.AutoStartRecording);
    read.Boolean("Geral", "IniciarComWindows", Config.StartWithWindows);
    read.Boolean("Geral", "IniciarMinimizadoBandeja", Config.StartMinimizedToTray);
    read.Boolean("Detector", "Ativo", Config.DetectorEnabled);
    read.Integer("Detector", "LimiteDbfs", Config.DetectorThresholdDbfs);
    read.Integer("Detector", "ToleranciaSegundos", Config.DetectorToleranceSeconds);
    if (!IsValidDetectorThreshold(Config.DetectorThresholdDbfs))
        problems.Replace(
            StrFormat("Detector: nível limite inválido (%d dBFS).", Config.DetectorThresholdDbfs),
            Config.DetectorThresholdDbfs, defaults.DetectorThresholdDbfs);
    if (!IsValidDetectorTolerance(Config.DetectorToleranceSeconds))
        problems.Replace(
            StrFormat("Detector: tempo de tolerância inválido (%d s).", Config.DetectorToleranceSeconds),
            Config.DetectorToleranceSeconds, defaults.DetectorToleranceSeconds);
    read.Boolean("Atualizacao", "VerificarAoIniciar", Config.UpdateCheckOnStartup);
    ReadStationLinks(read, Config, problems.Lines);
    // Comes after all the checks so that this sentence ends the text.
    if (problems.Replaced)
        problems.Lines.push_back(kReplacedByDefaults);
    ErrorText = JoinLines(problems.Lines);
    // False doesn't mean that Config is unusable: it holds the values read, with replacements
    // where needed. InitializeController logs the text and goes on with that configuration.
    return problems.Lines.empty();
}

bool SaveAppConfig(const std::string& IniPath, const TZORAppConfig& Config, std::string& ErrorText)
{
    ErrorText.clear();
    std::string text;
    int err = 0;
    // What the file holds besides our values is kept, so a file we cannot read is not replaced.
    if (const std::string reason = ReadSettingsFile(IniPath, text, err); !reason.empty() && err != ENOENT) {
        ErrorText = kSaveFailed + reason;
        return false;
    }
    // The values go into this copy in memory, and the disk is touched only after the last one is
    // accepted, so a refusal halfway through leaves the old file whole. A missing file starts from
    // empty text.
    TZORIniFile ini(text);
    for (const TIniEntry& entry : EntriesOf(Config)) {
        // A line break would end the line early and could smuggle in keys of its own.
        if (!ini.SetValue(entry.Section, entry.Key, entry.Value)) {
            ErrorText = kSaveFailed +
                        StrFormat("o valor de \"%s\" da seção [%s] contém uma quebra de linha ou um "
                                  "caractere nulo, que não podem ser gravados no arquivo.",
                                  entry.Key, entry.Section.c_str());
            return false;
        }
    }
    // Addresses are built into the program; older files may still carry them.
    ini.DeleteKey("Atualizacao", "ManifestoUrl");
    ini.DeleteKey("Atualizacao", "SiteUrl");
    if (!ZORWriteFileAtomically(IniPath, ini.SaveToText(), 0644)) {
        // errno is read straight after the failed write; another call placed between the two could
        // change it and give the wrong reason.
        ErrorText = kSaveFailed + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

std::string NormalizeFolder(const std::string& Path)
{
    std::string path = TrimBlanks(Path);
    if (path.empty())
        return path;
    if (path[0] != '/') {
        char cwd[4096];
        // If the current directory can't be obtained, the path stays relative and the rest works
        // on it as such.
        if (::getcwd(cwd, sizeof cwd) != nullptr)
            path = std::string(cwd) + '/' + path;
    }
    // A relative path is left relative only when the current directory is unknown.
    const bool absolute = path[0] == '/';
    // The parts are views into path, so path must not be changed from here until out has been
    // built.
    std::vector<std::string_view> parts;
    const std::string_view view = path;
    // Running up to and including the end lets the last part be handled like the others; a
    // trailing slash just yields one more empty part, which is dropped. "/a//b/../c" gives a, then
    // b, which ".." removes, then c: "/a/c".
    for (size_t pos = 0; pos <= view.size();) {
        const size_t slash = std::min(view.find('/', pos), view.size());
        const std::string_view part = view.substr(pos, slash - pos);
        if (part == "..") {
            // A ".." removes the part before it, but never another "..": "../../x" keeps both. At
            // the root of an absolute path there is nothing to go up to, so "/../a" becomes "/a".
            // Links are not followed, so "/a/link/.." is "/a" wherever the link leads.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i == 0 ? "" : "/") + std::string(parts[i]);
    // A relative path that cancels itself out, such as "a/..", would leave an empty text, which
    // callers take for no folder; "." still names the directory.
    return out.empty() ? "." : out;
}

bool CheckFolderWritable(const std::string& Folder, std::string& ErrorText)
{
    ErrorText.clear();
    if (TrimBlanks(Folder).empty()) {
        ErrorText = "Pasta de destino não informada.";
        return false;
    }
    // The folder has to exist before the probe can try a file in it. A folder created here stays
    // even if the probe then fails.
    if (!ZORForceDirectories(Folder)) {
        ErrorText = "Pasta de destino inexistente e não pôde ser criada: " + Folder;
        return false;
    }
    int err = 0;
    if (!ZORProbeFolderWritable(Folder, kProbeName, err)) {
        ErrorText = StrFormat("Sem permissão de escrita na pasta \"%s\".", Folder.c_str());
        return false;
    }
    return true;
}

bool ValidateOutputFolders(const TZORAppConfig& Config, std::string& ErrorText)
{
    ErrorText.clear();
    std::array<std::string, 3> folders;
    for (size_t i = 0; i < folders.size(); ++i) {
        if (!IsSlotActive(Config, i))
            continue;
        const int n = static_cast<int>(i + 1);
        folders[i] = NormalizeFolder(Config.Slots[i].OutputFolder);
        // Counted in UTF-16 units because the recorder's buffer is: "ã" takes two bytes in UTF-8
        // but one unit here, and a character beyond U+FFFF takes two. The check comes before the
        // folder is created, so a path that is too long leaves nothing on disk.
        const size_t units = Utf8ToUtf16(folders[i]).size();
        if (units > kMaxOutputFolderUnits) {
            ErrorText = StrFormat("REC %d: caminho da pasta de destino muito longo (%zu caracteres; o "
                                  "máximo é %zu).",
                                  n, units, kMaxOutputFolderUnits);
            return false;
        }
        std::string error;
        if (!CheckFolderWritable(folders[i], error)) {
            ErrorText = StrFormat("REC %d: %s", n, error.c_str());
            return false;
        }
    }
    // Every active folder exists now, so links and other spellings of one directory are caught
    // by its identity as well as by its text.
    std::array<bool, 3> active{};
    for (size_t i = 0; i < active.size(); ++i)
        active[i] = IsSlotActive(Config, i);
    return ValidateFolderConflicts(Config, active, ErrorText);
}

bool IsSameFolder(const std::string& A, const std::string& B)
{
    const std::string a = NormalizeFolder(A), b = NormalizeFolder(B);
    // The text comparison also works for folders that don't exist yet, and treats "/Rec" and
    // "/rec" as one even where the file system tells them apart. Two blank paths normalise to the
    // same empty text and count as one folder, so blanks must be ruled out beforehand.
    return SameTextAscii(a, b) || SameDirectory(a, b);
}

bool ValidateFolderConflicts(const TZORAppConfig& Config, const std::array<bool, 3>& Included,
                             std::string& ErrorText)
{
    ErrorText.clear();
    for (size_t i = 0; i < Included.size(); ++i) {
        // Starting at i + 1 visits the pairs 0-1, 0-2 and 1-2 once and never compares a folder
        // with itself. The message names the later recorder as the one in conflict.
        for (size_t j = i + 1; j < Included.size(); ++j) {
            if (!Included[i] || !Included[j])
                continue;
            if (IsSameFolder(Config.Slots[i].OutputFolder, Config.Slots[j].OutputFolder)) {
                ErrorText = StrFormat("Conflito de pastas: a pasta selecionada para REC %zu já está "
                                      "sendo utilizada pelo REC %zu.",
                                      j + 1, i + 1);
                return false;
            }
        }
    }
    return true;
}

std::array<bool, 3> FoldersInUse(const TZORAppConfig& Config)
{
    std::array<bool, 3> used{};
    for (size_t i = 0; i < used.size(); ++i) {
        const TRecorderSlotCfg& slot = Config.Slots[i];
        // A disabled recorder with retention 30 and a folder counts; with retention 0 it doesn't,
        // so it may share its folder. The blank test keeps disabled recorders without a folder
        // from matching each other.
        used[i] = IsSlotActive(Config, i) ||
                  (slot.RetentionDays > 0 && !TrimBlanks(std::string_view(slot.OutputFolder)).empty());
    }
    return used;
}

bool ValidateRetention(const TZORAppConfig& Config, std::string& ErrorText)
{
    ErrorText.clear();
    for (size_t i = 0; i < Config.Slots.size(); ++i) {
        const int32_t days = Config.Slots[i].RetentionDays;
        // A disabled recorder may keep 0, which means no cleanup. The upper limit is tested here
        // again because a configuration need not come from LoadAppConfig, which clears values out
        // of range.
        if (IsSlotActive(Config, i) && (days < 1 || days > ZOR_RETENTION_DAYS_MAX)) {
            ErrorText = StrFormat(
                "REC %zu: coloque 1 dia ou mais para manter as gravações (não pode ser zero).", i + 1);
            return false;
        }
    }
    return true;
}
