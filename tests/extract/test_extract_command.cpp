// "ZORVigil --extrair" run as a technician runs it: the real program from a copy of the
// program folder, no display, no sound server, a runtime folder of its own. A clip from the
// recorder named in configuracao.ini, arguments it refuses with code 2, a range without
// recording with code 1; it only reads (no lock, no history, the settings untouched).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "uClipFixture.h"
#include "uMp3Decode.h"
#include "uPhaseSignal.h"
#include "uScratchAppDir.h"
#include "uTestFiles.h"

extern char** environ;

namespace {

// Exit stays -1 when the program could not be started, so a failed start matches none of the codes
// 0, 1 and 2 that the tests expect.
struct TRun {
    int Exit = -1;
    std::string Out, Err;
};

// Every test gets a fresh fixture: SetUp links the recordings, writes settings that point at them
// and copies the program folder, then the test calls Run, once or several times, and looks at the
// exit code, the two output texts and the files left behind.
class ExtractCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test starts the program
        // without its recordings.
        ASSERT_EQ(RecordedSegments().Error, "");
        std::string error;
        ASSERT_TRUE(LinkSegments(Rec(), {{SegA, "2025-03-07_14-00-00.mp3"}, {SegB, "2025-03-07_14-01-00.mp3"},
                                         {SegC, "2025-03-07_14-01-00_01.mp3"}},
                                 error))
            << error;
        // Run passes this folder as XDG_RUNTIME_DIR. It starts empty, which lets a test tell that
        // the program put nothing there.
        std::filesystem::create_directories(Tmp.Sub("run"));
        // Only REC1 is described here; the test that asks for recorder 3 relies on that one having
        // no folder. The text is kept in Ini to be compared byte for byte after a run.
        Ini = "[REC1]\nAtivo=1\nDivisaoMinutos=1\nQualidadeKbps=128\nPastaDestino=" + Rec() + "\nRetencaoDias=30\n";
        App = std::make_unique<TZORScratchAppDir>(
            std::vector<TZORScratchAppDir::TChange>{TZORScratchAppDir::Content("configuracao.ini", Ini)});
    }

    // The one path shared by the linked segments, PastaDestino and the --pasta arguments.
    std::string Rec() const { return Tmp.Sub("REC1"); }

    // The program with Args, standard output and error to files; its exit code.
    TRun Run(const std::vector<std::string>& Args)
    {
        // Owns the argument texts. It has to be complete before argv takes pointers into it, since
        // a later insertion could move the strings.
        std::vector<std::string> all = {(*App / "ZORVigil").string()};
        all.insert(all.end(), Args.begin(), Args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        // posix_spawn finds the end of both lists by a null pointer, so this goes last.
        argv.push_back(nullptr);
        // The whole environment of the child; nothing is inherited from the test run, so a DISPLAY
        // set on the machine does not reach it. TZ=UTC0 makes the times in the file names and
        // arguments UTC wherever the test runs.
        std::vector<std::string> env = {"TZ=UTC0", "HOME=" + Tmp.Path(), "XDG_RUNTIME_DIR=" + Tmp.Sub("run"),
                                        "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out = Tmp.Sub("out.txt"), err = Tmp.Sub("err.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Input from /dev/null: a read ends at once instead of waiting for a terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // Files rather than pipes, so the child cannot block on a full pipe while the parent waits
        // for it. O_TRUNC matters because the runs of one test share both files, and each must see
        // only its own output.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        TRun run;
        // Returns 0 on success and an error number otherwise. No PATH search takes place, so
        // argv[0] must be the full path.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            // Death by a signal becomes 128 plus its number, as in a shell: signal 11 gives 139,
            // well apart from the program's own codes.
            run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        // Read only after waitpid, when the child has written all it will.
        run.Out = ReadFileBytes(out);
        run.Err = ReadFileBytes(err);
        return run;
    }

    TZORScratchFolder Tmp;
    std::string Ini;
    // A pointer because the copy can only be made in SetUp, once Ini holds the path of this test's
    // folder.
    std::unique_ptr<TZORScratchAppDir> App;
};

TEST_F(ExtractCommand, WritesTheClipOfTheConfiguredRecorderAndOnlyReads)
{
    const std::string clip = Tmp.Sub("trecho.mp3");
    // The range crosses both joins. By the clock it is 45 s, but B and C are named in the same
    // second, so B's half second comes on top.
    const TRun run = Run({"--extrair", "--rec", "1", "--de", "2025-03-07 14:00:45", "--ate", "2025-03-07 14:01:30",
                          "--saida", clip});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_NE(run.Out.find("Trecho gravado em " + clip), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("Segmentos usados: 3"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("Sem falhas de gravação"), std::string::npos) << run.Out;
    std::vector<int16_t> pcm;
    std::string error;
    ASSERT_TRUE(DecodeMp3(clip, pcm, error)) << error;
    // A's last 15 s, B's half second, C's first 30 s: 45.5 s of audio running on from 45 s.
    ASSERT_EQ(int64_t(pcm.size() / 2), 45 * kRate + kRate / 2);
    // The clip's first frame must be source frame 45 s.
    EXPECT_EQ(CheckPhase(pcm, 0, 16384, 45 * kRate), "");
    // The last window must end at 90.5 s of the source, which is 45 s plus the 45.5 s decoded.
    // With both ends in place and the length exact, no samples were lost or repeated overall.
    EXPECT_EQ(CheckPhase(pcm, int64_t(pcm.size() / 2) - 16384, 16384, 90 * kRate + kRate / 2 - 16384), "");
    // Read-only: no single-instance lock, no history, the settings as they were.
    EXPECT_TRUE(std::filesystem::is_empty(Tmp.Sub("run")));
    EXPECT_FALSE(std::filesystem::exists(*App / "historico.txt"));
    EXPECT_EQ(ReadFileBytes(*App / "configuracao.ini"), Ini);

    // --pasta names any folder; the bit rate is then the recordings' own.
    const std::string other = Tmp.Sub("outro.mp3");
    // Also covers the --name=value form; the run above gives names and values as separate
    // arguments.
    const TRun byFolder = Run({"--extrair", "--pasta", Rec(), "--de=2025-03-07 14:00:00", "--ate=2025-03-07 14:00:05",
                               "--saida", other});
    ASSERT_EQ(byFolder.Exit, 0) << byFolder.Err;
    EXPECT_NE(byFolder.Out.find("128 kbit/s"), std::string::npos) << byFolder.Out;
}

TEST_F(ExtractCommand, BadArgumentsEndWithCodeTwoAndTheUsage)
{
    const std::string out = Tmp.Sub("x.mp3");
    // Each line breaks one rule. In turn: no options, neither --rec nor --pasta, a recorder number
    // out of range, both sources at once, a time with the day first, an end before the start, no
    // output, an unknown option, an option given twice, and an option whose value is missing.
    const std::vector<std::vector<std::string>> cases = {
        {"--extrair"},
        {"--extrair", "--de", "2025-03-07 14:00:00", "--ate", "2025-03-07 14:01:00", "--saida", out},
        {"--extrair", "--rec", "4", "--de", "2025-03-07 14:00:00", "--ate", "2025-03-07 14:01:00", "--saida", out},
        {"--extrair", "--rec", "1", "--pasta", Rec(), "--de", "2025-03-07 14:00:00", "--ate", "2025-03-07 14:01:00",
         "--saida", out},
        {"--extrair", "--rec", "1", "--de", "07/03/2025 14:00", "--ate", "2025-03-07 14:01:00", "--saida", out},
        {"--extrair", "--rec", "1", "--de", "2025-03-07 14:01:00", "--ate", "2025-03-07 14:00:00", "--saida", out},
        {"--extrair", "--rec", "1", "--de", "2025-03-07 14:00:00", "--ate", "2025-03-07 14:01:00"},
        {"--extrair", "--rec", "1", "--de", "2025-03-07 14:00:00", "--ate", "2025-03-07 14:01:00", "--saida", out,
         "--formato", "wav"},
        {"--extrair", "--rec", "1", "--rec", "1", "--de", "2025-03-07 14:00:00", "--ate", "2025-03-07 14:01:00",
         "--saida", out},
        {"--extrair", "--rec", "1", "--de", "2025-03-07 14:00:00", "--ate", "2025-03-07 14:01:00", "--saida"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const std::string& a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        const TRun run = Run(args);
        EXPECT_EQ(run.Exit, 2) << run.Err;
        EXPECT_NE(run.Err.find("Uso: ZORVigil --extrair"), std::string::npos) << run.Err;
        // All cases share this path, so none of them may leave a file there.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(ExtractCommand, ARangeWithoutRecordingEndsWithCodeOne)
{
    const std::string out = Tmp.Sub("nada.mp3");
    // Well-formed arguments, hours before the first segment at 14:00:00: the refusal comes from
    // the recordings and not from the command line, hence 1 and not 2.
    const TRun run = Run({"--extrair", "--rec", "1", "--de", "2025-03-07 10:00:00", "--ate", "2025-03-07 11:00:00",
                          "--saida", out});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_NE(run.Err.find("Não há gravação de 2025-03-07 10:00:00 a 2025-03-07 11:00:00"), std::string::npos)
        << run.Err;
    EXPECT_FALSE(std::filesystem::exists(out));
    // A recorder without a folder is said as such.
    const TRun rec3 = Run({"--extrair", "--rec", "3", "--de", "2025-03-07 10:00:00", "--ate", "2025-03-07 11:00:00",
                           "--saida", out});
    EXPECT_EQ(rec3.Exit, 1) << rec3.Err;
    // Only the presence of a message is checked, not its wording.
    EXPECT_FALSE(rec3.Err.empty());
}

} // namespace
