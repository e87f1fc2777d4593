// End to end: the built program from a scratch copy of the program folder, on a private
// desktop with a tray and a session bus, recording a pipe source of the private sound server
// with two recorders (REC 1 at 128 kbit/s, REC 2 at 320 kbit/s, both in 1-minute segments) and
// the low-level detector on. The test feeds a tone, lets the input go silent past the
// detector's tolerance and come back before the first boundary, unplugs the source once just
// after it and plugs it back, then ends the session. Afterwards only the files speak: the
// segment names, every segment decoded to its exact length, each recorder's segments covering
// the run without a gap but the device loss, and the history's lines in order. (Segment
// lengths for every split are the recorder tests' business; one real boundary is enough here.) Pictures of the pages are kept
// in the build tree (tests/e2e/screenshots/).
#include <QApplication>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "PulseFixture.h"
#include "uAppWindowMessages.h"
#include "uDesktopSession.h"
#include "uPipeFeeder.h"
#include "uProgramRun.h"
#include "uRecordingCheck.h"
#include "uWindowShots.h"

namespace fs = std::filesystem;

namespace {

TZORDesktopSession* Desktop = nullptr; // made in main()
TPulseFixture* Pulse = nullptr;

constexpr const char* kPipe = "zor_e2e_input";
constexpr const char* kPipeDescription = "Entrada da mesa";
const fs::path kShots = fs::path(ZOR_TEST_BINDIR) / "screenshots";

// The lines of the program itself, in the order the run produces them; the recorders' own
// lines come between them and are checked apart.
const std::string kStarted = "Software iniciado.";
const std::string kRecording = "Gravações iniciadas.";
const std::string kLost = "Dispositivo de áudio desconectado.";
const std::string kFilesClosed = "Arquivos em andamento finalizados.";
const std::string kBack = "Dispositivo de áudio restabelecido.";
const std::string kRestarted = "Gravações reiniciadas.";
const std::string kLow = "Baixo nível de áudio detectado (sinal abaixo do limite configurado).";
const std::string kNormal = "Nível de áudio normalizado.";
const std::string kStopped = "Gravações paradas.";
const std::string kSessionEnd = "Software encerrado (fim da sessão).";

struct TRecorderSetup {
    int Number;
    int Minutes;
    int Kbps;
};
const TRecorderSetup kRecorders[] = {{1, 1, 128}, {2, 1, 320}};

std::string ConfigText(const TProgramInstall& Install, bool AutoStart)
{
    std::string s = std::string("[Audio]\r\nDispositivo=") + kPipeDescription + "\r\n";
    for (const TRecorderSetup& r : kRecorders)
        s += "[REC" + std::to_string(r.Number) + "]\r\nAtivo=1\r\nDivisaoMinutos=" + std::to_string(r.Minutes) +
             "\r\nQualidadeKbps=" + std::to_string(r.Kbps) + "\r\nPastaDestino=" +
             (Install.Home() / ("REC" + std::to_string(r.Number))).string() + "\r\nRetencaoDias=7\r\n";
    s += "[REC3]\r\nAtivo=0\r\n";
    s += std::string("[Geral]\r\nIniciarGravacoesAoAbrir=") + (AutoStart ? "1" : "0") +
         "\r\nIniciarComWindows=0\r\nIniciarMinimizadoBandeja=0\r\n";
    s += "[Detector]\r\nAtivo=1\r\nLimiteDbfs=-40\r\nToleranciaSegundos=3\r\n";
    // No check against the (unreachable) update server: its line would land anywhere.
    s += "[Atualizacao]\r\nVerificarAoIniciar=0\r\n";
    return s;
}

// The scratch installation with the test's own configuracao.ini.
void WriteConfig(const TProgramInstall& Install, bool AutoStart)
{
    std::ofstream(Install.Program().parent_path() / "configuracao.ini", std::ios::binary | std::ios::trunc)
        << ConfigText(Install, AutoStart);
}

std::vector<std::string> Env(const TProgramInstall& Install)
{
    return Install.Environment({{"DBUS_SESSION_BUS_ADDRESS", Desktop->BusAddress()}});
}

bool HistoryHas(const TProgramInstall& Install, const std::string& Message, int Count = 1)
{
    return CountMessage(Install.History(), Message) >= Count;
}

int CountPrefix(const TProgramInstall& Install, const std::string& Prefix)
{
    int n = 0;
    for (const std::string& m : HistoryMessages(Install.History()))
        n += m.rfind(Prefix, 0) == 0;
    return n;
}

// "REC n: arquivo criado (name)." and "REC n: arquivo finalizado (name).".
struct TRecorderLine {
    int Recorder = 0;
    bool Created = false;
    std::string File;
};
bool ParseRecorderLine(const std::string& Message, TRecorderLine& Line)
{
    static const std::regex line(R"(REC (\d): arquivo (criado|finalizado) \((.+)\)\.)");
    std::smatch m;
    if (!std::regex_match(Message, m, line))
        return false;
    Line = {std::stoi(m[1]), m[2] == "criado", m[3]};
    return true;
}

// How a segment ended, by where the history has its finished line.
enum class TClose { Boundary, DeviceLoss, Stop, Unknown };

const char* CloseName(TClose C)
{
    switch (C) {
    case TClose::Boundary: return "boundary";
    case TClose::DeviceLoss: return "device loss";
    case TClose::Stop: return "stop";
    default: return "unknown";
    }
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Pulse->IsRunning()) << Pulse->LastError();
        ASSERT_TRUE(Pulse->HasSource(kPipe)) << Pulse->LastError();
        ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "no tray host";
    }

    static TWindowGeometry MainWindow()
    {
        TWindowGeometry g;
        PollFor([&] { return !(g = FindVisibleWindow(ZOR_WINDOW_CAPTION)).Id.empty(); });
        return g;
    }
};

