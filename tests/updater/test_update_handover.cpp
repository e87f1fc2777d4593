// The hand-over from the update module to the real updater: ZORUpd_LaunchUpdater starts
// the updater copy, which waits for the "main program" to end, installs and restarts it.
#include "uUpdaterTestSupport.h"
#include "uZORModuleClient.h"
#include "uZORStrings.h"

namespace {

TEST(UpdateHandover, LaunchedUpdaterInstallsAfterTheProgramEnds)
{
    TUpdaterSandbox box("handover");
    setenv("XDG_RUNTIME_DIR", box.Runtime.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    WriteText(box.InstallDir / "ZOR_Audio.so", "old audio");
    ASSERT_TRUE(BuildZip(box.Package, {{"ZORVigil", FakeMainProgram("v2"), S_IFREG | 0755},
                                       {"ZOR_Audio.so", "new audio"}}));

    TZORModuleClient<TZORUpdateExports> module;
    ASSERT_EQ(module.Load(ZOR_TEST_APPDIR), "");

    // Stands in for the running main program until the test ends it.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t mainProgram = fork();
    if (mainProgram == 0) {
        close(gate[1]);
        char c;
        (void)!read(gate[0], &c, 1);
        _exit(0);
    }
    close(gate[0]);

    const std::string updater = std::string(ZOR_TEST_APPDIR) + "/ZORUpdater";
    ASSERT_EQ(module.UpdLaunchUpdater(Utf8ToUtf16(updater).c_str(),
                                      Utf8ToUtf16(box.Package.string()).c_str(),
                                      Utf8ToUtf16(box.InstallDir.string() + "/").c_str(),
                                      u"ZORVigil", static_cast<uint32_t>(mainProgram)),
              0);
    EXPECT_TRUE(fs::exists(box.Work / "ZORUpdater"));

    EXPECT_EQ(ReadFileBytes(box.InstallDir / "ZOR_Audio.so"), "old audio"); // the program still runs

    close(gate[1]);
    waitpid(mainProgram, nullptr, 0);
    EXPECT_EQ(box.WaitForStarts(), "v2 args=0 cwd=" + box.InstallDir.string() + "\n");
    EXPECT_EQ(ReadFileBytes(box.InstallDir / "ZOR_Audio.so"), "new audio");
    EXPECT_FALSE(fs::exists(box.Package));
}

} // namespace
