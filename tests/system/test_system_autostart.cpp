// Start with the session: the ZORVigil.desktop autostart entry written, read and removed
// through the module's exports, with awkward paths read back by an independent parser of
// the Desktop Entry quoting rules.
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include "uSystemModuleClient.h"
#include "uTestFiles.h"
#include "uZORErrors.h"

namespace {

// Exec value -> arguments, as a desktop launcher reads it: string escapes first, then the
// quoting rules, then "%%" -> "%".
std::vector<std::string> ParseExec(const std::string& Value)
{
    // The string escapes come off in a pass of their own, because the quoting rules apply to what
    // is left. The file text \\" first becomes \" here, and only the loop below turns that into a
    // plain quote; a single pass would read the doubled backslash as a finished character and then
    // close the quotes. A backslash before an unlisted character gives that character, and one at
    // the very end stays as it is.
    std::string unescaped;
    for (size_t i = 0; i < Value.size(); ++i) {
        if (Value[i] == '\\' && i + 1 < Value.size()) {
            const char c = Value[++i];
            unescaped += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            unescaped += Value[i];
        }
    }
    std::vector<std::string> args;
    std::string arg;
    // any remembers that quotes were opened in the current argument, so "" still counts as an
    // (empty) argument while a run of spaces adds none.
    bool inQuotes = false, any = false;
    for (size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (inQuotes) {
            if (c == '"') {
                // Closing the quotes does not end the argument, only a space outside them does:
                // "a"b reads as the one argument ab.
                inQuotes = false;
            } else if (c == '\\' && i + 1 < unescaped.size() &&
                       std::string("\"`$\\").find(unescaped[i + 1]) != std::string::npos) {
                arg += unescaped[++i];
            } else {
                // A backslash that escapes none of the four characters above lands here too and
                // fails the test. These checks are EXPECT because ASSERT cannot be used in a
                // function that returns a value; parsing simply goes on.
                EXPECT_TRUE(std::string("`$\\").find(c) == std::string::npos)
                    << "unescaped reserved character in quotes: " << Value;
                arg += c;
            }
        } else if (c == '"') {
            inQuotes = any = true;
        } else if (c == ' ') {
            if (any || !arg.empty())
                args.push_back(arg);
            arg.clear();
            any = false;
        } else {
            arg += c;
        }
    }
    EXPECT_FALSE(inQuotes) << Value;
    // The last argument has no space after it to push it, so it is added here.
    if (any || !arg.empty())
        args.push_back(arg);
    // Percent signs are undone last, per argument: 100%% becomes 100%. A single % would start a
    // field code, which a launcher replaces with something else, so it fails the test.
    for (std::string& a : args) {
        std::string out;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] == '%') {
                EXPECT_TRUE(i + 1 < a.size() && a[i + 1] == '%') << "field code in " << Value;
                ++i;
            }
            out += a[i];
        }
        a = out;
    }
    return args;
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the content
// is on disk before the next call reads it. The parent folder must already exist.
void WriteFile(const std::string& Path, const std::string& Content)
{
    std::ofstream(Path, std::ios::binary) << Content;
}

