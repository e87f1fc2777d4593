// The program and its signals, in both modes (the window on Qt's offscreen platform, and the
// service): a SIGTERM at any moment of the start ends it with code 0, thirty SIGTERMs in a
// row while it finishes its recordings never cut the clean-up short, and a configuracao.ini
// that is a pipe nobody writes to, or a device without end, neither holds up the start nor
// keeps a SIGTERM from ending it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "uPulseSuite.h"
#include "uProgramRun.h"

namespace fs = std::filesystem;

namespace {

struct TMode {
    const char* Name;
    std::vector<std::string> Args;
    std::map<std::string, std::optional<std::string>> Env;
    const char* EndLine; // the history's last line after a SIGTERM
};

const TMode kModes[] = {
    {"window",
     {},
     {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
     "Software encerrado (fim da sessão)."},
    {"service",
     {"--servico"},
     {{"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
     "Software encerrado (serviço parado)."},
};

// True once the process has mapped a library whose path ends with Name: the program's own
// code runs (its modules are being loaded).
bool Maps(pid_t Pid, const std::string& Name)
{
    std::ifstream maps("/proc/" + std::to_string(Pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= Name.size() && line.compare(line.size() - Name.size(), Name.size(), Name) == 0)
            return true;
    return false;
}

int CountStarting(const fs::path& History, const std::string& Prefix)
{
    int n = 0;
    for (const std::string& m : HistoryMessages(History))
        n += m.rfind(Prefix, 0) == 0;
    return n;
}

class ProgramSignals : public TPulseSuite<ProgramSignals> {
protected:
    static TTestConfig Recording()
    {
        TTestConfig c;
        c.Device = TPulseFixture::ToneSourceDescription;
        return c;
    }
};

} // namespace

// The moment is the test's variable: from the loading of the first module (the program's own
// code runs; before that the loader of the system runs, where no program takes a signal) to
// after the recordings have started. Whatever the program was doing, it ends with code 0.
TEST_F(ProgramSignals, ASigtermAtAnyMomentOfTheStartEndsTheProgramWithCodeZero)
{
    for (const TMode& mode : kModes) {
        TProgramInstall install(Recording());
        for (const int delayMs : {0, 1, 3, 10, 30, 100, 300, 1000}) {
            SCOPED_TRACE(std::string(mode.Name) + " after " + std::to_string(delayMs) + " ms");
            TProgramProcess program;
            ASSERT_TRUE(program.Start(install.Program(), mode.Args, install.Environment(mode.Env)));
            // Polled closely: the modules load within milliseconds.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!Maps(program.Pid(), "/ZOR_History.so") && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            ASSERT_TRUE(program.Signal(SIGTERM));
            ASSERT_TRUE(program.WaitExit(10000)) << "still running 10 s after the SIGTERM\n"
                                                 << program.Stderr();
            EXPECT_EQ(program.How(), "exit 0") << program.Stderr();
        }
        // Every file a start opened is closed in the history before the end.
        EXPECT_EQ(CountStarting(install.History(), "REC 1: arquivo criado ("),
                  CountStarting(install.History(), "REC 1: arquivo finalizado (") +
                      CountStarting(install.History(), "REC 1: arquivo sem áudio removido ("))
            << HistoryText(install.History());
    }
}

// SIGTERM after SIGTERM, 2 ms apart, until the program is gone: whatever moment of the
// clean-up one lands in (the recordings being finished, the modules being unloaded, the
// process ending) it runs to the end, every file finished and logged and the last line
// written, and the program exits with 0.
TEST_F(ProgramSignals, RepeatedSigtermsNeverCutTheCleanUpShort)
{
    for (const TMode& mode : kModes) {
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(std::string(mode.Name) + " run " + std::to_string(run));
            TProgramInstall install(Recording());
            TProgramProcess program;
            ASSERT_TRUE(program.Start(install.Program(), mode.Args, install.Environment(mode.Env)));
            ASSERT_EQ(WaitUntilRecording(install), "") << program.Stderr();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            int sent = 0;
            while (program.Running() && std::chrono::steady_clock::now() < deadline) {
                sent += program.Signal(SIGTERM);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ASSERT_TRUE(program.WaitExit(1000)) << "still running after " << sent << " SIGTERMs";
            EXPECT_GE(sent, 2);
            EXPECT_EQ(program.How(), "exit 0") << program.Stderr();
            EXPECT_EQ(LastMessages(install.History(), 1), std::vector<std::string>{mode.EndLine})
                << HistoryText(install.History());
            EXPECT_EQ(CountStarting(install.History(), "REC 1: arquivo finalizado ("), 1)
                << HistoryText(install.History());
            EXPECT_EQ(CheckSegmentsWhole(install.Recordings(), 44100), "");
        }
    }
}

// A pipe nobody writes to, or a device that never ends, named configuracao.ini: the start
// refuses it at once with the reason, runs on the defaults, and a SIGTERM ends it with 0.
TEST_F(ProgramSignals, ASettingsFileThatIsNoFileIsRefusedAndNeverHoldsUpTheStart)
{
    struct TCase {
        const char* Name;
        const char* Kind;
        bool Fifo;
    };
    for (const TCase c :
         {TCase{"pipe", "um pipe (FIFO)", true}, TCase{"/dev/zero", "um dispositivo", false}}) {
        for (const TMode& mode : kModes) {
            SCOPED_TRACE(std::string(c.Name) + ", " + mode.Name);
            TProgramInstall install(Recording());
            const fs::path ini = install.Program().parent_path() / "configuracao.ini";
            fs::remove(ini);
            if (c.Fifo)
                ASSERT_EQ(mkfifo(ini.c_str(), 0644), 0);
            else
                fs::create_symlink("/dev/zero", ini);
            TProgramProcess program;
            ASSERT_TRUE(program.Start(install.Program(), mode.Args, install.Environment(mode.Env)));
            const std::string line =
                std::string(
                    "Erro de configuração INI: Falha ao ler configuracao.ini: o caminho não é um arquivo comum, e "
                    "sim ") +
                c.Kind + ".";
            ASSERT_TRUE(PollFor([&] { return CountMessage(install.History(), line) == 1; }))
                << HistoryText(install.History()) << program.Stderr();
            ASSERT_EQ(EndSession(program), "");
            EXPECT_EQ(LastMessages(install.History(), 1), std::vector<std::string>{mode.EndLine})
                << HistoryText(install.History());
            EXPECT_EQ(c.Fifo ? fs::is_fifo(ini) : fs::is_symlink(ini), true) << "replaced by a save";
        }
    }
}
