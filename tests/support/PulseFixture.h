// A private PulseAudio server for tests: started on a private socket in a private runtime
// folder, with a tone source and a null sink, and with this process's clients pointed at it
// (PULSE_SERVER, a client.conf without autospawn) so that no test can reach a real server.
// Works as root on machines without a sound card. Every wait is bounded polling.
//
// Typical use:
//   TPulseFixture Pulse;
//   ASSERT_TRUE(Pulse.Start()) << Pulse.LastError();
//   ... Pulse.UnplugSource(TPulseFixture::ToneSourceName) ... Pulse.PlugSource(...) ...
//   (the destructor stops the server and restores the environment)
//
// Not thread-safe: drive one fixture from one test thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TPulseFixture {
public:
    // Names of what Start() creates.
    static constexpr const char* ToneSourceName = "zor_tone";             // module-sine-source
    static constexpr const char* ToneSourceDescription = "Sine source at 440 Hz";  // the server's own
    static constexpr const char* NullSinkName = "zor_null";               // module-null-sink
    static constexpr const char* NullSinkDescription = "Saída";           // non-ASCII on purpose
    static constexpr const char* NullSinkMonitorDescription = "Monitor of Saída";
    static constexpr const char* NullSinkMonitorName = "zor_null.monitor"; // its monitor source
    static constexpr unsigned ToneFrequency = 440;                         // Hz
    static constexpr unsigned Rate = 44100;                                // server and tone rate

    struct TOptions {
        bool ToneSource = true;  // load the tone source
        bool NullSink = true;    // load the null sink
        bool ToneIsDefault = true;  // make the tone source the default source
    };

    TPulseFixture();
    explicit TPulseFixture(const TOptions& Options);
    ~TPulseFixture();  // Stop()
    TPulseFixture(const TPulseFixture&) = delete;
    TPulseFixture& operator=(const TPulseFixture&) = delete;

    // Starts the server and waits until it answers and its devices exist (up to ~10 s);
    // sets PULSE_SERVER, PULSE_CLIENTCONFIG and PULSE_RUNTIME_PATH for this process (and
    // its children). False with LastError() on failure.
    bool Start();
    // Stops player, pipe writers and server; removes the private folder; restores the
    // environment as it was before Start().
    void Stop();
    bool IsRunning() const;
    const std::string& LastError() const { return FLastError; }

    // "unix:<socket path>", the value PULSE_SERVER holds.
    const std::string& ServerAddress() const { return FServerAddress; }
    // The private folder (socket, config, pipes, logs).
    const std::string& Folder() const { return FFolder; }

    // Runs `pactl <Args>` against the private server; true on exit status 0. Output (stdout)
    // goes to *Output when given.
    bool Pactl(const std::vector<std::string>& Args, std::string* Output = nullptr);

    // Removes a source or sink created by this fixture (unload-module) and waits until the
    // server no longer lists it. PlugSource loads it again under the same name and waits
    // until it is listed. Works for the tone source, the null sink (its name or its monitor's)
    // and pipe sources.
    bool UnplugSource(const std::string& Name);
    bool PlugSource(const std::string& Name);
    // Stall: suspend-source 1 / 0.
    bool SuspendSource(const std::string& Name, bool Suspend);
    // True when the server lists a source of that name now.
    bool HasSource(const std::string& Name);
    // Names of the server's sources, in server order.
    std::vector<std::string> SourceNames();

    // Adds a source fed from a FIFO (module-pipe-source, s16le, 44100 Hz, stereo) and opens
    // its writer end; the test writes PCM with WritePipe. Writing nothing is a stall.
    // Unplugging closes the writer end, plugging back opens the new FIFO's.
    bool AddPipeSource(const std::string& Name, const std::string& Description = {});
    // Writes whole frames of interleaved s16le stereo into a pipe source. The server takes
    // them as fast as they come: a test paces its writes itself. May be called from a thread
    // of the test's own (a feeder) while the test thread drives the fixture. False while the
    // source is unplugged (LastError unchanged: a feeder goes on) and, with LastError, when
    // the server has not read for 2 s.
    bool WritePipe(const std::string& Name, const int16_t* Frames, size_t FrameCount);

    // Kills the server (SIGKILL, like a crash) and waits until it is gone.
    bool KillServer();
    // Stops the server's process (SIGSTOP), like a sound server starved of the CPU, or lets
    // it go on (SIGCONT). Clients keep their connections.
    bool PauseServer(bool Paused);
    // Starts it again on the same socket with the same devices (sources unplugged before
    // the kill come back too) and waits until ready.
    bool RestartServer();

    // Plays a signal into the null sink in real time, on a thread of the fixture, until
    // StopPlayback. Generator fills FrameCount stereo frames starting at frame FirstFrame.
    using TGenerator = std::function<void(int16_t* Frames, size_t FrameCount, uint64_t FirstFrame)>;
    bool StartPlayback(TGenerator Generator);
    void StopPlayback();
    // Frames handed to the server so far by the playback thread.
    uint64_t PlayedFrames() const { return FPlayedFrames.load(); }

    // Convenience generators: a sine of Frequency Hz at Amplitude (0..1) on both channels,
    // and a ramp whose left channel counts frames (frame index modulo 32768) and whose right
    // channel is its negation, for checking that no frame is lost or repeated.
    static TGenerator Sine(double Frequency, double Amplitude);
    static TGenerator FrameCounter();

private:
    struct TModule {
        std::string Kind;       // "tone", "null", "pipe"
        std::string Arguments;  // load-module arguments
        uint32_t Index = 0;     // module index on the running server
        bool Loaded = false;
    };

    bool WriteConfig();
    bool LaunchServer();
    // Starts the server, loads every device of FModuleOrder and sets the default source.
    bool LaunchWithDevices();
    bool WaitUntilReady();
    bool LoadModule(const std::string& Key);
    bool OpenPipeWriter(const std::string& Name);
    void ClosePipeWriter(const std::string& Name);
    std::string KeyOf(const std::string& SourceOrSinkName) const;
    void SetEnvironment();
    void RestoreEnvironment();
    bool Fail(const std::string& Text);

    TOptions FOptions;
    std::string FLastError;
    std::string FFolder;
    std::string FServerAddress;
    pid_t FServerPid = -1;
    std::map<std::string, TModule> FModules;  // by source/sink name
    std::mutex FPipeLock;                     // guards FPipeWriters (WritePipe runs on feeders)
    std::map<std::string, int> FPipeWriters;  // pipe source name -> writer fd
    std::vector<std::string> FModuleOrder;
    std::map<std::string, std::pair<bool, std::string>> FSavedEnv;

    std::thread FPlayer;
    std::atomic<bool> FPlayerStop{false};
    std::atomic<uint64_t> FPlayedFrames{0};
};
