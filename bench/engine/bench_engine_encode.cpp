// Encodes 10 minutes of stereo PCM at 128 and 320 kbps through the layer (push, pull in
// 16384-byte pieces, stop, as the recorder does) and with the lame command on the same PCM
// and settings; prints the CPU seconds of each and their ratio (target: at most 1.05).
// Each side runs Rounds times, alternating, and its fastest run counts (less noise from
// other load on the machine).
// Usage: bench_engine_encode [minutes] [rounds]
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "uBassDynamic.h"

// Builds one synthetic PCM buffer, feeds it to the layer from memory and to the lame command as a
// raw file in a temporary folder, and compares the CPU time of the two. The layer is charged with
// the calling thread's time, the command with its whole child process. Both libraries must be
// loaded before the first encode, and they are unloaded in reverse order. The exit code is 0 when
// both bitrates meet the target, 2 when one misses it and 1 when set-up or an encoder fails.
extern char** environ;

namespace {

// User plus system time; dividing by the double 1e6 keeps the fraction, so 1 s and 500000 us give
// 1.5.
double CpuSeconds(const rusage& U)
{
    return U.ru_utime.tv_sec + U.ru_stime.tv_sec + (U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

double ThreadCpu()
{
    rusage U;
    getrusage(RUSAGE_THREAD, &U);
    return CpuSeconds(U);
}

// Something like programme material: a few drifting tones, a beat and some noise.
std::vector<int16_t> MakePcm(size_t Frames)
{
    std::vector<int16_t> Pcm(Frames * 2);
    // The fixed seed gives every run of the same build the same noise, so figures stay comparable.
    std::mt19937 Random(1);
    std::normal_distribution<double> Noise(0.0, 600.0);
    for (size_t i = 0; i < Frames; ++i) {
        const double T = double(i) / 44100.0;
        // The 60 Hz tone is at full level for the first 50 ms of every half second and at a fifth
        // of it otherwise.
        const double Beat = std::fmod(T, 0.5) < 0.05 ? 1.0 : 0.2;
        const double L = 6000 * std::sin(2 * M_PI * (220 + 30 * std::sin(T * 0.3)) * T)
            + 3000 * Beat * std::sin(2 * M_PI * 60 * T) + 2000 * std::sin(2 * M_PI * 3520 * T) + Noise(Random);
        const double R = 6000 * std::sin(2 * M_PI * (330 + 20 * std::sin(T * 0.2)) * T)
            + 3000 * Beat * std::sin(2 * M_PI * 60 * T) + 1500 * std::sin(2 * M_PI * 5000 * T) + Noise(Random);
        // The tones peak at 11000 at most, but the noise has no bound, so the clamp keeps the cast
        // within 16 bits.
        Pcm[2 * i] = static_cast<int16_t>(std::lround(std::clamp(L, -32767.0, 32767.0)));
        Pcm[2 * i + 1] = static_cast<int16_t>(std::lround(std::clamp(R, -32767.0, 32767.0)));
    }
    return Pcm;
}

struct TOut {
    FILE* File;
    static void Write(ZorBassHandle, ZorBassHandle, const void* Buffer, uint32_t Length, uint64_t Offset, void* User)
    {
        auto* O = static_cast<TOut*>(User);
        // Each block goes to its own offset, so a later call may rewrite earlier bytes instead of
        // appending.
        fseeko(O->File, static_cast<off_t>(Offset), SEEK_SET);
        fwrite(Buffer, 1, Length, O->File);
    }
};

double EncodeWithLayer(const TBassCoreApi& C, const TBassEncApi& E, const std::vector<int16_t>& Pcm, int Kbps,
                       const std::string& OutPath)
{
    TOut Out{fopen(OutPath.c_str(), "wb")};
    // Taken before the stream exists, so encoder set-up counts here just as process start does for
    // lame.
    const double Start = ThreadCpu();
    const ZorBassHandle Stream = C.BASS_StreamCreate(44100, 2, ZOR_BASS_STREAM_DECODE, ZOR_BASS_STREAMPROC_PUSH, nullptr);
    const std::string Options = "--cbr -b " + std::to_string(Kbps);
    const ZorBassHandle Encoder = E.BASS_Encode_MP3_Start(Stream, Options.c_str(), 0, &TOut::Write, &Out);
    if (!Stream || !Encoder) {
        std::fprintf(stderr, "layer refused to start (error %d)\n", C.BASS_ErrorGetCode());
        std::exit(1);
    }
    const auto* Bytes = reinterpret_cast<const uint8_t*>(Pcm.data());
    const size_t Total = Pcm.size() * 2;
    std::vector<uint8_t> Pull(16384);
    for (size_t Pos = 0; Pos < Total; Pos += 32768) {  // the recorder's read size
        // Only the last piece can be shorter: 10 minutes are 105840000 bytes, which makes 3229
        // full pieces and one of 32128.
        const size_t N = std::min<size_t>(32768, Total - Pos);
        C.BASS_StreamPutData(Stream, Bytes + Pos, static_cast<uint32_t>(N));
        uint32_t Got;
        // Drains the stream after every push and discards the data; the failure value is not zero,
        // so without its own test the loop would not end on an error.
        while ((Got = C.BASS_ChannelGetData(Stream, Pull.data(), 16384)) != 0 && Got != ZOR_BASS_FAIL32) {
        }
    }
    // Stop comes before fclose because the callback writes through Out.File.
    E.BASS_Encode_Stop(Encoder);
    C.BASS_StreamFree(Stream);
    fclose(Out.File);
    return ThreadCpu() - Start;
}

double EncodeWithLame(const std::string& RawPath, int Kbps, const std::string& OutPath)
{
    std::vector<std::string> Argv = {"lame", "--silent", "-r", "-s", "44.1", "--bitwidth", "16", "--signed",
                                     "--little-endian", "-m", "j", "--cbr", "-b", std::to_string(Kbps),
                                     // the layer computes no ReplayGain; the command does by default
                                     "--noreplaygain", RawPath, OutPath};
    std::vector<char*> Args;
    // These pointers refer into Argv's strings, so Argv must stay unchanged until the spawn.
    for (auto& A : Argv)
        Args.push_back(A.data());
    Args.push_back(nullptr);
    pid_t Pid;
    if (posix_spawnp(&Pid, "lame", nullptr, nullptr, Args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run lame\n");
        std::exit(1);
    }
    int Status;
    rusage U;
    // Reaps this child and returns its usage alone, not a total over earlier rounds.
    wait4(Pid, &Status, 0, &U);
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
        std::fprintf(stderr, "lame failed\n");
        std::exit(1);
    }
    return CpuSeconds(U);
}

long FileSize(const std::string& Path)
{
    FILE* F = fopen(Path.c_str(), "rb");
    if (!F)
        return -1;
    fseek(F, 0, SEEK_END);
    const long N = ftell(F);
    fclose(F);
    return N;
}

}  // namespace

int main(int argc, char** argv)
{
    const double Minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    // At least one round must run, or both times would keep their 1e9 start value and the ratio
    // would be a false 1.
    const int Rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    TBassCoreApi Core;
    TBassEncApi Enc;
    std::string Error;
    const std::string Folder = std::string(ZOR_BENCH_APPDIR) + "/Bibliotecas";
    if (!LoadCore(Folder, Core, Error) || !LoadEncoders(Folder, Enc, Error)) {
        std::fprintf(stderr, "%s\n", Error.c_str());
        return 1;
    }
    char Dir[] = "/tmp/zor-bench-engine-XXXXXX";
    if (!mkdtemp(Dir))
        return 1;
    const std::string Raw = std::string(Dir) + "/in.raw";
    const auto Pcm = MakePcm(static_cast<size_t>(Minutes * 60 * 44100));
    FILE* F = fopen(Raw.c_str(), "wb");
    fwrite(Pcm.data(), 2, Pcm.size(), F);
    fclose(F);
    std::printf("%.1f min of stereo PCM at 44100 Hz, best of %d runs each\n", Minutes, Rounds);
    bool Ok = true;
    for (int Kbps : {128, 320}) {
        const std::string A = std::string(Dir) + "/layer.mp3", B = std::string(Dir) + "/lame.mp3";
        double Layer = 1e9, Lame = 1e9;
        for (int r = 0; r < Rounds; ++r) {
            Layer = std::min(Layer, EncodeWithLayer(Core, Enc, Pcm, Kbps, A));
            Lame = std::min(Lame, EncodeWithLame(Raw, Kbps, B));
        }
        // Compares the two minima, which may come from different rounds: 10.4 s against 10.0 s
        // gives 1.04 and passes.
        const double Ratio = Layer / Lame;
        std::printf("%3d kbps: layer %.2f s CPU (%ld bytes), lame %.2f s CPU (%ld bytes), ratio %.3f %s\n", Kbps, Layer,
                    FileSize(A), Lame, FileSize(B), Ratio, Ratio <= 1.05 ? "ok" : "ABOVE 1.05");
        Ok = Ok && Ratio <= 1.05;
        unlink(A.c_str());
        unlink(B.c_str());
    }
    unlink(Raw.c_str());
    // rmdir removes only an empty folder, so the files are unlinked first.
    rmdir(Dir);
    UnloadEncoders(Enc);
    UnloadCore(Core);
    return Ok ? 0 : 2;
}
