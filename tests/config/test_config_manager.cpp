// "configuracao.ini" and the start conditions on it, in a scratch program folder: the file a
// first start creates, every read rule and problem line, saves that keep what the program
// does not know, refused and failed saves, and the output folder and retention checks.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "uConfigManager.h"
#include "uFileSizeLimit.h"
#include "uTestFiles.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Runs the settings load, save and validation functions on real files in a new folder under /tmp,
// which also plays the program folder. Most load cases hand their text to LoadText, which writes
// it, loads it and returns the record along with the result and the problem lines; the save cases
// then compare the file byte for byte. The folder and retention checks work on records built by
// WithSlots, with no settings file read. Since each test has its own folder, removed afterwards,
// none depends on another's files.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so the template has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/zor-config-XXXXXX";
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // empty folder name.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ini = dir + "/configuracao.ini";
    }
    // Removes the tree with whatever a test left in it. Symbolic links are deleted themselves and
    // not followed, so a link to a device or folder does no harm here.
    void TearDown() override { fs::remove_all(dir); }

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a load can open it. Binary mode keeps CR LF and the byte order mark as given.
    void Write(const std::string& Text) const { std::ofstream(ini, std::ios::binary) << Text; }
    std::string Read() const { return ReadFileBytes(ini); }
    // Loads Text as the file; the record and the problem lines.
    TZORAppConfig LoadText(const std::string& Text, std::string& Error, bool& Ok) const
    {
        Write(Text);
        // A new record for each load, so a value left over from an earlier one cannot pass for one
        // that was read. It is returned even when Ok is false, because a load with problem lines
        // still fills it.
        TZORAppConfig config;
        Ok = LoadAppConfig(ini, dir, config, Error);
        return config;
    }
    // Used after refused or failed saves to show that no temporary file stays behind. The
    // directory order is unspecified, so a comparison with a list is sound only for a single name,
    // as in the callers here.
    std::vector<std::string> FilesInDir() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        return names;
    }

    std::string dir;
    std::string ini;
};

std::string DefaultFileText(const std::string& AppDir)
{
    // The exact text a first start writes: sections and keys in the order of the saver, LF line
    // ends, one blank line between sections and none at the end. AppDir must come without a
    // trailing slash, since the folders are simply appended to it. The update addresses are absent
    // because they are not settings of the file.
    return "[Audio]\nDispositivo=\nEntrada=\nDispositivoIndice=-1\nEntradaIndice=0\n\n"
           "[REC1]\nAtivo=1\nDivisaoMinutos=5\nQualidadeKbps=128\nPastaDestino=" +
           AppDir + "/Gravacoes/REC1\nRetencaoDias=30\nReplicar=\n\n" +
           "[REC2]\nAtivo=0\nDivisaoMinutos=10\nQualidadeKbps=128\nPastaDestino=" + AppDir +
           "/Gravacoes/REC2\nRetencaoDias=0\nReplicar=\n\n" +
           "[REC3]\nAtivo=0\nDivisaoMinutos=15\nQualidadeKbps=128\nPastaDestino=" + AppDir +
           "/Gravacoes/REC3\nRetencaoDias=0\nReplicar=\n\n" +
           "[Geral]\nIniciarGravacoesAoAbrir=0\nIniciarComWindows=0\nIniciarMinimizadoBandeja=0\n\n"
           "[Detector]\nAtivo=0\nLimiteDbfs=-40\nToleranciaSegundos=30\n\n"
           "[Atualizacao]\nVerificarAoIniciar=1\n\n"
           "[Monitoramento]\nPorta=0\nEndereco=127.0.0.1\n\n"
           "[Arquivo]\nConfigRclone=\n";
}

// The defaults with each recorder's Enabled flag and one more of its fields set.
template <class T>
TZORAppConfig WithSlots(const std::string& AppDir, const std::array<bool, 3>& Enabled,
                        T TRecorderSlotCfg::*Field, const std::array<T, 3>& Values)
{
    // Fields other than the two set here keep their defaults, so a failing validation can be put
    // down to the values of the case. T is deduced from both the member pointer and the array, so
    // the two must agree exactly, for example int32_t with int32_t.
    TZORAppConfig config = DefaultAppConfig(AppDir);
    for (size_t i = 0; i < 3; ++i) {
        config.Slots[i].Enabled = Enabled[i];
        config.Slots[i].*Field = Values[i];
    }
    return config;
}

TEST_F(ConfigTest, DefaultsUseTheProgramFolderAndTheBuiltInAddresses)
{
    const TZORAppConfig config = DefaultAppConfig("/opt/ZORVigil/");
    // The trailing slash of the program folder must not reach the derived paths; otherwise the
    // output folders would contain a double slash and the records would differ.
    EXPECT_EQ(config, DefaultAppConfig("/opt/ZORVigil"));
    // Only REC 1 has a retention by default. The zeros of the other two are acceptable because
    // those recorders start inactive; activating one without setting its days is refused.
    const int split[] = {5, 10, 15}, retention[] = {30, 0, 0};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TRecorderSlotCfg& slot = config.Slots[i];
        EXPECT_EQ(slot.Enabled, i == 0);
        EXPECT_EQ(slot.SplitMinutes, split[i]);
        EXPECT_EQ(slot.BitrateKbps, 128);
        EXPECT_EQ(slot.OutputFolder, "/opt/ZORVigil/Gravacoes/REC" + std::to_string(i + 1));
        EXPECT_EQ(slot.RetentionDays, retention[i]);
    }
    EXPECT_EQ(config.AudioDeviceName, "");
    EXPECT_EQ(config.AudioDeviceFallbackIndex, -1);
    EXPECT_EQ(config.AudioInputFallbackIndex, 0);
    // Joined with ||, so a single flag that is on by default fails the check.
    EXPECT_FALSE(config.AutoStartRecording || config.StartWithWindows ||
                 config.StartMinimizedToTray || config.DetectorEnabled);
    EXPECT_EQ(config.DetectorThresholdDbfs, -40);
    EXPECT_EQ(config.DetectorToleranceSeconds, 30);
    EXPECT_TRUE(config.UpdateCheckOnStartup);
    const std::string path = "/app/dazizirez/version.json";
    // Guards the subtraction in the next check: with a shorter address it would wrap around and
    // substr would throw instead of giving a readable failure.
    ASSERT_GT(config.UpdateManifestUrl.size(), path.size());
    EXPECT_EQ(config.UpdateManifestUrl.substr(config.UpdateManifestUrl.size() - path.size()), path);
    // rfind with position 0 looks only at the start of the string, so this means "begins with".
    EXPECT_EQ(config.UpdateSiteUrl.rfind("https://", 0), 0u);
    // Metrics off and, once on, for this computer only; no archive copies; rclone's own config.
    EXPECT_EQ(config.MetricsPort, 0);
    EXPECT_EQ(config.MetricsAddress, "127.0.0.1");
    EXPECT_EQ(config.RcloneConfigPath, "");
    for (const TRecorderSlotCfg& slot : config.Slots)
        EXPECT_EQ(slot.ReplicateTo, "");
}

