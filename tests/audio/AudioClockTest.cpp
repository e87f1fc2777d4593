// Recordings keep real time: pipe sources fed steadily, in 2.5 s bursts, and by a writer
// that is 3 s late every 30 s and then catches up, each recorded for over a minute (at the
// same time, each by a probe process with its own sound server). The recording must be as
// long as the time that passed, within 0.1 %, with every counted frame of the air where it
// aired: no silence where audio came, silence only for a stall, and the late audio after it
// given up for what the silence stood for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr uint64_t kRate = 44100;
constexpr const char* kSeconds = "62";

// A probe started with its standard output on a pipe.
struct TProbe {
    std::string Scenario;
    pid_t Pid = -1;
    int Out = -1;
};

TProbe StartProbe(const std::string& Scenario)
{
    TProbe p;
    p.Scenario = Scenario;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return p;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const std::string probe = std::string(ZOR_TEST_BINDIR) + "/AudioClockProbe";
    std::vector<char*> argv = {const_cast<char*>(probe.c_str()), const_cast<char*>(Scenario.c_str()),
                               const_cast<char*>(kSeconds), nullptr};
    if (posix_spawn(&p.Pid, probe.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        p.Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    p.Out = fds[0];
    return p;
}

// Reads the probe's line and its exit status; the values by key, empty on failure.
std::map<std::string, int64_t> FinishProbe(TProbe& P)
{
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(P.Out, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
    close(P.Out);
    int status = 0;
    while (P.Pid > 0 && waitpid(P.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::map<std::string, int64_t> values;
    if (P.Pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return values;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        const size_t eq = word.find('=');
        if (eq != std::string::npos)
            values[word.substr(0, eq)] = std::strtoll(word.c_str() + eq + 1, nullptr, 10);
    }
    return values;
}

TEST(AudioClock, PipeSourcesKeepRealTimeOverAMinute)
{
    std::vector<TProbe> probes;
    for (const char* scenario : {"steady", "bursts", "pauses"})
        probes.push_back(StartProbe(scenario));
    std::map<std::string, std::map<std::string, int64_t>> results;
    for (TProbe& p : probes) {
        ASSERT_GT(p.Pid, 0) << p.Scenario;
        results[p.Scenario] = FinishProbe(p);
    }

    for (const auto& [scenario, r] : results) {
        SCOPED_TRACE(scenario);
        ASSERT_FALSE(r.empty()) << "the probe failed (its standard error says why)";
        RecordProperty(scenario + "Silence", std::to_string(r.at("silence")));
        EXPECT_EQ(r.at("writerFailed"), 0);
        // Over a minute of air, all of it in, and nothing but the start from the module.
        const int64_t written = r.at("written");
        EXPECT_GE(written, static_cast<int64_t>(60 * kRate));
        EXPECT_EQ(r.at("lastAudio"), written);
        EXPECT_EQ(r.at("state"), 1);
        EXPECT_EQ(r.at("events"), 1);
        EXPECT_EQ(r.at("losses"), 0);
        // As long as the time that passed, within 0.1 %.
        EXPECT_LE(std::llabs(r.at("delivered") - written), written / 1000)
            << "delivered " << r.at("delivered") << " of " << written;
        // Every block of audio is the air in order, never with silence inside.
        EXPECT_EQ(r.at("broken"), 0);
        EXPECT_GT(r.at("readings"), 0);
    }

    // Steady and in bursts: the air exactly as it came, not a frame of silence, and the
    // meters never at the floor between bursts.
    for (const char* scenario : {"steady", "bursts"}) {
        SCOPED_TRACE(scenario);
        const auto& r = results.at(scenario);
        if (r.empty())
            continue;
        EXPECT_EQ(r.at("silence"), 0);
        EXPECT_EQ(r.at("minOffset"), 0);
        EXPECT_EQ(r.at("maxOffset"), 0);
        EXPECT_EQ(r.at("delivered"), r.at("written"));
        EXPECT_EQ(r.at("floorReadings"), 0);
    }

    // 3 s late twice: each time past the 2 s tolerance, so silence for the stall, and the
    // late audio given up for it; the rest of the air lands where it aired, but for the
    // front of each catch-up, which comes before the module can tell it is late (at most
    // one watchdog pass and a block).
    const auto& p = results.at("pauses");
    if (!p.empty()) {
        const int64_t dropped = p.at("written") - p.at("audio");
        EXPECT_GE(p.at("silence"), static_cast<int64_t>(2 * 2 * kRate));
        EXPECT_LE(p.at("silence"), static_cast<int64_t>(2 * 3 * kRate));
        EXPECT_LE(std::llabs(p.at("silence") - dropped), static_cast<int64_t>(2 * kRate * 50 / 1000));
        EXPECT_LE(p.at("misplaced"), static_cast<int64_t>(2 * kRate * 600 / 1000));
    }
}

} // namespace
