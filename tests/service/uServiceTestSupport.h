// What the service tests share: the settings a test starts the service with (written whole,
// the way a technician's editor replaces the file), no display at all, and the private sound
// server with the pipe source the tests unplug and silence.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "uPulseSuite.h"
#include "uProgramRun.h"

namespace fs = std::filesystem;

inline constexpr char kPipe[] = "zor_service_pipe";
inline constexpr char kPipeDescription[] = "Service pipe";

struct TServiceSettings {
    std::string Device = TPulseFixture::ToneSourceDescription;
    int Kbps = 128;
    bool Detector = false;
    fs::path Rec1; // empty: the install's Recordings()
    int RetentionDays = 30;
    bool UpdateCheck = false;
    int MetricsPort = 0;      // [Monitoramento] Porta (0: the key is not written)
    std::string ReplicateTo;  // [REC1] Replicar
    fs::path RcloneConfig;    // [Arquivo] ConfigRclone
    bool StartWithSession = false; // [Geral] IniciarComWindows
    int SplitMinutes = 1;
    int ThresholdDbfs = -40;
    int ToleranceSeconds = 2;
};

// configuracao.ini of the install, replaced whole (automatic start off: the service records
// anyway); written beside and renamed, as a technician's editor would.
inline void WriteSettings(const TProgramInstall& Install, const TServiceSettings& S)
{
    std::ostringstream s;
    s << "[Audio]\r\nDispositivo=" << S.Device << "\r\n[REC1]\r\nAtivo=1\r\nDivisaoMinutos=" << S.SplitMinutes
      << "\r\nQualidadeKbps=" << S.Kbps << "\r\nPastaDestino=" << (S.Rec1.empty() ? Install.Recordings() : S.Rec1).string()
      << "\r\nRetencaoDias=" << S.RetentionDays << "\r\nReplicar=" << S.ReplicateTo
      << "\r\n[Geral]\r\nIniciarGravacoesAoAbrir=0\r\nIniciarComWindows=" << (S.StartWithSession ? 1 : 0)
      << "\r\nIniciarMinimizadoBandeja=0\r\n"
      << "[Detector]\r\nAtivo=" << (S.Detector ? 1 : 0) << "\r\nLimiteDbfs=" << S.ThresholdDbfs
      << "\r\nToleranciaSegundos=" << S.ToleranceSeconds << "\r\n"
      << "[Atualizacao]\r\nVerificarAoIniciar=" << (S.UpdateCheck ? 1 : 0) << "\r\n";
    if (S.MetricsPort != 0)
        s << "[Monitoramento]\r\nPorta=" << S.MetricsPort << "\r\nEndereco=127.0.0.1\r\n";
    if (!S.RcloneConfig.empty())
        s << "[Arquivo]\r\nConfigRclone=" << S.RcloneConfig.string() << "\r\n";
    const fs::path ini = Install.Program().parent_path() / "configuracao.ini";
    std::ofstream(fs::path(ini.string() + ".new"), std::ios::binary) << s.str();
    fs::rename(ini.string() + ".new", ini);
}

// No display of any kind: the service must not need one.
inline std::map<std::string, std::optional<std::string>> NoDisplay()
{
    return {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};
}

class Service : public TPulseSuite<Service> {
protected:
    static void SetUpTestSuite()
    {
        TPulseSuite::SetUpTestSuite();
        if (StartError.empty() && !Pulse->AddPipeSource(kPipe, kPipeDescription))
            StartError = Pulse->LastError();
    }
};
