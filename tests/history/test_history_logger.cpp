// ZOR_History as the program sees it: the built library writing real files, checked byte
// for byte; failures provoked with real conditions (a path below a regular file, /dev/full,
// a file-size limit in a child process, a second writer in another process).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "uHistoryTestSupport.h"
#include "uHistoryTimeStamp.h"
#include "uSmallFilesystem.h"
#include "uZORErrors.h"

namespace {

// The HistoryTest cases drive one module instance shared by the whole process: the suite loads it
// once, and each test shuts it down again so that no open file carries over to the next. A typical
// case opens a file in its own scratch folder with Init, appends with LogText and compares the
// bytes on disk, with the stamps reduced to a fixed token where the time does not matter. Cases
// that need another process or a tightened limit fork a child, which reports through its exit
// status. The last two tests call the stamp formatting functions directly, without the module.
const std::string kBom = "\xEF\xBB\xBF";

THistoryApi& H() { return THistoryApi::Get(); }

// Replaces every "[dd/mm/yyyy hh:nn:ss] " stamp by "[T] " so that contents compare exactly.
std::string WithoutStamps(const std::string& Text)
{
    // The slashes and colons are literal, so a stamp written with other separators stays in the
    // text and the comparison fails. The blank after the bracket is part of the match:
    // "[03/03/2025 07:05:09] x" becomes "[T] x".
    static const std::regex stamp(R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\] )");
    return std::regex_replace(Text, stamp, "[T] ");
}

std::string LocalStamp(std::time_t When)
{
    std::tm local{};
    localtime_r(&When, &local);
    char buf[32];
    // The separators here are fixed, so the result equals the module's stamp only under a locale
    // that uses "/" and ":".
    std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &local);
    return buf;
}