TEST_F(EndToEnd, ARunWithADeviceLossAndASilenceLeavesWholeGaplessSegmentsAndItsHistory)
{
    TProgramInstall install(TTestConfig{});
    WriteConfig(install, /*AutoStart=*/true);
    TPipeFeeder feeder(*Pulse, kPipe, 440);
    const time_t launched = std::time(nullptr);

    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {}, Env(install)));
    ASSERT_EQ(WaitUntilRecording(install), "") << program.Stderr();

    // Both recorders run: the first boundary is a minute away. The steps that need no boundary
    // (the page's picture, the silence and its end) happen in that minute.
    ASSERT_TRUE(PollFor([&] {
        return CountPrefix(install, "REC 1: arquivo criado (") == 1 && CountPrefix(install, "REC 2: arquivo criado (") == 1;
    })) << HistoryText(install.History());
    const auto opened = std::chrono::steady_clock::now();
    // The main page while both recorders run (the counters have moved by then).
    std::this_thread::sleep_until(opened + std::chrono::seconds(3));
    EXPECT_EQ(GrabWindow(MainWindow(), kShots / "e2e-principal-gravando.png"), "");

    // Silence past the 3 s tolerance raises the alert; a second of tone clears it. Late in the
    // first segment, so that it ends well before the boundary.
    std::this_thread::sleep_until(opened + std::chrono::seconds(46));
    feeder.Silent(true);
    ASSERT_TRUE(PollFor([&] { return HistoryHas(install, kLow); })) << HistoryText(install.History());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    feeder.Silent(false);
    ASSERT_TRUE(PollFor([&] { return HistoryHas(install, kNormal); })) << HistoryText(install.History());
    ASSERT_EQ(CountPrefix(install, "REC 1: arquivo finalizado ("), 0) << "the silence reached the boundary";

    // Past the first boundary both recorders have closed a full segment and opened the next,
    // which gets a few seconds of audio before the source goes away (enough that the
    // information frame and the encoder's padding stay within the bit-rate check below).
    ASSERT_TRUE(PollFor(
        [&] {
            return CountPrefix(install, "REC 1: arquivo criado (") == 2 &&
                   CountPrefix(install, "REC 2: arquivo criado (") == 2;
        },
        30000))
        << HistoryText(install.History());
    std::this_thread::sleep_for(std::chrono::seconds(4));

    // The source goes away: each recorder's open file is finished.
    ASSERT_TRUE(Pulse->UnplugSource(kPipe)) << Pulse->LastError();
    const auto unplugged = std::chrono::steady_clock::now();
    ASSERT_TRUE(PollFor([&] {
        return HistoryHas(install, kFilesClosed) && CountPrefix(install, "REC 1: arquivo finalizado (") == 2 &&
               CountPrefix(install, "REC 2: arquivo finalizado (") == 2;
    })) << HistoryText(install.History());
    // Out long enough that the hole is plain in the files' times.
    std::this_thread::sleep_until(unplugged + std::chrono::seconds(5));
    ASSERT_TRUE(Pulse->PlugSource(kPipe)) << Pulse->LastError();
    ASSERT_TRUE(PollFor([&] {
        return HistoryHas(install, kRestarted) && CountPrefix(install, "REC 1: arquivo criado (") == 3 &&
               CountPrefix(install, "REC 2: arquivo criado (") == 3;
    })) << HistoryText(install.History());
    // A few seconds of audio in the last files, which the session end closes.
    std::this_thread::sleep_for(std::chrono::seconds(4));

    const time_t ended = std::time(nullptr);
    ASSERT_EQ(EndSession(program), "");

    // The history: the program's own lines exactly, in order; the recorders' lines apart.
    const std::vector<std::string> messages = HistoryMessages(install.History());
    std::vector<std::string> own;
    std::map<int, std::vector<std::pair<size_t, TRecorderLine>>> recorderLines;
    for (size_t i = 0; i < messages.size(); ++i) {
        TRecorderLine line;
        if (ParseRecorderLine(messages[i], line))
            recorderLines[line.Recorder].push_back({i, line});
        else
            own.push_back(messages[i]);
    }
    const std::vector<std::string> expectedOwn{kStarted,     kRecording, kLow,       kNormal,  kLost,
                                               kFilesClosed, kBack,      kRestarted, kStopped, kSessionEnd};
    ASSERT_EQ(own, expectedOwn) << HistoryText(install.History());
    const auto at = [&](const std::string& m) {
        return static_cast<size_t>(std::find(messages.begin(), messages.end(), m) - messages.begin());
    };

    for (const TRecorderSetup& r : kRecorders) {
        SCOPED_TRACE("REC " + std::to_string(r.Number));
        const int64_t full = int64_t(r.Minutes) * 60 * kFramesPerSecond;
        const std::vector<TSegmentFile> files = ReadSegments(install.Home() / ("REC" + std::to_string(r.Number)));

        // Each file: created once, after the start or the restart, and closed the way the
        // history tells. The files the session end closed may have no finished line: the
        // program ends before it handles their events (it does so today).
        std::map<std::string, size_t> created, finished;
        for (const auto& [index, line] : recorderLines[r.Number]) {
            EXPECT_TRUE((line.Created ? created : finished).emplace(line.File, index).second)
                << "logged twice: " << line.File;
            const bool whileRecording = index > at(kRecording) && (index < at(kLost) || index > at(kRestarted));
            EXPECT_TRUE(!line.Created || whileRecording) << line.File;
        }
        std::vector<std::string> names;
        for (const TSegmentFile& f : files)
            names.push_back(f.Name);
        std::vector<std::string> createdNames;
        for (const auto& [name, index] : created)
            createdNames.push_back(name);
        ASSERT_EQ(names, createdNames) << "the files on disk are the ones logged as created";

        std::vector<TClose> closes;
        for (const TSegmentFile& f : files) {
            SCOPED_TRACE(f.Name);
            EXPECT_TRUE(IsSegmentFileName(f.Name));
            ASSERT_GE(f.Frames, 0) << f.DecodeError;
            const auto it = finished.find(f.Name);
            TClose close = TClose::Unknown;
            if (it == finished.end() || it->second > at(kStopped))
                close = TClose::Stop;
            else if (it->second < at(kLost) || (it->second > at(kRestarted) && it->second < at(kStopped)))
                close = TClose::Boundary;
            else if (it->second > at(kFilesClosed) && it->second < at(kBack))
                close = TClose::DeviceLoss;
            closes.push_back(close);
            if (close == TClose::Boundary)
                EXPECT_EQ(f.Frames, full) << "a segment closed at its boundary holds exactly its minutes";
            else
                EXPECT_TRUE(f.Frames > 0 && f.Frames < full) << CloseName(close) << ": " << f.Frames;
            // Constant bit rate: the size follows the length (the information frame aside).
            const double bytesPerSecond = static_cast<double>(f.Bytes) / f.Seconds();
            EXPECT_NEAR(bytesPerSecond, r.Kbps * 1000.0 / 8, r.Kbps * 1000.0 / 8 * 0.02);
        }
        // A full segment before the loss, one file closed by it, one by the session end.
        const std::vector<TClose> expected{TClose::Boundary, TClose::DeviceLoss, TClose::Stop};
        ASSERT_EQ(closes.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(CloseName(closes[i]), std::string(CloseName(expected[i]))) << files[i].Name;

        // The segments cover the run: each one starts where the one before ended (names
        // hold whole seconds), except across the device loss, which leaves a hole of about
        // the time the source was away.
        constexpr double kSlack = 1.5;
        EXPECT_NEAR(static_cast<double>(files.front().Opened), static_cast<double>(launched), 5.0);
        for (size_t i = 1; i < files.size(); ++i) {
            const double hole = static_cast<double>(files[i].Opened) - files[i - 1].End();
            if (closes[i - 1] == TClose::DeviceLoss)
                EXPECT_TRUE(hole > 3 && hole < 15) << "hole at the device loss: " << hole << " s";
            else
                EXPECT_NEAR(hole, 0, kSlack) << files[i - 1].Name << " -> " << files[i].Name;
        }
        EXPECT_NEAR(files.back().End(), static_cast<double>(ended), 2 * kSlack);

        // The silence is in the first segment; the tone fills the rest of every file.
        for (size_t i = 0; i < files.size(); ++i) {
            if (i == 0)
                EXPECT_GE(files[i].LongestQuietSeconds, 3.0) << files[i].Name;
            else
                EXPECT_LT(files[i].LongestQuietSeconds, 0.5) << files[i].Name;
        }
    }

    // Both recorders heard the same run.
    const std::vector<TSegmentFile> rec1 = ReadSegments(install.Home() / "REC1");
    const std::vector<TSegmentFile> rec2 = ReadSegments(install.Home() / "REC2");
    ASSERT_FALSE(rec1.empty());
    ASSERT_FALSE(rec2.empty());
    EXPECT_NEAR(static_cast<double>(rec1.front().Opened), static_cast<double>(rec2.front().Opened), 1.5);
    EXPECT_NEAR(rec1.back().End(), rec2.back().End(), 1.5);
}