// A folder that cannot be opened gives the same empty list as an empty one. Names come in
// readdir's order, which is unspecified, so a test expecting several would have to sort them.
std::vector<std::string> FolderEntries(const std::string& Folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(Folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Points XDG_CONFIG_HOME at a path two levels below the scratch folder and creates neither level,
// so enabling has to make the whole chain itself. Sys is constructed before SetUp sets the
// variable, so the module must look it up no earlier than the call.
class AutoStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        Config = Scratch.Path() + "/config/deeper";
        Folder = Config + "/autostart";
        Entry = Folder + "/ZORVigil.desktop";
        setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    bool IsEnabled()
    {
        // Starts at a value that should match neither constant, so the check below notices an
        // export that returns ERR_OK without writing its result.
        ZORBool enabled = 12345;
        EXPECT_EQ(Sys.SysIsAutoStartWindows(&enabled), ERR_OK) << Sys.LastText();
        EXPECT_TRUE(enabled == ZOR_TRUE || enabled == ZOR_FALSE);
        return enabled == ZOR_TRUE;
    }
    // The raw value of the first line starting exactly with "Exec=", escapes included; empty when
    // the file or the line is missing. It suits what the module writes, not the looser "Exec = x"
    // form.
    std::string ExecLine()
    {
        std::istringstream in(ReadFileBytes(Entry));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Exec=", 0) == 0)
                return line.substr(5);
        return "";
    }

    TZORScratchFolder Scratch;
    TSystemModule Sys;
    std::string Config, Folder, Entry;
};

TEST_F(AutoStart, AwkwardPathsSurviveTheQuoting)
{
    struct TCase {
        std::string Path;
        std::string Exec; // expected Exec value, empty: not pinned
    };
    // Each reserved character is escaped twice, for quoting and then for the string value: $
    // becomes \$ and then \\$, and one backslash in the path ends as four in the file. Cases with
    // an empty Exec are checked through ParseExec alone.
    const TCase cases[] = {
        {"/opt/ZORVigil/ZORVigil", "\"/opt/ZORVigil/ZORVigil\" --winstart"},
        {"/opt/ZOR Vigil/ZORVigil", "\"/opt/ZOR Vigil/ZORVigil\" --winstart"},
        {"/home/a \"b\"/ZORVigil", "\"/home/a \\\\\"b\\\\\"/ZORVigil\" --winstart"},
        {"/srv/$HOME/ZORVigil", "\"/srv/\\\\$HOME/ZORVigil\" --winstart"},
        {"/srv/back\\slash/ZORVigil", "\"/srv/back\\\\\\\\slash/ZORVigil\" --winstart"},
        {"/srv/100%/ZORVigil", "\"/srv/100%%/ZORVigil\" --winstart"},
        {"/srv/`id`/it's (1) & <2>; ~x|y*?#/ZORVigil", ""},
        {"/srv/gravações/ZORVigil", "\"/srv/gravações/ZORVigil\" --winstart"},
        {"/srv/ \\\"$`%/ZORVigil", ""},
    };
    // Every pass overwrites the same entry, so the checks after the loop look at the file left by
    // the last case.
    for (const TCase& c : cases) {
        const std::u16string path = Utf8ToUtf16(c.Path);
        ASSERT_EQ(Sys.SysSetAutoStartWindows(ZOR_TRUE, path.c_str()), ERR_OK) << Sys.LastText();
        EXPECT_EQ(Sys.LastCode(), 0);
        const std::string exec = ExecLine();
        if (!c.Exec.empty()) {
            EXPECT_EQ(exec, c.Exec);
        }
        EXPECT_EQ(ParseExec(exec), (std::vector<std::string>{c.Path, "--winstart"})) << exec;
        EXPECT_TRUE(IsEnabled()) << c.Path;
    }
    const std::string content = ReadFileBytes(Entry);
    EXPECT_EQ(content.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(content.find("\nType=Application\n"), std::string::npos);
    // Written atomically: no temporary file stays behind; readable by the session.
    EXPECT_EQ(FolderEntries(Folder), std::vector<std::string>{"ZORVigil.desktop"});
    struct stat st {};
    ASSERT_EQ(stat(Entry.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AutoStart, EnableDisableTwiceAndInvalidPath)
{
    EXPECT_FALSE(IsEnabled()); // nothing there yet, not even the folder
    ASSERT_EQ(Sys.SysSetAutoStartWindows(ZOR_TRUE, u"/opt/ZORVigil/ZORVigil"), ERR_OK);
    EXPECT_TRUE(IsEnabled());
    // The second round disables an entry that is already gone, which must succeed as well. The
    // path may be null when disabling.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Sys.SysSetAutoStartWindows(ZOR_FALSE, nullptr), ERR_OK) << Sys.LastText();
        EXPECT_FALSE(IsEnabled());
    }
    EXPECT_TRUE(FolderEntries(Folder).empty());

    // The cast gives all three initializers one type; a bare nullptr would stop the list's type
    // from being deduced.
    for (const char16_t* bad : {static_cast<const char16_t*>(nullptr), u"", u"/opt/a\nb"}) {
        EXPECT_EQ(Sys.SysSetAutoStartWindows(ZOR_TRUE, bad), ERR_INVALID_PARAM);
        EXPECT_EQ(Sys.LastText(), "Caminho do executável inválido para inicialização automática.");
    }
    EXPECT_FALSE(IsEnabled());
    // Any true value counts as "enable".
    EXPECT_EQ(Sys.SysSetAutoStartWindows(1, u"/x"), ERR_OK);
    EXPECT_TRUE(IsEnabled());
}

TEST_F(AutoStart, ReadingEntriesOfOtherOrigins)
{
    // mkdir makes one level at a time, so the parents come first; WriteFile below creates no
    // folders.
    ASSERT_EQ(mkdir((Scratch.Path() + "/config").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(Config.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
    struct TCase {
        const char* Content;
        bool Enabled;
    };
    // Enabled takes a non-blank Exec in the [Desktop Entry] group itself and neither of the two
    // switches that turn an entry off. Blankness is judged after unescaping, so \s\t counts as
    // blank.
    const TCase cases[] = {
        {"[Desktop Entry]\nExec=/usr/bin/elsewhere\n", true},        // not compared with us
        {"[Desktop Entry]\r\nType=Application\r\nExec = x\r\n", true},
        {"# comment\n\n[Desktop Entry]\nExec=   \t \n", false},       // blanks only
        {"[Desktop Entry]\nExec=\\s\\t\n", false},
        {"[Desktop Entry]\nName=ZOR Ravelo\n", false},                // no command
        {"[Desktop Entry]\nExec=x\nHidden=true\n", false},            // deleted by the desktop
        {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Other]\nExec=x\n[Desktop Entry]\nExec=\n", false},
        {"", false},
    };
    for (const TCase& c : cases) {
        WriteFile(Entry, c.Content);
        // An empty file is an error rather than a plain "no", so IsEnabled, which expects ERR_OK,
        // cannot be used. Starting from ZOR_TRUE shows that the failing call still resets the
        // result.
        if (*c.Content == '\0') {
            ZORBool enabled = ZOR_TRUE;
            EXPECT_EQ(Sys.SysIsAutoStartWindows(&enabled), ERR_ACCESS_DENIED);
            EXPECT_EQ(enabled, ZOR_FALSE);
            continue;
        }
        EXPECT_EQ(IsEnabled(), c.Enabled) << c.Content;
    }
}

TEST_F(AutoStart, MalformedOrUnreadableEntryGivesTheReadText)
{
    // Enabling once creates the autostart folder that the files written below need.
    ASSERT_EQ(Sys.SysSetAutoStartWindows(ZOR_TRUE, u"/x"), ERR_OK);
    const std::string prefix = "Erro ao consultar inicialização com a sessão: ";
    // In turn: a key before any group, a line without "=", a group header that is not closed, and
    // bytes that are not valid UTF-8.
    for (const char* content : {"Exec=x\n", "[Desktop Entry]\njust words\n", "[Desktop Entry\nExec=x\n",
                                "[Desktop Entry]\nExec=\xff\xfe\n"}) {
        WriteFile(Entry, content);
        ZORBool enabled = ZOR_TRUE;
        EXPECT_EQ(Sys.SysIsAutoStartWindows(&enabled), ERR_ACCESS_DENIED) << content;
        EXPECT_EQ(enabled, ZOR_FALSE);
        EXPECT_EQ(Sys.LastText(), prefix + Entry + " não é uma entrada de área de trabalho válida.");
    }
    // A pipe in the entry's place is read as empty, without waiting for a writer.
    ASSERT_EQ(unlink(Entry.c_str()), 0);
    ASSERT_EQ(mkfifo(Entry.c_str(), 0600), 0);
    {
        ZORBool enabled = ZOR_TRUE;
        EXPECT_EQ(Sys.SysIsAutoStartWindows(&enabled), ERR_ACCESS_DENIED);
        EXPECT_EQ(enabled, ZOR_FALSE);
        EXPECT_EQ(Sys.LastText(), prefix + Entry + " não é uma entrada de área de trabalho válida.");
    }
    // A folder in the entry's place can be neither read nor replaced.
    ASSERT_EQ(unlink(Entry.c_str()), 0);
    // From here the single name in the folder listing is this directory, so any second name would
    // be a temporary file left by the failed write.
    ASSERT_EQ(mkdir(Entry.c_str(), 0700), 0);
    ZORBool enabled = ZOR_TRUE;
    EXPECT_EQ(Sys.SysIsAutoStartWindows(&enabled), ERR_ACCESS_DENIED);
    EXPECT_EQ(Sys.LastText(), prefix + "não foi possível ler " + Entry + " (erro 21: é uma pasta).");
    EXPECT_EQ(Sys.SysSetAutoStartWindows(ZOR_TRUE, u"/x"), ERR_ACCESS_DENIED);
    EXPECT_EQ(Sys.LastText().rfind("Erro ao configurar inicialização com a sessão: não foi possível gravar ", 0), 0u)
        << Sys.LastText();
    EXPECT_EQ(FolderEntries(Folder), std::vector<std::string>{"ZORVigil.desktop"}); // no leftovers
    EXPECT_EQ(Sys.SysSetAutoStartWindows(ZOR_FALSE, nullptr), ERR_ACCESS_DENIED);
    EXPECT_EQ(Sys.LastText().rfind("Erro ao configurar inicialização com a sessão: não foi possível remover ", 0), 0u);
    EXPECT_EQ(Sys.SysIsAutoStartWindows(nullptr), ERR_INVALID_PARAM);
}

TEST_F(AutoStart, FolderThatCannotBeMade)
{
    // A regular file as a parent makes creating the folder fail even for root, which missing
    // permissions would not.
    const std::string file = Scratch.Path() + "/plain-file";
    WriteFile(file, "x");
    setenv("XDG_CONFIG_HOME", (file + "/config").c_str(), 1);
    EXPECT_EQ(Sys.SysSetAutoStartWindows(ZOR_TRUE, u"/x"), ERR_ACCESS_DENIED);
    EXPECT_EQ(Sys.LastText(), "Não foi possível abrir a pasta de inicialização com a sessão.");
    // No entry can exist there: disabling and asking both succeed.
    EXPECT_EQ(Sys.SysSetAutoStartWindows(ZOR_FALSE, nullptr), ERR_OK);
    EXPECT_FALSE(IsEnabled());
}

TEST_F(AutoStart, RelativeConfigHomeIsIgnored)
{
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    // The checks that follow are EXPECT, so a failing one still reaches the line that puts HOME
    // back.
    const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", (Scratch.Path() + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(Sys.SysSetAutoStartWindows(ZOR_TRUE, u"/x"), ERR_OK);
    // ReadFileBytes gives an empty string for a missing file too, so this checks both that the
    // entry fell back to $HOME/.config and that it has content.
    EXPECT_EQ(ReadFileBytes(Scratch.Path() + "/home/.config/autostart/ZORVigil.desktop").empty(), false);
    EXPECT_EQ(Sys.SysSetAutoStartWindows(ZOR_FALSE, nullptr), ERR_OK);
    setenv("HOME", oldHome.c_str(), 1);
}

} // namespace