// Runs Body in a forked child and returns its exit status (0 = the child's checks passed).
template <class Body>
int InChild(Body&& body)
{
    const pid_t pid = fork();
    // _exit ends the child at once: it must neither return into the remaining tests nor run
    // destructors that would delete the parent's scratch folder. A failed gtest expectation in the
    // child would not reach the parent, so the body returns a bool.
    if (pid == 0)
        _exit(body() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 128, which differs from both 0 (passed) and 1 (checks
    // failed).
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

class HistoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(H().Load(ZOR_TEST_APPDIR), "");
        // Fixes "/" and ":" as the separators that WithoutStamps and LocalStamp expect, whatever
        // locale the machine has.
        setenv("LC_ALL", "pt_BR.UTF-8", 1);
    }
    // Runs before Dir is destroyed, so the history file is closed before its folder is removed.
    // Shutting down a module that is already closed also returns ERR_OK, so tests may do it
    // themselves.
    void TearDown() override { EXPECT_EQ(H().HistShutdown(), ERR_OK); }

    TZORScratchFolder Dir{"scratch", ZOR_TEST_BINDIR};
};

TEST_F(HistoryTest, IdentifiesAsHistory)
{
    TZORModuleInfo info{};
    EXPECT_EQ(H().GetModuleInfo(&info), ZOR_TRUE);
    EXPECT_EQ(info.ModuleId, MODULE_ID_HISTORY);
    EXPECT_EQ(info.AbiVersion, MODULE_ABI_VERSION);
}

TEST_F(HistoryTest, NewFileStartsWithMarkAndStampedRecord)
{
    const std::string path = Dir / "historico.txt";
    ASSERT_EQ(H().Init(path), ERR_OK);
    EXPECT_EQ(ReadFileBytes(path), kBom) << "the mark is written when the file is opened";
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(H().LogText("Software iniciado."), ERR_OK);
    const std::time_t after = std::time(nullptr);
    const std::string content = ReadFileBytes(path);
    bool matched = false;
    // The clock may tick between the two readings, so each second in the range is tried: with
    // readings ending in 09 and 10, either stamp is accepted.
    for (std::time_t t = before; t <= after; ++t)
        matched |= content == kBom + "[" + LocalStamp(t) + "] Software iniciado.\r\n";
    EXPECT_TRUE(matched) << content;
    int32_t code = 1;
    EXPECT_EQ(H().LastError(&code), "");
    EXPECT_EQ(code, ERR_OK);
}

TEST_F(HistoryTest, MarkOnlyForNewOrEmptyFiles)
{
    // The mark depends on the file being empty, not on how its content begins: "antigo" gets none,
    // even though it has no mark. Nor is a missing line break repaired, so the record joins "sem
    // fim" directly.
    struct TCase {
        const char* Name;
        bool Exists;
        std::string Before;
        std::string Expected;
    } cases[] = {
        {"new file", false, "", kBom + "[T] x\r\n"},
        {"empty file", true, "", kBom + "[T] x\r\n"},
        {"content without a mark is kept as is", true, "antigo\r\n", "antigo\r\n[T] x\r\n"},
        {"content with a mark", true, kBom + "[T] a\r\n", kBom + "[T] a\r\n[T] x\r\n"},
        {"no line break at the end", true, "sem fim", "sem fim[T] x\r\n"},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case needs its own name, or it would find the content left by the case before it.
        const std::string path = Dir / ("h" + std::to_string(n++) + ".txt");
        if (c.Exists)
            WriteAll(path, c.Before);
        ASSERT_EQ(H().Init(path), ERR_OK);
        ASSERT_EQ(H().LogText("x"), ERR_OK);
        EXPECT_EQ(WithoutStamps(ReadFileBytes(path)), c.Expected);
    }
}

TEST_F(HistoryTest, RecordsTrimmedMessagesAsUtf8)
{
    const std::string path = Dir / "historico.txt";
    ASSERT_EQ(H().Init(path), ERR_OK);
    const char* messages[] = {
        "  Gravações iniciadas.  ",
        "",
        "\t linha 1\r\nlinha 2 \r\n",
        "ç",
        "   ",
        "a\nb\r\rc\r\n\r\nd",
    };
    for (const char* m : messages)
        ASSERT_EQ(H().LogText(m), ERR_OK) << m;
    const std::string content = ReadFileBytes(path);
    EXPECT_EQ(WithoutStamps(content), kBom +
                                          "[T] Gravações iniciadas.\r\n"
                                          "[T] \r\n"
                                          // every line of a message is a stamped line
                                          "[T] linha 1\r\n[T] linha 2\r\n"
                                          "[T] ç\r\n"
                                          "[T] \r\n"
                                          "[T] a\r\n[T] b\r\n[T] c\r\n[T] d\r\n");
    EXPECT_NE(content.find("] \xC3\xA7\r\n"), std::string::npos) << "ç as C3 A7";
}

TEST_F(HistoryTest, CreatesTheMissingFolderChain)
{
    const std::string path = Dir / "a/b/c/historico.txt";
    ASSERT_EQ(H().Init(path), ERR_OK);
    ASSERT_EQ(H().LogText("ok"), ERR_OK);
    EXPECT_EQ(WithoutStamps(ReadFileBytes(path)), kBom + "[T] ok\r\n");
}

TEST_F(HistoryTest, ReportsEveryFailureWithItsCodeAndText)
{
    WriteAll(Dir / "plain", "x");
    struct TCase {
        const char* Name;
        const char16_t* Path; // null: use Utf8Path
        std::string Utf8Path;
        int32_t Code;
        std::string Text;
    } cases[] = {
        {"null path", nullptr, "", ERR_INVALID_PARAM, "Caminho do histórico inválido."},
        {"empty path", u"", "", ERR_INVALID_PARAM, "Caminho do histórico inválido."},
        {"blank path", u"  \t ", "", ERR_IO, "Falha ao abrir/criar  (erro 2: arquivo ou pasta inexistente)."},
        {"folder below a regular file", nullptr, Dir / "plain/sub/h.txt", ERR_IO,
         "Não foi possível preparar a pasta do histórico: " + Dir / "plain/sub"},
        {"path is a folder", nullptr, Dir.Path() + "/", ERR_IO,
         "Falha ao abrir/criar " + Dir.Path() + "/ (erro 21: é uma pasta)."},
        {"mark cannot be written", u"/dev/full", "", ERR_IO, "Falha ao gravar cabeçalho UTF-8 no histórico."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Start from a working file: a failed initialisation must leave the module closed.
        ASSERT_EQ(H().Init(Dir / "ok.txt"), ERR_OK);
        const std::u16string utf16 = Utf8ToUtf16(c.Utf8Path);
        const bool useUtf8 = !c.Path && !c.Utf8Path.empty();
        EXPECT_EQ(H().HistInit(useUtf8 ? utf16.c_str() : c.Path), c.Code);
        int32_t code = 0;
        EXPECT_EQ(H().LastError(&code), c.Text);
        EXPECT_EQ(code, c.Code);
        if (c.Code == ERR_IO) {
            EXPECT_EQ(H().LogText("depois"), ERR_NOT_INITIALIZED) << "not initialised after a failed open";
        }
    }
}

TEST_F(HistoryTest, LogOutsideTheInitialisedState)
{
    ASSERT_EQ(H().HistShutdown(), ERR_OK);
    EXPECT_EQ(H().LogText("antes"), ERR_NOT_INITIALIZED);
    int32_t code = 0;
    EXPECT_EQ(H().LastError(&code), "Módulo de histórico não inicializado.");
    EXPECT_EQ(code, ERR_NOT_INITIALIZED);

    const std::string path = Dir / "historico.txt";
    ASSERT_EQ(H().Init(path), ERR_OK);
    // A null message is refused without closing the file, as the next record shows.
    EXPECT_EQ(H().HistLog(nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(H().LastError(&code), "Mensagem de histórico nula.");
    ASSERT_EQ(H().LogText("um"), ERR_OK);
    EXPECT_EQ(H().HistShutdown(), ERR_OK);
    EXPECT_EQ(H().LogText("depois"), ERR_NOT_INITIALIZED);
    // The repeated shutdown succeeds and also clears the error left by the refused "depois".
    EXPECT_EQ(H().HistShutdown(), ERR_OK);
    EXPECT_EQ(H().LastError(&code), "");
    EXPECT_EQ(WithoutStamps(ReadFileBytes(path)), kBom + "[T] um\r\n");
}

TEST_F(HistoryTest, InitialisingAgainSwitchesFiles)
{
    const std::string first = Dir / "um.txt", second = Dir / "dois.txt";
    ASSERT_EQ(H().Init(first), ERR_OK);
    ASSERT_EQ(H().LogText("a"), ERR_OK);
    ASSERT_EQ(H().Init("  " + second + " \t"), ERR_OK); // the path is trimmed
    ASSERT_EQ(H().LogText("b"), ERR_OK);
    // The file now has content, so the record is appended and no second mark is written.
    ASSERT_EQ(H().Init(first), ERR_OK);
    ASSERT_EQ(H().LogText("c"), ERR_OK);
    EXPECT_EQ(WithoutStamps(ReadFileBytes(first)), kBom + "[T] a\r\n[T] c\r\n");
    EXPECT_EQ(WithoutStamps(ReadFileBytes(second)), kBom + "[T] b\r\n");
}

// Readers are free; a second writer (here another process using the module) is refused.
TEST_F(HistoryTest, OthersMayReadButNotWrite)
{
    const std::string path = Dir / "historico.txt";
    ASSERT_EQ(H().Init(path), ERR_OK);
    ASSERT_EQ(H().LogText("aberto"), ERR_OK);

    const int reader = open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    char buf[64] = {};
    EXPECT_GT(read(reader, buf, sizeof buf), 0);
    EXPECT_NE(flock(reader, LOCK_SH | LOCK_NB), 0) << "a reader that forbids writers is refused";
    close(reader);

    const int status = InChild([&] {
        const int rc = H().Init(path);
        return rc == ERR_IO && H().LastError() == "Falha ao abrir/criar " + path + " (erro 11: recurso temporariamente indisponível).";
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(H().LogText("ainda aberto"), ERR_OK);
    EXPECT_EQ(WithoutStamps(ReadFileBytes(path)), kBom + "[T] aberto\r\n[T] ainda aberto\r\n");
}

TEST_F(HistoryTest, StartsANewFileWhenTheOpenOneIsRemoved)
{
    const std::string path = Dir / "historico.txt";
    ASSERT_EQ(H().Init(path), ERR_OK);
    ASSERT_EQ(H().LogText("antes"), ERR_OK);
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(H().LogText("depois"), ERR_OK);
    EXPECT_EQ(WithoutStamps(ReadFileBytes(path)), kBom + "[T] depois\r\n");

    // Replaced by another file: written to the file the path names now.
    ASSERT_EQ(rename(path.c_str(), (Dir / "velho.txt").c_str()), 0);
    WriteAll(path, "novo\r\n");
    ASSERT_EQ(H().LogText("mais"), ERR_OK);
    EXPECT_EQ(WithoutStamps(ReadFileBytes(path)), "novo\r\n[T] mais\r\n");

    // The folder is gone and cannot be made again: every call fails and tries again; the
    // record is kept and comes first once the file can be made.
    std::filesystem::remove_all(Dir.Path());
    WriteAll(Dir.Path(), "um arquivo no lugar da pasta");
    EXPECT_EQ(H().LogText("guardado"), ERR_IO);
    EXPECT_EQ(H().LastError(), "Não foi possível preparar a pasta do histórico: " + Dir.Path());
    ASSERT_EQ(unlink(Dir.Path().c_str()), 0);
    ASSERT_EQ(H().LogText("de volta"), ERR_OK);
    EXPECT_EQ(WithoutStamps(ReadFileBytes(path)), kBom + "[T] guardado\r\n[T] de volta\r\n");
}

// A write refused by the system (file-size limit, in a child) keeps the file open; the
// refused record is kept and written, whole and in its place, before the next one.
TEST_F(HistoryTest, WriteFailureKeepsTheFileOpen)
{
    const std::string path = Dir / "historico.txt";
    ASSERT_EQ(H().Init(path), ERR_OK);
    ASSERT_EQ(H().LogText("um"), ERR_OK);
    const int status = InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit tight{static_cast<rlim_t>(ReadFileBytes(path).size()), limit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &tight);
        int32_t code = 0;
        const bool failed = H().LogText("cortado") == ERR_IO &&
                            H().LastError(&code) == "Falha ao gravar registro no histórico (erro 27: arquivo grande demais)." &&
                            code == ERR_IO;
        setrlimit(RLIMIT_FSIZE, &limit);
        return failed && H().LogText("dois") == ERR_OK && H().LastError(&code).empty() && code == ERR_OK;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(WithoutStamps(ReadFileBytes(path)), kBom + "[T] um\r\n[T] cortado\r\n[T] dois\r\n");
}

// A real full disk: lines logged meanwhile fail, but none is lost or cut; once there is room
// they are written in order, with the time they were logged at, before the next one. A
// record cut in the middle by the full disk is taken out again, never left half written.
TEST_F(HistoryTest, LinesTheFullDiskRefusedAreWrittenOnceThereIsRoom)
{
    const std::string folder = Dir / "small";
    std::filesystem::create_directory(folder);
    TSmallFilesystem disk(folder, 64 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small filesystem to fill (needs root): " << disk.Error();
    const std::string path = folder + "/historico.txt";
    ASSERT_EQ(H().Init(path), ERR_OK);
    ASSERT_EQ(H().LogText("antes"), ERR_OK);
    const std::string filler = folder + "/filler";
    {
        std::ofstream fill(filler, std::ios::binary);
        fill << std::string(128 * 1024, 'x'); // more than fits: the disk is full after it
    }
    const std::string longLine(6000, 'y'); // more than is left in the file's last page
    std::vector<std::string> expected = {"antes"};
    for (int i = 0; i < 3; ++i) {
        const std::string text = "cheio " + std::to_string(i) + " " + longLine;
        EXPECT_EQ(H().LogText(text), ERR_IO) << i;
        int32_t code = 0;
        EXPECT_EQ(H().LastError(&code), "Falha ao gravar registro no histórico (erro 28: sem espaço livre no disco).");
        expected.push_back(text);
    }
    std::filesystem::remove(filler);
    ASSERT_EQ(H().LogText("com espaço"), ERR_OK);
    expected.push_back("com espaço");
    std::string want = kBom;
    for (const std::string& line : expected)
        want += "[T] " + line + "\r\n";
    EXPECT_EQ(WithoutStamps(ReadFileBytes(path)), want);
}

// The backlog is bounded: past about 1 MiB the oldest waiting lines go, and once the file
// takes records again a line in their place says how many were lost.
TEST_F(HistoryTest, ABacklogPastItsBoundSaysHowManyLinesWereLost)
{
    const std::string path = Dir / "sub/historico.txt";
    ASSERT_EQ(H().Init(path), ERR_OK);
    std::filesystem::remove_all(Dir / "sub");
    WriteAll(Dir / "sub", "um arquivo no lugar da pasta");
    const std::string line(1000, 'z');
    for (int i = 0; i < 1100; ++i)
        ASSERT_EQ(H().LogText(std::to_string(i) + line), ERR_IO);
    ASSERT_EQ(unlink((Dir / "sub").c_str()), 0);
    ASSERT_EQ(H().LogText("fim"), ERR_OK);
    const std::string text = WithoutStamps(ReadFileBytes(path));
    const size_t note =
        text.find("linhas do histórico se perderam enquanto o arquivo não podia ser gravado.");
    ASSERT_NE(note, std::string::npos);
    const size_t lost = std::stoul(text.substr(text.rfind("[T] ", note) + 4));
    EXPECT_GT(lost, 0u);
    EXPECT_LT(lost, 100u);
    // The note, then the newest lines in order, then the line that found room.
    EXPECT_EQ(text.find("[T] " + std::to_string(lost - 1) + line + "\r\n"), std::string::npos);
    EXPECT_GT(text.find("gravado.\r\n[T] " + std::to_string(lost) + line + "\r\n", note), note);
    EXPECT_NE(text.find("gravado.\r\n[T] " + std::to_string(lost) + line + "\r\n", note), std::string::npos);
    EXPECT_NE(text.find("[T] 1099" + line + "\r\n[T] fim\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 9), "[T] fim\r\n");
}

// The separators come from the environment's LC_TIME; "/" and ":" when it names none.
TEST_F(HistoryTest, SeparatorsFollowTheEnvironmentLocale)
{
    const std::string locales = Dir / "locales";
    std::filesystem::create_directory(locales);
    const std::string cmd =
        "localedef -i fi_FI -f UTF-8 " + locales + "/fi_FI.UTF-8 >/dev/null 2>&1";
    // Finnish is the case with dots in both date and time. It is built in the scratch folder, so
    // the test does not depend on the locales installed.
    const bool haveFinnish = std::system(cmd.c_str()) == 0;

    struct TCase {
        const char* Locale;
        const char* Pattern;
        bool NeedsFinnish;
    } cases[] = {
        {"pt_BR.UTF-8", R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\] x\r\n$)", false},
        {"C", R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\] x\r\n$)", false},
        {"xx_YY.UTF-8", R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\] x\r\n$)", false},
        {"fi_FI.UTF-8", R"(\[\d\d\.\d\d\.\d{4} \d\d\.\d\d\.\d\d\] x\r\n$)", true},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Locale);
        if (c.NeedsFinnish && !haveFinnish) {
            // A missing locale counts as a failure rather than a silent skip, but the other cases
            // still run.
            ADD_FAILURE() << "localedef could not build fi_FI";
            continue;
        }
        // A private locale folder hides the system's locale archive, so only where needed.
        if (c.NeedsFinnish)
            setenv("LOCPATH", locales.c_str(), 1);
        else
            unsetenv("LOCPATH");
        // LC_ALL overrides LC_TIME, and the Init that follows lets each case start under its own
        // locale.
        setenv("LC_ALL", c.Locale, 1);
        const std::string path = Dir / ("h" + std::to_string(n++) + ".txt");
        ASSERT_EQ(H().Init(path), ERR_OK);
        ASSERT_EQ(H().LogText("x"), ERR_OK);
        const std::string content = ReadFileBytes(path);
        EXPECT_TRUE(std::regex_search(content, std::regex(c.Pattern))) << content;
    }
    unsetenv("LOCPATH");
    // The environment belongs to the process and the suite setup runs only once, so later tests
    // need this value back.
    setenv("LC_ALL", "pt_BR.UTF-8", 1);
}

TEST(HistoryTimeStamp, SeparatorOfPattern)
{
    // The expected separator is what follows the first conversion. Flags and modifiers belong to
    // the conversion, so "%-d/%-m/%Y" gives "/", and composites count as expanded: "%T" stands for
    // "%H:%M:%S" and gives ":". Text before the first conversion, as in "Le %d", and the multibyte
    // "年" give an empty result.
    struct TCase {
        const char* Pattern;
        const char* Separator;
    } cases[] = {
        {"%d/%m/%Y", "/"}, {"%d.%m.%Y", "."}, {"%Y-%m-%d", "-"}, {"%m/%d/%y", "/"},
        {"%T", ":"},       {"%H.%M.%S", "."}, {"%D", "/"},       {"%F", "-"},
        {"%e %B %Y", " "}, {"%-d/%-m/%Y", "/"}, {"%Ey.%m.%d", "."}, {"%Y年%m月%d日", ""},
        {"%d%m%Y", ""},    {"", ""},          {"%", ""},         {"%%d", ""},
        {"Le %d", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SeparatorOfPattern(c.Pattern), c.Separator) << c.Pattern;
}

TEST(HistoryTimeStamp, FormatsDayMonthYearAnd24HourClock)
{
    std::tm t{};
    t.tm_mday = 3;
    // tm_mon counts from 0 and tm_year from 1900, so 2 and 125 mean March 2025. The single-digit
    // values check the zero padding.
    t.tm_mon = 2;
    t.tm_year = 125;
    t.tm_hour = 7;
    t.tm_min = 5;
    t.tm_sec = 9;
    // Empty separators fall back to "/" and ":".
    EXPECT_EQ(FormatTimeStamp(t, {}), "03/03/2025 07:05:09");
    t.tm_hour = 23;
    EXPECT_EQ(FormatTimeStamp(t, {".", "."}), "03.03.2025 23.05.09");
}

} // namespace