TEST_F(EndToEnd, ThePagesOfAProgramThatDoesNotStartRecording)
{
    TProgramInstall install(TTestConfig{});
    WriteConfig(install, /*AutoStart=*/false);
    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {}, Env(install)));
    const TWindowGeometry window = MainWindow();
    ASSERT_FALSE(window.Id.empty()) << program.Stderr();
    ASSERT_TRUE(PollFor([&] { return HistoryHas(install, kStarted); })) << HistoryText(install.History());
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the first paint

    // The tabs of the page control: "Principal", "Áudio", "Sistema" along the top edge, the
    // page control 6 pixels inside the window (the tab widths are those of the dark look's
    // font on this desktop).
    struct TPage {
        const char* File;
        int TabX;
    };
    const TPage pages[] = {{"e2e-principal-parado.png", 0}, {"e2e-audio.png", 112}, {"e2e-sistema.png", 177}};
    std::vector<std::string> pictures;
    for (const TPage& page : pages) {
        SCOPED_TRACE(page.File);
        if (page.TabX) {
            ASSERT_TRUE(ClickInWindow(window, page.TabX, 18));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ASSERT_EQ(GrabWindow(window, kShots / page.File), "");
        std::ifstream f(kShots / page.File, std::ios::binary);
        pictures.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(pictures[0], pictures[1]) << "the click did not open the page Áudio";
    EXPECT_NE(pictures[1], pictures[2]) << "the click did not open the page Sistema";

    ASSERT_EQ(EndSession(program), "");
    EXPECT_EQ(HistoryMessages(install.History()), (std::vector<std::string>{kStarted, kSessionEnd}))
        << HistoryText(install.History());
    EXPECT_TRUE(ReadSegments(install.Home() / "REC1").empty());
}

} // namespace

int main(int argc, char** argv)
{
    TPulseFixture pulse;
    if (pulse.Start()) // a failure is reported by each test
        pulse.AddPipeSource(kPipe, kPipeDescription);
    Pulse = &pulse;
    // Room for the whole window (767 x 549) and the tray host.
    return ZORRunDesktopTests(argc, argv, Desktop, {.RuntimePrefix = "zor-e2e", .Screen = "1024x768x24"});
}
