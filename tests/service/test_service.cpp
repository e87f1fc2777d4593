// The built program as a service (--servico) without any display: it records at once, lives
// through a device loss and a silence, re-reads its settings on SIGHUP, ends cleanly on
// SIGTERM, refuses settings that cannot record with its own exit code, and a second start of
// either kind says why it cannot run. The user unit from the install script passes systemd's
// own check.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PulseFixture.h"
#include "uMp3Decode.h"
#include "uPipeFeeder.h"
#include "uProgramRun.h"
#include "uServiceTestSupport.h"
#include "uSmallFilesystem.h"
#include "uTestFiles.h"
#include "uUpdateTestServer.h"
#include "uZORLoudnessCsv.h"

namespace fs = std::filesystem;

namespace {

// Must match RestartPreventExitStatus in the unit: starting again cannot cure bad settings, so
// systemd has to leave the service stopped.
constexpr int kExitConfig = 78;
constexpr int kExitOtherInstance = 75;
const std::string kStopped = "Software encerrado (serviço parado).";

bool HistoryHas(const TProgramInstall& Install, const std::string& Message)
{
    return CountMessage(Install.History(), Message) > 0;
}

int CountPrefix(const TProgramInstall& Install, const std::string& Prefix)
{
    int n = 0;
    // rfind from position 0 can match only at the start of the message, and the comparison adds 1
    // or 0.
    for (const std::string& m : HistoryMessages(Install.History()))
        n += m.rfind(Prefix, 0) == 0;
    return n;
}

bool HistoryContains(const TProgramInstall& Install, const std::string& Part)
{
    for (const std::string& m : HistoryMessages(Install.History()))
        if (m.find(Part) != std::string::npos)
            return true;
    return false;
}

// The bit rate (kbit/s) of the second frame of an MPEG-1 Layer III file (the first is the
// encoder's information frame); 0 when the file does not start with two such frames.
int SecondFrameKbps(const fs::path& File)
{
    // Indexed by the top four bits of a header's third byte: 9 gives 128, 14 gives 320. The zeros
    // at both ends stand for no usable rate and make the header fail.
    static constexpr std::array<int, 16> kRates = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    const std::string b = ReadFileBytes(File);
    const auto header = [&b](size_t At, int& Kbps, size_t& Length) {
        // Checked before any byte is read; it also catches a first frame whose length points past
        // the end of the file.
        if (At + 4 > b.size())
            return false;
        // Plain char may be signed, and 0xFF would then read as -1 and fail the comparison below.
        const auto u = [&b, At](size_t i) { return static_cast<unsigned char>(b[At + i]); };
        // The mask drops the lowest bit, which says only whether a checksum follows, so 0xFA and
        // 0xFB both pass.
        if (u(0) != 0xFF || (u(1) & 0xFE) != 0xFA || ((u(2) >> 2) & 3) != 0) // MPEG-1 L3, 44100 Hz
            return false;
        Kbps = kRates[u(2) >> 4];
        // Whole bytes of a frame, plus one when the padding bit is set: 144000 * 128 / 44100 is
        // 417 after integer division, and at 320 kbit/s it is 1044.
        Length = static_cast<size_t>(144000 * Kbps / 44100 + ((u(2) >> 1) & 1));
        return Kbps != 0;
    };
    int kbps = 0;
    size_t length = 0;
    // The first call finds the length of the first frame, which is where the second begins. At is
    // passed by value, so the second call can take length as its start and also overwrite it; kbps
    // is then left with the second frame's rate.
    if (!header(0, kbps, length) || !header(length, kbps, length))
        return 0;
    return kbps;
}


TEST_F(Service, RecordsAtOnceSurvivesADeviceLossAndASilenceAndEndsCleanlyOnSigterm)
{
    TProgramInstall install(TTestConfig{});
    TServiceSettings settings;
    settings.Device = kPipeDescription;
    settings.Detector = true;
    WriteSettings(install, settings);
    TPipeFeeder feeder(*Pulse, kPipe, 440);

    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
    ASSERT_EQ(WaitUntilRecording(install), "") << program.Stderr();
    EXPECT_NE(program.Stderr().find("<6>Gravações iniciadas.\n"), std::string::npos) << program.Stderr();

    ASSERT_TRUE(Pulse->UnplugSource(kPipe)) << Pulse->LastError();
    ASSERT_TRUE(PollFor([&] { return HistoryHas(install, "Arquivos em andamento finalizados."); }))
        << HistoryText(install.History());
    ASSERT_TRUE(Pulse->PlugSource(kPipe)) << Pulse->LastError();
    ASSERT_TRUE(PollFor([&] { return HistoryHas(install, "Gravações reiniciadas."); }))
        << HistoryText(install.History());
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // Silence past the 2 s tolerance raises the alert; the tone again clears it.
    feeder.Silent(true);
    ASSERT_TRUE(PollFor([&] {
        return HistoryHas(install, "Baixo nível de áudio detectado (sinal abaixo do limite configurado).");
    })) << HistoryText(install.History());
    feeder.Silent(false);
    ASSERT_TRUE(PollFor([&] { return HistoryHas(install, "Nível de áudio normalizado."); }))
        << HistoryText(install.History());
    std::this_thread::sleep_for(std::chrono::seconds(2));

    ASSERT_EQ(EndSession(program), "");
    // Every file the stop closed is logged before the program's last line.
    EXPECT_EQ(LastMessages(install.History(), 1), std::vector<std::string>{kStopped}) << HistoryText(install.History());
    EXPECT_EQ(CountMessage(install.History(), "Gravações paradas."), 1) << HistoryText(install.History());
    EXPECT_EQ(CountPrefix(install, "REC 1: arquivo criado ("), CountPrefix(install, "REC 1: arquivo finalizado ("));
    EXPECT_GE(CountPrefix(install, "REC 1: arquivo criado ("), 2) << HistoryText(install.History());
    EXPECT_EQ(CheckSegmentsWhole(install.Recordings(), ZOR_PCM_SAMPLE_RATE) /* a second at least */, "");
    // The service keeps the loudness record too: a line for every recording, the silence in it.
    std::set<std::string> recorded, measured;
    for (const std::string& path : ListMp3(install.Recordings().string()))
        recorded.insert(path.substr(path.rfind('/') + 1));
    std::istringstream csv(ReadFileBytes(install.Recordings() / ZOR_LOUDNESS_CSV_NAME));
    std::string row;
    std::getline(csv, row);
    EXPECT_EQ(row + "\n", ZOR_LOUDNESS_CSV_HEADER);
    double silent = 0;
    while (std::getline(csv, row)) {
        measured.insert(row.substr(0, row.find(';')));
        std::string last = row.substr(row.rfind(';') + 1);
        std::replace(last.begin(), last.end(), ',', '.');
        silent += std::atof(last.c_str());
    }
    EXPECT_EQ(measured, recorded);
    // The alert came after more than 2 s of silence; the record counts whole 100 ms windows,
    // and the two at the silence's ends hold some tone.
    EXPECT_GE(silent, 1.7);

    const std::string err = program.Stderr();
    EXPECT_NE(err.find("<4>Dispositivo de áudio desconectado.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("<4>Baixo nível de áudio detectado"), std::string::npos) << err;
    EXPECT_NE(err.find("<6>" + kStopped + "\n"), std::string::npos) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << "colour codes in " << err;
    // A widget made without QApplication would have ended the process; Qt warns first.
    EXPECT_EQ(err.find("QWidget"), std::string::npos) << err;
    EXPECT_EQ(err.find("QApplication"), std::string::npos) << err;
}

TEST_F(Service, SettingsThatCannotRecordEndWithTheirOwnCodeAndSayWhy)
{
    struct TCase {
        const char* Name;
        bool FolderBelowAFile;
        int RetentionDays;
        const char* Reason; // part of the logged reason
    };
    const TCase cases[] = {
        {"REC 1 folder below a regular file", true, 30, "REC 1"},
        {"REC 1 without a retention", false, 0, "REC 1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TProgramInstall install(TTestConfig{});
        TServiceSettings settings;
        if (c.FolderBelowAFile) {
            // A folder cannot be made below a regular file, not even by root, so this case fails
            // whatever the user's rights.
            std::ofstream(install.Home() / "arquivo") << "x";
            settings.Rec1 = install.Home() / "arquivo" / "REC1";
        }
        settings.RetentionDays = c.RetentionDays;
        WriteSettings(install, settings);

        TProgramProcess program;
        ASSERT_TRUE(program.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
        ASSERT_TRUE(program.WaitExit(20000)) << program.Stderr();
        EXPECT_EQ(program.ExitCode(), kExitConfig) << program.How() << "\n" << program.Stderr();
        const std::string err = program.Stderr();
        EXPECT_NE(err.find("<3>Falha na validação inicial: " + std::string(c.Reason)), std::string::npos) << err;
        EXPECT_NE(err.find("<3>Serviço encerrado: a configuração não permite gravar (código 78)."),
                  std::string::npos)
            << err;
        EXPECT_TRUE(HistoryContains(install, "a configuração não permite gravar (código 78)"))
            << HistoryText(install.History());
        EXPECT_EQ(CountMessage(install.History(), "Gravações iniciadas."), 0);
    }
}

// The sound server starts after the service (at boot the user's server may come later, and it
// may be restarted): the service says once that it waits, keeps running, and records as soon
// as the server and its device are there, instead of ending to be started again.
TEST_F(Service, ASoundServerStartedLaterIsWaitedForAndThenRecordedFrom)
{
    TProgramInstall install(TTestConfig{});
    WriteSettings(install, TServiceSettings{});
    ASSERT_TRUE(Pulse->KillServer()) << Pulse->LastError();
    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
    const std::string waiting = std::string("Aguardando o servidor de som e o dispositivo de áudio \"") +
                                TPulseFixture::ToneSourceDescription + "\" para iniciar as gravações.";
    const bool waited = PollFor([&] { return HistoryHas(install, waiting); });
    const bool restarted = Pulse->RestartServer();
    ASSERT_TRUE(waited) << HistoryText(install.History()) << program.Stderr();
    ASSERT_TRUE(restarted) << Pulse->LastError();
    ASSERT_TRUE(program.Running()) << program.How() << "\n" << program.Stderr();
    ASSERT_EQ(WaitUntilRecording(install), "") << HistoryText(install.History()) << program.Stderr();
    EXPECT_EQ(CountMessage(install.History(), waiting), 1);
    EXPECT_EQ(CountPrefix(install, "Falha na validação inicial"), 0) << HistoryText(install.History());
    EXPECT_EQ(CountPrefix(install, "Serviço encerrado"), 0) << HistoryText(install.History());
    ASSERT_EQ(EndSession(program), "");
}

TEST_F(Service, ValuesTheModulesRefuseNeverStopRecordingAndSettingsThatCannotRecordEndWith78)
{
    {
        TProgramInstall install(TTestConfig{});
        TServiceSettings settings;
        settings.SplitMinutes = 61;
        settings.ThresholdDbfs = 5;
        settings.ToleranceSeconds = 0;
        WriteSettings(install, settings);
        TProgramProcess program;
        ASSERT_TRUE(program.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
        ASSERT_EQ(WaitUntilRecording(install), "") << program.Stderr() << HistoryText(install.History());
        EXPECT_TRUE(HistoryContains(install, "REC 1: tempo de divisão inválido (61 min)"))
            << HistoryText(install.History());
        EXPECT_TRUE(
            HistoryContains(install, "Os valores fora do intervalo foram substituídos pelos padrões."));
        EXPECT_EQ(CountPrefix(install, "Falha ao aplicar configuração inicial"), 0)
            << HistoryText(install.History());
        ASSERT_EQ(EndSession(program), "");
    }
    {
        TProgramInstall install(TTestConfig{});
        TServiceSettings settings;
        settings.StartWithSession = true;
        WriteSettings(install, settings);
        fs::create_directories(install.ConfigHome());
        std::ofstream(install.ConfigHome() / "autostart") << "um arquivo no lugar da pasta";
        TProgramProcess program;
        ASSERT_TRUE(program.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
        ASSERT_TRUE(program.WaitExit(20000)) << program.Stderr();
        EXPECT_EQ(program.ExitCode(), kExitConfig) << program.How() << "\n" << program.Stderr();
        EXPECT_TRUE(HistoryContains(install, "a configuração não permite gravar (código 78)"))
            << HistoryText(install.History());
    }
}

// REC 1 full (a small file system mostly taken by another file): the failure is logged once
// and the service keeps running; once the other file is gone the recorder records again by
// itself within its 30 s retry (the one check of that period in real time), and says so.
TEST_F(Service, AFullDiskIsSaidOnceAndRecordingResumesByItselfOnceThereIsRoom)
{
    TProgramInstall install(TTestConfig{});
    const fs::path small = install.Home() / "pequeno";
    fs::create_directories(small);
    TSmallFilesystem disk(small.string(), 2 * 1024 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small filesystem to fill (needs root): " << disk.Error();
    fs::create_directories(small / "REC1");
    const fs::path taken = small / "ocupado.bin";
    std::ofstream(taken, std::ios::binary) << std::string(2 * 1024 * 1024 - 100 * 1024, 'x'); // some 6 s left
    TServiceSettings settings;
    settings.Rec1 = small / "REC1";
    WriteSettings(install, settings);
    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
    const std::string failed = "REC 1: erro operacional - Falha ao gravar arquivo MP3";
    ASSERT_TRUE(PollFor([&] { return HistoryContains(install, failed); }, 30000))
        << HistoryText(install.History()) << program.Stderr();
    EXPECT_TRUE(program.Running()) << program.How();

    fs::remove(taken);
    const auto freed = std::chrono::steady_clock::now();
    ASSERT_TRUE(PollFor([&] { return CountPrefix(install, "REC 1: gravação retomada (") == 1; }, 45000))
        << HistoryText(install.History());
    EXPECT_LT(std::chrono::steady_clock::now() - freed, std::chrono::seconds(35));
    EXPECT_EQ(CountPrefix(install, "REC 1: erro operacional"), 1) << HistoryText(install.History());
    // Some seconds of audio in the new file before the end.
    ASSERT_TRUE(PollFor([&] {
        const std::vector<std::string> files = ListMp3((small / "REC1").string());
        return files.size() >= 2 && fs::file_size(files.back()) > 48000;
    })) << HistoryText(install.History());
    ASSERT_EQ(EndSession(program), "");
    EXPECT_EQ(CheckSegmentsWhole(small / "REC1", 3 * 44100), "");
}

// REC 1 on a disk that lasts minutes at 128 kbit/s: the service, with no window, says so at
// its first look at the disk, in the history and on its journal, once.
TEST_F(Service, ADiskThatFillsWithinTheHourIsSaidEarlyInServiceModeToo)
{
    TProgramInstall install(TTestConfig{});
    const fs::path small = install.Home() / "pequeno";
    fs::create_directories(small);
    TSmallFilesystem disk(small.string(), 16 * 1024 * 1024); // about 17 min of 128 kbit/s
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small filesystem (needs root): " << disk.Error();
    fs::create_directories(small / "REC1");
    TServiceSettings settings;
    settings.Rec1 = small / "REC1";
    WriteSettings(install, settings);
    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
    const std::string warning = "REC 1: ATENÇÃO, o disco da pasta de gravação enche em cerca de 1";
    ASSERT_TRUE(PollFor([&] { return CountPrefix(install, warning) == 1; }, 20000))
        << HistoryText(install.History()) << program.Stderr();
    // The journal's copy follows the history's.
    EXPECT_TRUE(PollFor([&] { return program.Stderr().find("<3>" + warning) != std::string::npos; }))
        << program.Stderr();
    // Looked at again and again (every 30 s) while it lasts: said once.
    ASSERT_TRUE(PollFor([&] { return CountPrefix(install, "REC 1: arquivo criado") >= 1; }));
    EXPECT_EQ(CountPrefix(install, "REC 1: ATENÇÃO"), 1);
    ASSERT_EQ(EndSession(program), "");
}

// The history file cannot be written for a while (a folder took its name): the lines of that
// time are said to be waiting, once, on standard error, and are in the file, in order, once
// it can be written again.
TEST_F(Service, HistoryLinesThatCannotBeWrittenWaitAndAreWrittenLater)
{
    TProgramInstall install(TTestConfig{});
    WriteSettings(install, TServiceSettings{});
    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
    ASSERT_EQ(WaitUntilRecording(install), "") << program.Stderr();
    fs::rename(install.History(), install.History().string() + ".antigo");
    fs::create_directory(install.History());
    const auto count = [&](const std::string& Text) {
        const std::string err = program.Stderr();
        int n = 0;
        for (size_t at = err.find(Text); at != std::string::npos; at = err.find(Text, at + 1))
            ++n;
        return n;
    };
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(program.Signal(SIGHUP));
        ASSERT_TRUE(PollFor([&] { return count("<6>Configuração recarregada.\n") == i; }))
            << program.Stderr();
    }
    EXPECT_EQ(count("<4>Não foi possível gravar o histórico ("), 1) << program.Stderr();
    fs::remove(install.History());
    ASSERT_TRUE(program.Signal(SIGHUP));
    ASSERT_TRUE(PollFor([&] { return CountMessage(install.History(), "Configuração recarregada.") == 3; }))
        << HistoryText(install.History()) << program.Stderr();
    // The notice follows the line's own write and flush to the file.
    EXPECT_TRUE(PollFor([&] { return count("<4>O histórico voltou a ser gravado") == 1; })) << program.Stderr();
    ASSERT_EQ(EndSession(program), "");
    EXPECT_EQ(count("<4>O histórico voltou a ser gravado"), 1) << program.Stderr();
}

// A relative folder is inside the program folder, whatever the working directory the
// service is started in.
TEST_F(Service, ARelativeFolderIsInsideTheProgramFolder)
{
    TProgramInstall install(TTestConfig{});
    TServiceSettings settings;
    settings.Rec1 = "Gravacoes/Estudio";
    WriteSettings(install, settings);
    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
    const fs::path folder = install.Program().parent_path() / "Gravacoes" / "Estudio";
    ASSERT_TRUE(PollFor([&] { return ListMp3(folder.string()).size() == 1; }))
        << HistoryText(install.History());
    ASSERT_EQ(EndSession(program), "");
    EXPECT_FALSE(fs::exists(fs::current_path() / "Gravacoes" / "Estudio"));
}

TEST_F(Service, SighupAppliesANewBitRateToTheNextSegmentAndADetectorChangeWithoutARestart)
{
    TProgramInstall install(TTestConfig{});
    TServiceSettings settings;
    WriteSettings(install, settings);
    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
    ASSERT_EQ(WaitUntilRecording(install), "") << program.Stderr();

    settings.Kbps = 320;
    WriteSettings(install, settings);
    ASSERT_TRUE(program.Signal(SIGHUP));
    // Waits for the message and for the new file, so the order in which they appear does not
    // matter. The rate change closes the 128 kbit/s segment and opens a second one.
    ASSERT_TRUE(PollFor([&] {
        return HistoryHas(install, "Configuração recarregada (gravações reiniciadas).") &&
               CountPrefix(install, "REC 1: arquivo criado (") == 2;
    })) << HistoryText(install.History());
    // 320 kbit/s is 40000 bytes a second, so 80000 bytes is about 2 s of sound, enough frames on
    // disk to read the rate from. The listing is taken to be in time order, with the new segment
    // second.
    ASSERT_TRUE(PollFor([&] {
        const std::vector<std::string> files = ListMp3(install.Recordings().string());
        return files.size() == 2 && fs::file_size(files[1]) > 80000;
    })) << HistoryText(install.History());

    // Only the detector: applied to the running recorders, no new segment.
    settings.Detector = true;
    WriteSettings(install, settings);
    ASSERT_TRUE(program.Signal(SIGHUP));
    // The first reload's message goes on to name a restart, so that earlier line cannot satisfy
    // this wait.
    ASSERT_TRUE(PollFor([&] { return HistoryHas(install, "Configuração recarregada."); }))
        << HistoryText(install.History());

    ASSERT_EQ(EndSession(program), "");
    // Still two: the detector change did not open a third segment.
    EXPECT_EQ(CountPrefix(install, "REC 1: arquivo criado ("), 2) << HistoryText(install.History());
    const std::vector<std::string> files = ListMp3(install.Recordings().string());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(SecondFrameKbps(files[0]), 128);
    EXPECT_EQ(SecondFrameKbps(files[1]), 320);
    EXPECT_EQ(LastMessages(install.History(), 1), std::vector<std::string>{kStopped});
}

TEST_F(Service, ASecondStartOfEitherKindSaysWhoRunsAndEnds)
{
    struct TCase {
        const char* Name;
        bool FirstIsService;
        std::vector<std::string> SecondArgs;
        const char* Says;
    };
    // The running copy holds the history file, so it writes the refused start's line there
    // (the second start's own line is on its standard error).
    const TCase cases[] = {
        {"service, then a second service", true, {"--servico"}, "O serviço ZORVigil já está em execução"},
        {"service, then the window", true, {}, "O ZORVigil está gravando como serviço (sem janela); a janela não pode"},
        {"window, then the service", false, {"--servico"}, "O ZORVigil já está aberto em uma janela nesta sessão"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TProgramInstall install(TTestConfig{});
        WriteSettings(install, TServiceSettings{});
        TProgramProcess first;
        if (c.FirstIsService) {
            ASSERT_TRUE(first.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
            ASSERT_EQ(WaitUntilRecording(install), "") << first.Stderr();
        } else {
            ASSERT_TRUE(first.Start(install.Program(), {},
                                    install.Environment({{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", std::nullopt}})));
            ASSERT_TRUE(PollFor([&] { return HistoryHas(install, "Software iniciado."); })) << first.Stderr();
        }

        TProgramProcess second;
        ASSERT_TRUE(second.Start(install.Program(), c.SecondArgs, install.Environment(NoDisplay())));
        ASSERT_TRUE(second.WaitExit(20000)) << second.Stderr();
        EXPECT_EQ(second.ExitCode(), kExitOtherInstance) << second.How() << "\n" << second.Stderr();
        EXPECT_NE(second.Stderr().find(std::string("<3>") + c.Says), std::string::npos) << second.Stderr();
        EXPECT_TRUE(PollFor([&] { return HistoryContains(install, c.Says); }, 5000))
            << HistoryText(install.History());
        EXPECT_EQ(CountPrefix(install, c.Says), 1) << HistoryText(install.History());
        EXPECT_TRUE(first.Running()) << first.How();
        EXPECT_EQ(CountPrefix(install, "Software encerrado"), 0) << HistoryText(install.History());
        ASSERT_EQ(EndSession(first), "");
    }
}

// Several services started at the same moment: one records, and every other one's refusal is
// in the history once, written by itself while the file was free or by the copy that runs.
TEST_F(Service, EveryLoserOfAStartRaceHasItsRefusalInTheHistory)
{
    TProgramInstall install(TTestConfig{});
    WriteSettings(install, TServiceSettings{});
    constexpr int kCopies = 8;
    std::vector<std::unique_ptr<TProgramProcess>> copies;
    for (int i = 0; i < kCopies; ++i) {
        copies.push_back(std::make_unique<TProgramProcess>());
        ASSERT_TRUE(copies.back()->Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
    }
    const auto running = [&] {
        std::vector<TProgramProcess*> left;
        for (auto& copy : copies)
            if (copy->Running())
                left.push_back(copy.get());
        return left;
    };
    ASSERT_TRUE(PollFor([&] { return running().size() == 1; })) << running().size() << " copies run";
    TProgramProcess* winner = running().front();
    for (auto& copy : copies) {
        if (copy.get() != winner) {
            EXPECT_EQ(copy->ExitCode(), kExitOtherInstance) << copy->How() << "\n" << copy->Stderr();
        }
    }
    const std::string refused = "O serviço ZORVigil já está em execução nesta sessão";
    EXPECT_TRUE(PollFor([&] { return CountPrefix(install, refused) == kCopies - 1; }, 10000))
        << HistoryText(install.History());
    ASSERT_EQ(EndSession(*winner), "");
    EXPECT_EQ(CountPrefix(install, refused), kCopies - 1) << HistoryText(install.History());
}

// A newer version on the update server is only logged: nothing is downloaded or installed.
TEST_F(Service, ANewerVersionIsLoggedAndNeverFetched)
{
    TProgramInstall install(TTestConfig{});
    const fs::path root = install.Home() / "servidor";
    fs::create_directories(root / "files");
    fs::create_directories(root / "certs");
    ASSERT_TRUE(MakeTestCertificates(root / "certs")) << "openssl could not make the test certificates";
    TTestServer server(root / "files", (root / "certs/server.pem").string(), (root / "certs/server.key").string());
    ASSERT_GT(server.Port(), 0) << "the test server did not start";
    // No package.zip is created and the checksum is made up, so an attempt to install could not
    // succeed. The stream closes at the end of the statement, before the program asks for the
    // file.
    std::ofstream(root / "files/version.json")
        << R"({"version": "9.9.9", "download_url": ")" << server.Url("https", "/files/package.zip")
        << R"(", "sha256": ")" << std::string(64, 'a') << R"("})";
    TServiceSettings settings;
    settings.UpdateCheck = true;
    WriteSettings(install, settings);

    std::map<std::string, std::optional<std::string>> env = NoDisplay();
    // Points the check at the test server; CURL_CA_BUNDLE names the certificate authority made
    // above, so that the server's own certificate can be verified.
    env["ZORVIGIL_MANIFEST_URL"] = server.Url("https", "/files/version.json");
    env["CURL_CA_BUNDLE"] = (root / "certs/ca.pem").string();
    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {"--servico"}, install.Environment(env)));
    ASSERT_TRUE(PollFor([&] { return HistoryContains(install, "Nova versão 9.9.9 disponível"); }))
        << HistoryText(install.History()) << program.Stderr();
    ASSERT_EQ(EndSession(program), "");
    // Checked after the program has ended, when it can log nothing more.
    EXPECT_FALSE(HistoryContains(install, "download")) << HistoryText(install.History());
    EXPECT_EQ(CountPrefix(install, "Erro"), 0) << HistoryText(install.History());
    EXPECT_NE(program.Stderr().find("<6>Nova versão 9.9.9 disponível"), std::string::npos) << program.Stderr();
}

// On a screen the refused window says it in a box as well, which waits for the user.
TEST_F(Service, AWindowRefusedOnAScreenShowsWhyInABox)
{
    TProgramInstall install(TTestConfig{});
    WriteSettings(install, TServiceSettings{});
    TProgramProcess service;
    ASSERT_TRUE(service.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
    ASSERT_EQ(WaitUntilRecording(install), "") << service.Stderr();

    TProgramProcess window;
    // The offscreen platform counts as a screen here, so a box is shown, unlike for the second
    // window in ASecondStartOfEitherKindSaysWhoRunsAndEnds, which gets no platform at all.
    ASSERT_TRUE(window.Start(install.Program(), {},
                             install.Environment({{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", std::nullopt}})));
    ASSERT_TRUE(PollFor([&] { return HistoryContains(install, "a janela não pode ser aberta"); }))
        << HistoryText(install.History()) << window.Stderr();
    // Bounded: the box is open when the program is still there a second later.
    EXPECT_FALSE(window.WaitExit(1000)) << "no box: " << window.How() << "\n" << window.Stderr();
    // The box waits for a user who is not there, so the process is killed, and its end is awaited
    // before the service is stopped.
    ASSERT_TRUE(window.Signal(SIGKILL));
    ASSERT_TRUE(window.WaitExit(10000));
    ASSERT_EQ(EndSession(service), "");
}

// install-user.sh --servico in a home of its own: the unit names the installed program, and
// systemd itself accepts it; --remove takes it away again.
TEST(ServiceUnit, TheInstalledUnitPassesSystemdsCheckAndIsRemovedAgain)
{
    // An array and not a pointer to a literal, as mkdtemp writes the final name into it.
    char tmpl[] = "/tmp/zor-service-unit-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path home = tmpl;
    // HOME is moved into the temporary folder, so the unit lands there and not among the user's
    // own units.
    const std::string env = "env HOME='" + home.string() + "' XDG_CONFIG_HOME= XDG_DATA_HOME= ";
    const std::string script = std::string("bash '") + ZOR_TEST_REPO + "/scripts/install-user.sh'";
    const std::string prefix = " --prefix '" + (home / "programa").string() + "'";
    ASSERT_EQ(std::system((env + script + " --from '" + ZOR_TEST_APPDIR + "'" + prefix + " --servico >/dev/null").c_str()), 0);

    const fs::path unit = home / ".config/systemd/user/ZORVigil.service";
    const std::string text = ReadFileBytes(unit);
    const fs::path program = home / "programa/ZORVigil/ZORVigil";
    // The newlines on both sides ask for a whole line: RestartSec=100 would not pass for
    // RestartSec=10.
    for (const std::string& line : {"ExecStart=\"" + program.string() + "\" --servico", std::string("Restart=on-failure"),
                                    std::string("RestartSec=10"), std::string("RestartPreventExitStatus=78")})
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << text;

    // Skipping leaves the test at once, so the folder is removed first; the --remove step below is
    // then not tried either.
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
        fs::remove_all(home);
        GTEST_SKIP() << "systemd-analyze is not installed here: the unit's contents were checked, systemd's own "
                        "verification was not run";
    }
    const std::string verify = "systemd-analyze verify '" + unit.string() + "' 2>&1";
    EXPECT_EQ(std::system(verify.c_str()), 0) << "systemd-analyze verify refused " << unit;

    // Takes the same environment and prefix as the installation, so that the script looks in the
    // same place.
    ASSERT_EQ(std::system((env + script + prefix + " --remove >/dev/null").c_str()), 0);
    EXPECT_FALSE(fs::exists(unit));
    fs::remove_all(home);
}

} // namespace
