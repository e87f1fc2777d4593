// The loudness record through the real recording path: a 1 kHz tone from a pipe source of
// the private sound server, recorded by the controller with the real modules; when the stop
// returns, REC 1's folder holds loudness.csv with one line for the file, whose duration is the
// decoded file's and whose figures are the tone's. Without the module, recording goes on and
// the history says what is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "uControllerHarness.h"
#include "uMp3Decode.h"
#include "uPipeFeeder.h"
#include "uTestFiles.h"
#include "uZORErrors.h"
#include "uZORLoudnessCsv.h"

namespace {

constexpr char kPipe[] = "zor_pipe";
constexpr char kPipeName[] = "Mesa ZOR";
// The feeder's tone: peak 8192 on both channels, -12.04 dBFS, so -12.04 LUFS.
constexpr double kToneLufs = -12.04;

int32_t Elapsed(TControllerHarness& H, int32_t Slot)
{
    TZORRecorderSlotStatus status{};
    return H.Modules().RecGetSlotStatus(Slot, &status) == ERR_OK ? status.ElapsedSeconds : -1;
}

std::vector<std::string> Split(const std::string& Text, char By)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t next; (next = Text.find(By, at)) != std::string::npos; at = next + 1)
        out.push_back(Text.substr(at, next - at));
    out.push_back(Text.substr(at));
    return out;
}

double Comma(const std::string& Field)
{
    std::string dotted = Field;
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    return std::stod(dotted);
}

bool StartWithPipe(TControllerHarness& H, std::unique_ptr<TPipeFeeder>& Feeder, std::string& Error,
                   const std::function<void()>& BeforeInitialize = {})
{
    if (!H.Start(Error))
        return false;
    if (!H.Pulse.AddPipeSource(kPipe, kPipeName)) {
        Error = H.Pulse.LastError();
        return false;
    }
    Feeder = std::make_unique<TPipeFeeder>(H.Pulse, kPipe, 1000);
    H.WriteIni(std::string("[Audio]\r\nDispositivo=") + kPipeName + "\r\n");
    if (BeforeInitialize)
        BeforeInitialize();
    H.Initialize();
    return true;
}

} // namespace

TEST(ControllerLoudness, TheStopLeavesTheFilesLineWithTheTonesFigures)
{
    TControllerHarness h;
    std::unique_ptr<TPipeFeeder> feeder;
    std::string error;
    ASSERT_TRUE(StartWithPipe(h, feeder, error)) << error;
    ASSERT_TRUE(h.Dialogs.Boxes.empty());
    ASSERT_TRUE(h.Modules().CanUseLoudnessModule());

    h.C().StartRecording();
    ASSERT_TRUE(h.C().RecordingActive());
    ASSERT_TRUE(h.WaitFor([&] { return Elapsed(h, 0) >= 4; }, 20000));
    h.C().StopRecording(0);

    // No event needs handling first: the stop returned with the line written.
    const std::vector<std::string> files = ListMp3(h.RecFolder(1));
    ASSERT_EQ(files.size(), 1u);
    const std::string csv = ReadFileBytes(h.RecFolder(1) + "/" + ZOR_LOUDNESS_CSV_NAME);
    const std::vector<std::string> lines = Split(csv, '\n');
    ASSERT_EQ(lines.size(), 3u) << csv; // header, the line, the empty rest after the last break
    EXPECT_EQ(lines[0] + "\n", ZOR_LOUDNESS_CSV_HEADER);
    EXPECT_EQ(lines[2], "");
    const std::vector<std::string> f = Split(lines[1], ';');
    ASSERT_EQ(f.size(), 8u) << lines[1];
    EXPECT_EQ(h.RecFolder(1) + "/" + f[0], files[0]);

    // The line covers exactly the file's audio.
    std::vector<int16_t> pcm;
    ASSERT_TRUE(DecodeMp3(files[0], pcm, error)) << error;
    EXPECT_NEAR(Comma(f[2]) * 44100.0, static_cast<double>(pcm.size() / 2), 23.0) << f[2];
    EXPECT_GE(Comma(f[2]), 4.0);
    EXPECT_NE(f[2].find(','), std::string::npos);
    EXPECT_NEAR(Comma(f[3]), kToneLufs, 0.2);
    EXPECT_NEAR(Comma(f[5]), kToneLufs, 0.3);
    EXPECT_NEAR(Comma(f[6]), kToneLufs, 0.2);
    EXPECT_EQ(f[7], "0,0");
    EXPECT_TRUE(h.HistoryStarting("Registro de loudness").empty());
}

TEST(ControllerLoudness, WithoutTheModuleRecordingGoesOnAndTheHistorySaysWhy)
{
    TControllerHarness h;
    std::unique_ptr<TPipeFeeder> feeder;
    std::string error;
    const std::string line = "ZOR_Loudness.so: módulo ausente (/opt/ZORVigil/ZOR_Loudness.so).";
    ASSERT_TRUE(StartWithPipe(h, feeder, error, [&] {
        // As the loader leaves it when the file is not there.
        TZORModules& m = h.Modules();
        m.FHLoudness.Close();
        static_cast<TZORLoudnessExports&>(m) = {};
        m.FLoudnessOk = false;
        m.FLoudnessError = line;
    })) << error;
    EXPECT_TRUE(h.Dialogs.Boxes.empty());
    EXPECT_EQ(h.HistoryStarting("Registro de loudness"),
              std::vector<std::string>{"Registro de loudness indisponível: " + line});

    h.C().StartRecording();
    ASSERT_TRUE(h.C().RecordingActive());
    ASSERT_TRUE(h.WaitFor([&] { return Elapsed(h, 0) >= 1; }, 20000));
    h.C().StopRecording(0);
    EXPECT_EQ(ListMp3(h.RecFolder(1)).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(h.RecFolder(1) + "/" + ZOR_LOUDNESS_CSV_NAME));
    EXPECT_EQ(h.HistoryStarting("Registro de loudness").size(), 1u);
}
