// "ZORVigil --version" and "ZORVigil --help" as a technician or the install script runs them:
// without a display they print and end with code 0, load no module and make no lock; beside a
// recording service they answer the same and the service hears nothing of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PulseFixture.h"
#include "uProgramRun.h"
#include "uTestFiles.h"
#include "uZORVersion.h"

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::optional<std::string>> NoDisplay()
{
    return {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};
}

struct TInfoRun {
    bool Ended = false;
    int ExitCode = -1;
    std::string Stdout;
    std::string Stderr;
};

// The program with Args, its standard output kept apart from its standard error (a shell
// puts it into a file, then becomes the program).
TInfoRun RunProgram(const TProgramInstall& Install, const std::vector<std::string>& Args)
{
    const fs::path out = Install.Home() / "stdout.txt";
    std::vector<std::string> shellArgs{"-c", "f=$1; shift; exec \"$0\" \"$@\" >\"$f\"",
                                       Install.Program().string(), out.string()};
    shellArgs.insert(shellArgs.end(), Args.begin(), Args.end());
    TProgramProcess program;
    TInfoRun run;
    if (!program.Start("/bin/sh", shellArgs, Install.Environment(NoDisplay())))
        return run;
    run.Ended = program.WaitExit(10000);
    run.ExitCode = program.ExitCode();
    run.Stdout = ReadFileBytes(out);
    run.Stderr = program.Stderr();
    return run;
}

bool IsUsage(const std::string& Text)
{
    for (const char* part : {"Uso: ZORVigil", "--winstart", "--servico", "--version", "--help",
                             "ZORVIGIL_MANIFEST_URL", "CURL_CA_BUNDLE", "Variáveis de ambiente"})
        if (Text.find(part) == std::string::npos)
            return false;
    return Text.rfind(std::string(ZOR_WINDOW_CAPTION) + " - ", 0) == 0;
}

TEST(ProgramInfo, VersionAndHelpPrintWithoutADisplayAndTouchNothing)
{
    const std::string version = std::string(ZOR_WINDOW_CAPTION) + "\n";
    ASSERT_EQ(version.rfind("ZOR Ravelo ", 0), 0u) << version;
    struct TCase {
        std::vector<std::string> Args;
        bool Help;
    };
    // Either is answered wherever it stands, before "--servico" or "--winstart" would start anything;
    // with both, the usage.
    const TCase cases[] = {
        {{"--version"}, false},
        {{"--VERSION"}, false},
        {{"--servico", "--version"}, false},
        {{"--help"}, true},
        {{"-h"}, true},
        {{"--winstart", "--help"}, true},
        {{"--help", "--version"}, true},
        {{"--version", "-H"}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.back());
        TProgramInstall install(TTestConfig{});
        const TInfoRun run = RunProgram(install, c.Args);
        ASSERT_TRUE(run.Ended) << "still running without a display";
        EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
        if (c.Help)
            EXPECT_TRUE(IsUsage(run.Stdout)) << run.Stdout;
        else
            EXPECT_EQ(run.Stdout, version);
        EXPECT_EQ(run.Stderr, "");
        // No single-instance lock or window socket was made, and no history was opened.
        EXPECT_TRUE(fs::is_empty(install.RuntimeDir())) << "the runtime folder was used";
        EXPECT_FALSE(fs::exists(install.History()));
    }
}

TEST(ProgramInfo, BesideARecordingServiceTheyAnswerWithoutReachingIt)
{
    TPulseFixture pulse;
    ASSERT_TRUE(pulse.Start()) << pulse.LastError();
    TTestConfig config;
    config.Device = TPulseFixture::ToneSourceDescription;
    TProgramInstall install(config);
    TProgramProcess service;
    ASSERT_TRUE(service.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
    ASSERT_EQ(WaitUntilRecording(install), "") << service.Stderr();

    const TInfoRun version = RunProgram(install, {"--version"});
    ASSERT_TRUE(version.Ended);
    EXPECT_EQ(version.ExitCode, 0) << version.Stderr;
    EXPECT_EQ(version.Stdout, std::string(ZOR_WINDOW_CAPTION) + "\n");
    const TInfoRun help = RunProgram(install, {"--help"});
    ASSERT_TRUE(help.Ended);
    EXPECT_EQ(help.ExitCode, 0) << help.Stderr;
    EXPECT_TRUE(IsUsage(help.Stdout)) << help.Stdout;

    // A plain second start would have left its refusal in the service's history.
    for (const std::string& message : HistoryMessages(install.History()))
        EXPECT_EQ(message.find("ZORVigil"), std::string::npos) << message;
    EXPECT_TRUE(service.Running()) << service.How();
    ASSERT_EQ(EndSession(service), "");
}

} // namespace