TEST_F(ConfigTest, BitRatesAreTheFourteenMpeg1Rates)
{
    for (int32_t kbps : BitrateChoices)
        EXPECT_TRUE(IsValidBitrate(kbps)) << kbps;
    // Neighbours of real rates (31, 33, 321), and rates that exist in MPEG audio but not for
    // MPEG-1 Layer III: 8, 16, 24 and 144 belong to the lower sampling rates, 288 and 384 to other
    // layers.
    for (int32_t kbps : {0, -128, 8, 16, 24, 31, 33, 100, 144, 288, 321, 384})
        EXPECT_FALSE(IsValidBitrate(kbps)) << kbps;
}

TEST_F(ConfigTest, MissingFileIsCreatedWithEveryKeyAndTheLoadSucceeds)
{
    TZORAppConfig config;
    // Filled beforehand, so the test also shows that a successful load clears the text of an
    // earlier failure.
    std::string error = "stale";
    // A missing file is the normal first start and not an error: the load writes the defaults and
    // reports success.
    EXPECT_TRUE(LoadAppConfig(ini, dir, config, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(config, DefaultAppConfig(dir));
    EXPECT_EQ(Read(), DefaultFileText(dir));
    struct stat st {};
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds. Readable by everyone and writable
    // by the owner is what the created file must end up with.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Loading what was written gives the same record and leaves the file as it is.
    EXPECT_TRUE(LoadAppConfig(ini, dir, config, error)) << error;
    EXPECT_EQ(config, DefaultAppConfig(dir));
    EXPECT_TRUE(SaveAppConfig(ini, config, error)) << error;
    EXPECT_EQ(Read(), DefaultFileText(dir));
}

TEST_F(ConfigTest, MissingFileThatCannotBeCreatedFailsWithTheSaveTextOnTheDefaults)
{
    Write("a regular file");
    // The path uses a regular file as a folder, so the system answers ENOTDIR. Unlike a folder
    // without write permission, this also fails when the tests run as root.
    const std::string below = ini + "/configuracao.ini";
    TZORAppConfig config;
    std::string error;
    EXPECT_FALSE(LoadAppConfig(below, dir, config, error));
    // The load reports the save text because the step that failed was creating the missing file.
    EXPECT_EQ(error, "Falha ao salvar configuracao.ini: "s + std::strerror(ENOTDIR));
    EXPECT_EQ(config, DefaultAppConfig(dir));
}

// Only a regular file of a settings file's size is read: a folder, a pipe nobody writes to
// (opened without waiting), a device that never ends and a huge sparse file are refused at
// once with the reason, on the defaults, and a save does not replace them.
TEST_F(ConfigTest, AnythingButASettingsFileIsRefusedWithItsReasonOnTheDefaults)
{
    // 1536 MiB is 1536 * 1048576 = 1610612736 bytes, the size the sparse case sets.
    const std::string tooLarge =
        "o arquivo tem 1610612736 bytes, mais que o máximo de 4 MiB de um arquivo de "
        "configuração.";
    // Each Make puts one kind of object at the settings path. An ASSERT inside it leaves only the
    // lambda; the checks in the loop still run.
    const struct {
        const char* What;
        std::function<void(const std::string&)> Make;
        std::string Reason;
    } cases[] = {
        {"folder", [](const std::string& P) { fs::create_directory(P); },
         "o caminho não é um arquivo comum, e sim uma pasta."},
        {"pipe", [](const std::string& P) { ASSERT_EQ(mkfifo(P.c_str(), 0644), 0); },
         "o caminho não é um arquivo comum, e sim um pipe (FIFO)."},
        {"device", [](const std::string& P) { fs::create_symlink("/dev/zero", P); },
         "o caminho não é um arquivo comum, e sim um dispositivo."},
        {"sparse 1.5 GiB",
         [](const std::string& P) {
             // The content starts as a valid section, so the size is the only ground for refusing
             // it. resize_file then extends the file without writing data, which on file systems
             // with sparse files takes hardly any disk space.
             std::ofstream(P) << "[REC1]\n";
             fs::resize_file(P, 1536ull << 20);
         },
         tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // remove_all and not a plain overwrite: writing to the path while it is still the link to
        // the device or the pipe of the previous case would go to that object.
        fs::remove_all(ini);
        c.Make(ini);
        TZORAppConfig config;
        std::string error;
        EXPECT_FALSE(LoadAppConfig(ini, dir, config, error));
        EXPECT_EQ(error, "Falha ao ler configuracao.ini: " + c.Reason);
        EXPECT_EQ(config, DefaultAppConfig(dir));
        // The save applies the same test to what is already at the path, so the reason is
        // identical and only the prefix changes from reading to saving. Replacing the object would
        // destroy something that is not a settings file.
        EXPECT_FALSE(SaveAppConfig(ini, config, error));
        EXPECT_EQ(error, "Falha ao salvar configuracao.ini: " + c.Reason);
    }
    fs::remove_all(ini);
    // Up to the limit it is still a settings file.
    const std::string tail = "\n[REC1]\nQualidadeKbps=64\n";
    TZORAppConfig config;
    std::string error;
    // One long comment line pads the file to 4194305 bytes, a single byte over the limit. The tail
    // begins with a line break, which ends the comment so that the section header stands on its
    // own line.
    Write(std::string(4 * 1024 * 1024 + 1 - tail.size(), ';') + tail);
    EXPECT_FALSE(LoadAppConfig(ini, dir, config, error));
    EXPECT_EQ(error,
              "Falha ao ler configuracao.ini: o arquivo tem 4194305 bytes, mais que o máximo de 4 MiB de "
              "um arquivo de configuração.");
    Write(std::string(4 * 1024 * 1024 - tail.size(), ';') + tail);
    EXPECT_TRUE(LoadAppConfig(ini, dir, config, error)) << error;
    // The setting is at the very end of a file of exactly 4 MiB. Reading 64 instead of the default
    // 128 shows that the file was read to its last line.
    EXPECT_EQ(config.Slots[0].BitrateKbps, 64);
}

// A relative folder is inside the program folder, whatever the working directory.
TEST_F(ConfigTest, RelativeFoldersAreInsideTheProgramFolder)
{
    Write(
        "[REC1]\nPastaDestino= Gravacoes/Estudio \n[REC2]\nPastaDestino=/srv/rec2\n[REC3]\nPastaDestino=\n");
    const fs::path here = fs::current_path();
    // If the relative folder were resolved against the working directory, it would now come out as
    // /Gravacoes/Estudio instead of below the program folder.
    fs::current_path("/");
    TZORAppConfig config;
    std::string error;
    const bool loaded = LoadAppConfig(ini, dir, config, error);
    // The working directory belongs to the whole process, so it is restored before the first
    // ASSERT, which could otherwise leave the test with "/" still set for those that follow.
    fs::current_path(here);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(config.Slots[0].OutputFolder, dir + "/Gravacoes/Estudio");
    EXPECT_EQ(config.Slots[1].OutputFolder, "/srv/rec2");
    // An empty folder stays empty: it becomes neither the default folder nor the program folder.
    // The output folder check reports it later if the recorder is active.
    EXPECT_EQ(config.Slots[2].OutputFolder, "");
    // Blanks count as empty, and a trailing slash on the program folder does not produce a double
    // one.
    EXPECT_EQ(ResolveFolder("  ", dir), "");
    EXPECT_EQ(ResolveFolder("a/b", dir + "/"), dir + "/a/b");
}

TEST_F(ConfigTest, IntegersAreDecimalOrHexAndAnythingElseReadsAsTheDefault)
{
    struct Case {
        const char* value;
        int32_t expected;
    };
    // The field's default is -1, so that is the expected value for each text refused here. The
    // whole text must be a number: "12abc" is not read as 12. Hex takes 0x or 0X without a sign
    // after it and ends at 0x7FFFFFFF; larger numbers, hex or decimal, are refused and not
    // wrapped.
    const std::vector<Case> cases = {
        {"7", 7},           {"-5", -5},          {"+7", 7},           {"  12  ", 12},
        {"\"3\"", 3},       {"0x1F", 31},        {"0X1f", 31},        {"0x7FFFFFFF", 2147483647},
        {"-2147483648", INT32_MIN},
        {"abc", -1},        {"12abc", -1},       {"1.5", -1},         {"", -1},
        {"0x", -1},         {"0xG", -1},         {"0x-1", -1},        {"0x+1", -1},
        {"0xFFFFFFFF", -1}, {"2147483648", -1},  {"99999999999", -1}, {"+-1", -1},
        {"- 1", -1},        {"$1F", -1},         {"1 2", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string error;
        bool ok = false;
        const TZORAppConfig config =
            LoadText("[Audio]\nDispositivoIndice="s + c.value + "\n", error, ok);
        // A text that is no number is not a problem line: the load succeeds quietly on the
        // default. Lines are given for numbers that were read but lie out of range.
        EXPECT_TRUE(ok) << error;
        EXPECT_EQ(config.AudioDeviceFallbackIndex, c.expected);
    }
}

TEST_F(ConfigTest, ValuesReadAsTheFileHoldsThem)
{
    struct Case {
        const char* what;
        std::string text;
        std::function<void(const TZORAppConfig&)> check;
    };
    // Section and key names match whatever their case, as "[audio]" and "DISPOSITIVO" show, and
    // keys a text leaves out keep their defaults. None of these texts may produce a problem line.
    const std::vector<Case> cases = {
        {"strings trimmed, quotes dropped", "[audio]\nDISPOSITIVO=  \" Mic 1 \"  \nEntrada=\tLinha \n",
         [](const TZORAppConfig& c) {
             // The order is trim, drop the quotes, trim again: the value goes from "\" Mic 1 \""
             // with its outer blanks to " Mic 1 " and then to "Mic 1".
             EXPECT_EQ(c.AudioDeviceName, "Mic 1"); // trimmed again after the quotes
             EXPECT_EQ(c.AudioInputName, "Linha");
         }},
        {"booleans are integers, non-zero is true",
         "[Geral]\nIniciarGravacoesAoAbrir=2\nIniciarComWindows=-1\nIniciarMinimizadoBandeja=0x1\n"
         "[Detector]\nAtivo=1\n[Atualizacao]\nVerificarAoIniciar=0\n",
         [](const TZORAppConfig& c) {
             EXPECT_TRUE(c.AutoStartRecording && c.StartWithWindows && c.StartMinimizedToTray &&
                         c.DetectorEnabled);
             EXPECT_FALSE(c.UpdateCheckOnStartup);
         }},
        {"a boolean that is not a number keeps its default",
         "[Geral]\nIniciarComWindows=sim\n[Atualizacao]\nVerificarAoIniciar=nao\n",
         [](const TZORAppConfig& c) {
             // The two flags have opposite defaults, so the pair shows that a word falls back to
             // the default of its own key and not simply to false.
             EXPECT_FALSE(c.StartWithWindows);
             EXPECT_TRUE(c.UpdateCheckOnStartup);
         }},
        {"REC1 Ativo=0 is ignored", "[REC1]\nAtivo=0\n[REC2]\nAtivo=1\nRetencaoDias=7\n",
         [](const TZORAppConfig& c) {
             // REC 1 is on whatever the file says, while the other two follow their own keys.
             EXPECT_TRUE(c.Slots[0].Enabled);
             EXPECT_TRUE(c.Slots[1].Enabled);
             EXPECT_FALSE(c.Slots[2].Enabled);
         }},
        {"non-numeric split minutes read as each slot's default",
         "[REC1]\nDivisaoMinutos=cinco\n[REC2]\nDivisaoMinutos=\n[REC3]\nDivisaoMinutos=15min\n",
         [](const TZORAppConfig& c) {
             EXPECT_EQ(c.Slots[0].SplitMinutes, 5);
             EXPECT_EQ(c.Slots[1].SplitMinutes, 10);
             EXPECT_EQ(c.Slots[2].SplitMinutes, 15);
         }},
        {"slot values", "[REC3]\nAtivo=1\nDivisaoMinutos=60\nQualidadeKbps=0x20\nPastaDestino= /srv/rec3 \nRetencaoDias=3650\n",
         [](const TZORAppConfig& c) {
             // 0x20 is 32 kbps, the lowest rate, and 60 minutes and 3650 days are the upper
             // limits, so all three bounds are accepted. The parentheses around the record are
             // needed because the preprocessor would split the braces at their commas into several
             // macro arguments.
             EXPECT_EQ(c.Slots[2], (TRecorderSlotCfg{true, 60, 32, "/srv/rec3", 3650, ""}));
         }},
        {"the addresses never come from the file",
         "[Atualizacao]\nManifestoUrl=https://elsewhere.example/v.json\nSiteUrl=https://elsewhere.example/\n",
         [this](const TZORAppConfig& c) {
             // The program uses its built-in update addresses, so editing the file cannot redirect
             // the update check. The keys are ignored without a problem line.
             EXPECT_EQ(c.UpdateManifestUrl, DefaultAppConfig(dir).UpdateManifestUrl);
             EXPECT_EQ(c.UpdateSiteUrl, DefaultAppConfig(dir).UpdateSiteUrl);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        bool ok = false;
        const TZORAppConfig config = LoadText(c.text, error, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(error, "");
        c.check(config);
    }
}

// A value the modules would refuse is replaced by its default, so that the recorders record;
// a last line says so. A retention out of range becomes 0, which an active recorder refuses.
TEST_F(ConfigTest, OutOfRangeValuesGiveTheirLinesAndTheirDefaults)
{
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // Appended once as the last line, however many values were replaced. It goes with split time,
    // bit rate, threshold and tolerance; a bad retention, metrics setting or copy destination
    // gives its own line without it.
    const std::string kReplaced = "Os valores fora do intervalo foram substituídos pelos padrões.";
    // Split time, bit rate and a retention outside 0 to 3650 are checked on inactive recorders
    // too. A retention of 0 is a problem only on an active recorder, and REC 1 counts as active
    // even with Ativo=0. An out-of-range retention on an active recorder must give its range line
    // alone, without a second one about the zero that replaces it. The metrics address is looked
    // at only when a port is set.
    const std::vector<Case> cases = {
        {"split 0 on an inactive REC 2", "[REC2]\nDivisaoMinutos=0\n",
         "REC 2: tempo de divisão inválido (0 min). Deve estar entre 1 e 60.\r\n" + kReplaced},
        {"split 61", "[REC1]\nDivisaoMinutos=61\n",
         "REC 1: tempo de divisão inválido (61 min). Deve estar entre 1 e 60.\r\n" + kReplaced},
        {"bit rate inside 32..320 but no MPEG-1 rate", "[REC1]\nQualidadeKbps=100\n",
         "REC 1: qualidade MP3 inválida (100 kbps). Deve estar entre 32 e 320.\r\n" + kReplaced},
        {"bit rate 321 on an inactive REC 3", "[REC3]\nQualidadeKbps=321\n",
         "REC 3: qualidade MP3 inválida (321 kbps). Deve estar entre 32 e 320.\r\n" + kReplaced},
        {"retention 5000", "[REC3]\nRetencaoDias=5000\n",
         "REC 3: retenção inválida (5000 dias). Deve estar entre 1 e 3650."},
        {"retention -1 on an active recorder: one line only", "[REC2]\nAtivo=1\nRetencaoDias=-1\n",
         "REC 2: retenção inválida (-1 dias). Deve estar entre 1 e 3650."},
        {"zero retention on an active recorder", "[REC2]\nAtivo=1\n",
         "REC 2: informe 1 dia ou mais para manter as gravações (não pode ser zero)."},
        {"zero retention on REC 1", "[REC1]\nAtivo=0\nRetencaoDias=0\n",
         "REC 1: informe 1 dia ou mais para manter as gravações (não pode ser zero)."},
        {"zero retention on an inactive recorder", "[REC2]\nRetencaoDias=0\n", ""},
        {"threshold -96 and tolerance 86400", "[Detector]\nLimiteDbfs=-96\nToleranciaSegundos=86400\n", ""},
        {"threshold 0 and tolerance 1", "[Detector]\nLimiteDbfs=0\nToleranciaSegundos=1\n", ""},
        {"threshold -97", "[Detector]\nLimiteDbfs=-97\n",
         "Detector: nível limite inválido (-97 dBFS).\r\n" + kReplaced},
        {"threshold 1", "[Detector]\nLimiteDbfs=1\n",
         "Detector: nível limite inválido (1 dBFS).\r\n" + kReplaced},
        {"tolerance 0", "[Detector]\nToleranciaSegundos=0\n",
         "Detector: tempo de tolerância inválido (0 s).\r\n" + kReplaced},
        {"tolerance 86401", "[Detector]\nToleranciaSegundos=86401\n",
         "Detector: tempo de tolerância inválido (86401 s).\r\n" + kReplaced},
        {"metrics port 65535 on every address of the machine", "[Monitoramento]\nPorta=65535\nEndereco=0.0.0.0\n",
         ""},
        {"metrics port on IPv6 loopback", "[Monitoramento]\nPorta=9101\nEndereco=::1\n", ""},
        {"metrics port 65536", "[Monitoramento]\nPorta=65536\n",
         "Monitoramento: porta inválida (65536). Use de 1 a 65535, ou 0 para desligar."},
        {"negative metrics port", "[Monitoramento]\nPorta=-1\n",
         "Monitoramento: porta inválida (-1). Use de 1 a 65535, ou 0 para desligar."},
        {"metrics on a host name", "[Monitoramento]\nPorta=9101\nEndereco=localhost\n",
         "Monitoramento: endereço inválido (\"localhost\"). Use um endereço IP deste computador, como 127.0.0.1."},
        {"an address without a port is not checked", "[Monitoramento]\nEndereco=nada\n", ""},
        {"archive to a remote and to an absolute folder", "[REC1]\nReplicar=arquivo:emissora/rec1\n"
         "[REC2]\nReplicar=/mnt/arquivo\n", ""},
        {"a destination that would be an option of rclone", "[REC2]\nReplicar=--delete-after\n",
         "REC 2: destino de replicação inválido (\"--delete-after\"): não pode começar com \"-\"."},
        {"a relative destination", "[REC3]\nReplicar=arquivo\n",
         "REC 3: destino de replicação inválido (\"arquivo\"): use um destino do rclone como "
         "\"arquivo:emissora/rec1\" ou uma pasta absoluta."},
        {"an rclone config that would be an option", "[Arquivo]\nConfigRclone=-vv\n",
         "Arquivo: ConfigRclone inválido (\"-vv\"): não pode começar com \"-\"."},
        {"lines in table order, CR LF between",
         "[Detector]\nToleranciaSegundos=0\n[REC1]\nDivisaoMinutos=0\nQualidadeKbps=31\n[REC3]\nRetencaoDias=9999\n",
         "REC 1: tempo de divisão inválido (0 min). Deve estar entre 1 e 60.\r\n"
         "REC 1: qualidade MP3 inválida (31 kbps). Deve estar entre 32 e 320.\r\n"
         "REC 3: retenção inválida (9999 dias). Deve estar entre 1 e 3650.\r\n"
         "Detector: tempo de tolerância inválido (0 s).\r\n" +
             kReplaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        bool ok = true;
        LoadText(c.text, error, ok);
        // The result and the text have to agree: the load succeeds exactly when there is no
        // problem line.
        EXPECT_EQ(ok, c.expected.empty());
        EXPECT_EQ(error, c.expected);
    }

    std::string error;
    bool ok = true;
    // Several bad values in one file: each is replaced separately, so 0 minutes becomes 5, 100
    // kbps becomes 128 and -97 dBFS becomes -40.
    TZORAppConfig config =
        LoadText("[REC1]\nDivisaoMinutos=0\nQualidadeKbps=100\n[REC3]\nAtivo=1\nRetencaoDias=5000\n"
                 "[Detector]\nLimiteDbfs=-97\n",
                 error, ok);
    EXPECT_EQ(config.Slots[0].SplitMinutes, 5);
    EXPECT_EQ(config.Slots[0].BitrateKbps, 128);
    EXPECT_EQ(config.DetectorThresholdDbfs, -40);
    EXPECT_EQ(config.Slots[2].RetentionDays, 0);
    // The retention of 5000 was read as 0, so the start check refuses the active REC 3. Had a
    // default been put in its place, recordings could be deleted after a time nobody chose.
    EXPECT_FALSE(ValidateRetention(config, error));
    EXPECT_EQ(error, "REC 3: coloque 1 dia ou mais para manter as gravações (não pode ser zero).");
    // The split default depends on the recorder: 61 on REC 2 becomes 10 and -1 on REC 3 becomes
    // 15, not the 5 of REC 1.
    config =
        LoadText("[REC2]\nDivisaoMinutos=61\n[REC3]\nDivisaoMinutos=-1\n[Detector]\nToleranciaSegundos=0\n",
                 error, ok);
    EXPECT_EQ(config.Slots[1].SplitMinutes, 10);
    EXPECT_EQ(config.Slots[2].SplitMinutes, 15);
    EXPECT_EQ(config.DetectorToleranceSeconds, 30);
}

TEST_F(ConfigTest, StationSettingsAreReadAsTheFileHoldsThem)
{
    std::string error;
    bool ok = false;
    const TZORAppConfig config = LoadText("[REC1]\nReplicar = arquivo:emissora/rec1 \n[REC3]\nreplicar=/mnt/a b\n"
                                          "[monitoramento]\nporta=0x2383\nendereco=192.0.2.7\n"
                                          "[Arquivo]\nConfigRclone=rclone.conf\n",
                                          error, ok);
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(config.Slots[0].ReplicateTo, "arquivo:emissora/rec1");
    EXPECT_EQ(config.Slots[1].ReplicateTo, "");
    // Blanks inside a value are kept; only those at its ends are dropped.
    EXPECT_EQ(config.Slots[2].ReplicateTo, "/mnt/a b");
    // 0x2383 is 8192 + 768 + 128 + 3 = 9091.
    EXPECT_EQ(config.MetricsPort, 9091);
    EXPECT_EQ(config.MetricsAddress, "192.0.2.7");
    // The rclone path is kept as written. Unlike an output folder, a relative one is not joined to
    // the program folder at load.
    EXPECT_EQ(config.RcloneConfigPath, "rclone.conf");
    // The record goes back to the file as read.
    ASSERT_TRUE(SaveAppConfig(ini, config, error)) << error;
    TZORAppConfig again;
    EXPECT_TRUE(LoadAppConfig(ini, dir, again, error)) << error;
    // Comparing whole records after the round trip also covers the fields this test does not name.
    EXPECT_EQ(again, config);
}

TEST_F(ConfigTest, Rec1WithAtivoZeroIsWrittenBackAsActive)
{
    Write("[REC1]\nAtivo=0\nRetencaoDias=30\n");
    TZORAppConfig config;
    std::string error;
    ASSERT_TRUE(LoadAppConfig(ini, dir, config, error)) << error;
    EXPECT_TRUE(config.Slots[0].Enabled);
    ASSERT_TRUE(SaveAppConfig(ini, config, error)) << error;
    // Only the beginning of the file is compared. The keys already there keep their places, with
    // Ativo corrected to 1, and the first missing key of the section follows directly after the
    // last existing one.
    EXPECT_EQ(Read().rfind("[REC1]\nAtivo=1\nRetencaoDias=30\nDivisaoMinutos=5\n", 0), 0u) << Read();
}

TEST_F(ConfigTest, SaveKeepsEverythingItDoesNotOwnByteForByte)
{
    // Made of details a rewrite from the record alone would lose: a byte order mark, CR LF, an
    // indented key, blanks around "=", an unknown key and section, and both comment styles. The
    // two address keys are the exception, since the save removes them.
    const std::string before = "\xEF\xBB\xBF; ZORVigil\r\n"
                               "[audio]\r\n"
                               "  dispositivo = Mic\r\n"
                               "Extra=keep me\r\n"
                               "\r\n"
                               "[Custom]\r\n"
                               "foo = \"bar\"  \r\n"
                               "# hash comment\r\n"
                               "\r\n"
                               "[Atualizacao]\r\n"
                               "ManifestoUrl=https://elsewhere.example/v.json\r\n"
                               "VerificarAoIniciar = 1\r\n"
                               "siteurl=https://elsewhere.example/\r\n"
                               "Outra=1\r\n"
                               "\r\n"
                               "; trailing comment\r\n";
    Write(before);
    TZORAppConfig config;
    std::string error;
    LoadAppConfig(ini, dir, config, error);
    EXPECT_EQ(config.AudioDeviceName, "Mic");
    config.AudioDeviceName = "Mic 2";
    config.Slots[0].Enabled = false; // REC 1 is written as active whatever the record says
    config.Slots[1] = {true, 20, 320, "/srv/rec2", 7, "arquivo:emissora/rec2"};
    config.UpdateCheckOnStartup = false;
    ASSERT_TRUE(SaveAppConfig(ini, config, error)) << error;
    // A known key changes only in its value, so the indentation and the blanks around "=" stay.
    // Missing keys go after the last line of their section, before the blank line that ends it.
    // ManifestoUrl and siteurl disappear, while Outra stays. Missing sections follow the trailing
    // comment in the usual order, separated by blank lines and with the CR LF of the file.
    const std::string expected = "\xEF\xBB\xBF; ZORVigil\r\n"
                                 "[audio]\r\n"
                                 "  dispositivo = Mic 2\r\n"
                                 "Extra=keep me\r\n"
                                 "Entrada=\r\n"
                                 "DispositivoIndice=-1\r\n"
                                 "EntradaIndice=0\r\n"
                                 "\r\n"
                                 "[Custom]\r\n"
                                 "foo = \"bar\"  \r\n"
                                 "# hash comment\r\n"
                                 "\r\n"
                                 "[Atualizacao]\r\n"
                                 "VerificarAoIniciar = 0\r\n"
                                 "Outra=1\r\n"
                                 "\r\n"
                                 "; trailing comment\r\n"
                                 "\r\n"
                                 "[REC1]\r\nAtivo=1\r\nDivisaoMinutos=5\r\nQualidadeKbps=128\r\n"
                                 "PastaDestino=" + dir + "/Gravacoes/REC1\r\nRetencaoDias=30\r\nReplicar=\r\n"
                                 "\r\n"
                                 "[REC2]\r\nAtivo=1\r\nDivisaoMinutos=20\r\nQualidadeKbps=320\r\n"
                                 "PastaDestino=/srv/rec2\r\nRetencaoDias=7\r\nReplicar=arquivo:emissora/rec2\r\n"
                                 "\r\n"
                                 "[REC3]\r\nAtivo=0\r\nDivisaoMinutos=15\r\nQualidadeKbps=128\r\n"
                                 "PastaDestino=" + dir + "/Gravacoes/REC3\r\nRetencaoDias=0\r\nReplicar=\r\n"
                                 "\r\n"
                                 "[Geral]\r\nIniciarGravacoesAoAbrir=0\r\nIniciarComWindows=0\r\n"
                                 "IniciarMinimizadoBandeja=0\r\n"
                                 "\r\n"
                                 "[Detector]\r\nAtivo=0\r\nLimiteDbfs=-40\r\nToleranciaSegundos=30\r\n"
                                 "\r\n"
                                 "[Monitoramento]\r\nPorta=0\r\nEndereco=127.0.0.1\r\n"
                                 "\r\n"
                                 "[Arquivo]\r\nConfigRclone=\r\n";
    EXPECT_EQ(Read(), expected);
    // A second save of the same record changes nothing.
    ASSERT_TRUE(SaveAppConfig(ini, config, error)) << error;
    // Keys and sections added by the first save must be found again by the second; otherwise each
    // save would make the file grow.
    EXPECT_EQ(Read(), expected);
    TZORAppConfig again;
    EXPECT_TRUE(LoadAppConfig(ini, dir, again, error)) << error;
    // The saved record had REC 1 off, but the file says Ativo=1, so the expected record has to be
    // corrected before the comparison.
    config.Slots[0].Enabled = true;
    EXPECT_EQ(again, config);
}

TEST_F(ConfigTest, ValueWithALineBreakIsRefusedAndNothingIsWritten)
{
    struct Case {
        const char* what;
        std::function<void(TZORAppConfig&)> spoil;
        std::string expected;
    };
    const std::string reason =
        "contém uma quebra de linha ou um caractere nulo, que não podem ser gravados no arquivo.";
    // Written as it stands, "Mic\n[REC1]" would be read back as a device name followed by the
    // start of another section, and "/srv/a\nAtivo=1" would add a key. The NUL is joined as a
    // single character because a C string literal would end at it.
    const std::vector<Case> cases = {
        {"device name with LF", [](TZORAppConfig& c) { c.AudioDeviceName = "Mic\n[REC1]"; },
         "o valor de \"Dispositivo\" da seção [Audio] " + reason},
        {"input name with CR", [](TZORAppConfig& c) { c.AudioInputName = "Linha\r"; },
         "o valor de \"Entrada\" da seção [Audio] " + reason},
        {"folder with NUL", [](TZORAppConfig& c) { c.Slots[1].OutputFolder = "/srv/a"s + '\0' + "b"; },
         "o valor de \"PastaDestino\" da seção [REC2] " + reason},
        {"folder with LF on REC 3", [](TZORAppConfig& c) { c.Slots[2].OutputFolder = "/srv/a\nAtivo=1"; },
         "o valor de \"PastaDestino\" da seção [REC3] " + reason},
    };
    const std::string before = "[Audio]\nDispositivo=Antigo\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs with and without a file in place: a refused save must neither alter an existing
        // file nor create a missing one.
        for (bool exists : {true, false}) {
            fs::remove(ini);
            if (exists)
                Write(before);
            TZORAppConfig config = DefaultAppConfig(dir);
            c.spoil(config);
            std::string error;
            EXPECT_FALSE(SaveAppConfig(ini, config, error));
            // The message names the key and section as they appear in the file, so the user can
            // tell which field to correct.
            EXPECT_EQ(error, "Falha ao salvar configuracao.ini: " + c.expected);
            EXPECT_EQ(fs::exists(ini), exists);
            if (exists) {
                EXPECT_EQ(Read(), before);
            }
            // With no file before, the folder must still be empty, which also rules out a
            // temporary file left behind.
            EXPECT_EQ(FilesInDir().size(), exists ? 1u : 0u);
        }
    }
}

TEST_F(ConfigTest, FailedWriteLeavesTheOldFileIntact)
{
    const std::string before = "[Audio]\nDispositivo=Antigo\n";
    Write(before);
    // A file size limit makes the temporary file's write fail (EFBIG) after it was created.
    bool ok = true;
    std::string error;
    {
        // The default text is far longer than this limit, so the write cannot complete. The block
        // ends right after the save, which keeps the limit from applying to the checks and their
        // output.
        TFileSizeLimit limit(64);
        ASSERT_TRUE(limit.Set());
        ok = SaveAppConfig(ini, DefaultAppConfig(dir), error);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Falha ao salvar configuracao.ini: "s + std::strerror(EFBIG));
    // The new text goes to a temporary file first, so a write that breaks off halfway never
    // touches the settings in use.
    EXPECT_EQ(Read(), before);
    // The temporary file must be removed after the failure, leaving the settings file as the sole
    // entry.
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"configuracao.ini"});
}

TEST_F(ConfigTest, NormalizeFolderResolvesAsText)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Relative paths are completed with the working directory, so their expected values are built
    // from it and hold wherever the tests are started.
    const std::string here = cwd;
    // The paths are worked out as text, so /srv need not exist: "/srv/./a/../rec" loses "." and
    // then "a" with "..", giving /srv/rec. A ".." at the root stays at the root. "..." is an
    // ordinary name and the backslash an ordinary character. Blank input gives an empty result and
    // not the working directory, which "." does give.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {" \t ", ""},
        {"/", "/"},
        {"//", "/"},
        {"/srv/rec/", "/srv/rec"},
        {"  /srv/rec  ", "/srv/rec"},
        {"//srv///rec//", "/srv/rec"},
        {"/srv/./a/../rec", "/srv/rec"},
        {"/..", "/"},
        {"/srv/../../..", "/"},
        {"/srv/rec/.", "/srv/rec"},
        {"/srv/...", "/srv/..."},
        {"/srv/a\\b", "/srv/a\\b"},
        {"rec", here + "/rec"},
        {"./a/../rec/", here + "/rec"},
        {".", here},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(NormalizeFolder(path), expected) << "[" << path << "]";
}

TEST_F(ConfigTest, CheckFolderWritableCreatesAndProbes)
{
    Write("a regular file");
    struct Case {
        const char* what;
        std::string folder;
        std::string expected;
    };
    // A folder that cannot be created and one that exists but takes no file have different
    // messages. /proc stands for the second kind because it accepts no new files even from root,
    // where a folder with reduced permissions would still be writable.
    const std::vector<Case> cases = {
        {"existing folder", dir, ""},
        {"missing parents are created", dir + "/a/b/c", ""},
        {"blank", "  ", "Pasta de destino não informada."},
        {"below a regular file", ini + "/x",
         "Pasta de destino inexistente e não pôde ser criada: " + ini + "/x"},
        {"a regular file", ini, "Pasta de destino inexistente e não pôde ser criada: " + ini},
        {"a folder that takes no file", "/proc", "Sem permissão de escrita na pasta \"/proc\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled beforehand, so the cases without a problem also show that success clears the
        // text.
        std::string error = "stale";
        EXPECT_EQ(CheckFolderWritable(c.folder, error), c.expected.empty());
        EXPECT_EQ(error, c.expected);
        if (c.expected.empty()) {
            EXPECT_TRUE(fs::is_directory(c.folder));
            // Writability is tried by really creating a file, and that probe must not remain among
            // the recordings.
            EXPECT_FALSE(fs::exists(c.folder + "/.zor_perm_check.tmp"));
        }
    }
}

TEST_F(ConfigTest, OutputFoldersAreCheckedAndNeverShared)
{
    Write("a regular file");
    fs::create_directories(dir + "/real");
    fs::create_symlink(dir + "/real", dir + "/link");
    // Below a regular file, so creating it fails. It serves twice: on an inactive REC 2 it must go
    // unnoticed, on an active one it gives the error.
    const std::string uncreatable = ini + "/REC2";
    // Component names stay under the 255-byte limit; "é" is two bytes but one UTF-16 unit.
    const auto longFolder = [this](size_t Units, const std::string& Fill) {
        // The scratch folder's name is plain ASCII, so its byte count equals its UTF-16 units.
        std::string path = dir;
        size_t units = path.size();
        // Each round adds a slash and up to 100 fills, at most 200 bytes for "é". With the 22
        // units of the scratch folder, 519 takes four full components of 101 units with their
        // slashes, then a slash and 92 fills: 22 + 404 + 93. The path must not stop right after a
        // slash, because a trailing slash does not count as part of the folder.
        while (units < Units) {
            path += "/";
            ++units;
            for (int k = 0; k < 100 && units < Units; ++k, ++units)
                path += Fill;
        }
        return path;
    };
    struct Case {
        const char* what;
        std::array<bool, 3> enabled; // REC 1's flag is ignored
        std::array<std::string, 3> folders;
        std::string expected;
    };
    // Folders are compared after resolving links and "..", and without regard to case even where
    // the file system distinguishes it, so r23 and R23 conflict. The message names the later
    // recorder first and then the one that already holds the folder. Length is counted in UTF-16
    // units: the path of 519 units is accepted although it has far more bytes, and an emoji adds
    // two, giving 521.
    const std::vector<Case> cases = {
        {"REC 1 alone", {true, false, false}, {dir + "/r1", "", ""}, ""},
        {"three distinct folders", {true, true, true}, {dir + "/r1", dir + "/r2", dir + "/r3"}, ""},
        {"REC 1 with Enabled false is still checked", {false, false, false}, {"", "", ""},
         "REC 1: Pasta de destino não informada."},
        {"case and a trailing separator", {true, false, true}, {dir + "/Gravacoes", "", dir + "/GRAVACOES/"},
         "Conflito de pastas: a pasta selecionada para REC 3 já está sendo utilizada pelo REC 1."},
        {"the same folder through a link", {true, true, false}, {dir + "/real", dir + "/link", ""},
         "Conflito de pastas: a pasta selecionada para REC 2 já está sendo utilizada pelo REC 1."},
        {"the same folder through ..", {true, false, true}, {dir + "/r1", "", dir + "/x/../r1"},
         "Conflito de pastas: a pasta selecionada para REC 3 já está sendo utilizada pelo REC 1."},
        {"REC 2 and REC 3 share", {true, true, true}, {dir + "/r1", dir + "/r23", dir + "/R23"},
         "Conflito de pastas: a pasta selecionada para REC 3 já está sendo utilizada pelo REC 2."},
        {"inactive recorders are neither checked nor compared", {true, false, false},
         {dir + "/r1", uncreatable, dir + "/r1"}, ""},
        {"active REC 2 that cannot be created", {true, true, false}, {dir + "/r1", uncreatable, ""},
         "REC 2: Pasta de destino inexistente e não pôde ser criada: " + uncreatable},
        {"519 units", {true, false, false}, {longFolder(519, "\xC3\xA9"), "", ""}, ""},
        {"520 units", {true, true, false}, {dir + "/r1", longFolder(520, "\xC3\xA9"), ""},
         "REC 2: caminho da pasta de destino muito longo (520 caracteres; o máximo é 519)."},
        {"600 units of plain letters", {true, true, false}, {dir + "/r1", longFolder(600, "a"), ""},
         "REC 2: caminho da pasta de destino muito longo (600 caracteres; o máximo é 519)."},
        {"two units per emoji", {true, false, true}, {dir + "/r1", "", longFolder(519, "x") + "\xF0\x9F\x8E\x99"},
         "REC 3: caminho da pasta de destino muito longo (521 caracteres; o máximo é 519)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TZORAppConfig config = WithSlots(dir, c.enabled, &TRecorderSlotCfg::OutputFolder, c.folders);
        std::string error = "stale";
        EXPECT_EQ(ValidateOutputFolders(config, error), c.expected.empty());
        // On success the earlier text must be gone; on failure a single problem is reported, with
        // the recorder's name in it.
        EXPECT_EQ(error, c.expected);
    }
    EXPECT_FALSE(fs::exists(uncreatable));
}

TEST_F(ConfigTest, RetentionMustBeSetForEveryActiveRecorder)
{
    struct Case {
        std::array<bool, 3> enabled;
        std::array<int32_t, 3> days;
        std::string expected;
    };
    const std::string text = ": coloque 1 dia ou mais para manter as gravações (não pode ser zero).";
    // Both ends of the range, 1 and 3650, are accepted. REC 1 is checked even when its flag is
    // off, while the values of other inactive recorders are ignored, here -5 and 9999. With both
    // 3651 and -1 on active recorders only the first, REC 2, is reported. Too many days give the
    // same text as zero.
    const std::vector<Case> cases = {
        {{true, false, false}, {30, 0, 0}, ""},
        {{true, true, true}, {1, 3650, 7}, ""},
        {{false, false, false}, {0, 0, 0}, "REC 1" + text},
        {{true, false, true}, {30, 0, 0}, "REC 3" + text},
        {{true, true, true}, {30, 3651, -1}, "REC 2" + text},
        {{true, false, false}, {30, -5, 9999}, ""},
    };
    for (const Case& c : cases) {
        // The folders keep their defaults and are not looked at by this check, so nothing is
        // created on disk.
        const TZORAppConfig config = WithSlots(dir, c.enabled, &TRecorderSlotCfg::RetentionDays, c.days);
        std::string error = "stale";
        EXPECT_EQ(ValidateRetention(config, error), c.expected.empty());
        EXPECT_EQ(error, c.expected);
    }
}

} // namespace
