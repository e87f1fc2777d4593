// Journal lines and the service's dialogs; see uServiceJournal.h.
#include "uServiceJournal.h"

#include <array>
#include <unistd.h>

#include "uZORStrings.h"

std::string JournalLine(int Priority, std::string_view Text)
{
    std::string line = StrFormat("<%d>", Priority);
    bool pendingBreak = false;
    for (const char c : Text) {
        if (c == '\r' || c == '\n') {
            pendingBreak = true;
            continue;
        }
        if (pendingBreak && line.back() != '>')
            line += " / ";
        pendingBreak = false;
        const auto u = static_cast<unsigned char>(c);
        line += u < 0x20 || u == 0x7F ? ' ' : c;
    }
    line += '\n';
    return line;
}

void WriteJournal(int Priority, std::string_view Text)
{
    const std::string line = JournalLine(Priority, Text);
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

int JournalPriorityOfHistoryLine(std::string_view Line)
{
    // Prefixes of the program's history lines, most specific first.
    struct TRule {
        std::string_view Start;
        int Priority;
    };
    static constexpr std::array<TRule, 8> rules = {{
        {"Erro", kJournalError},
        {"Serviço encerrado:", kJournalError},
        {"Falha", kJournalError},
        {"Módulo obrigatório", kJournalError},
        {"Dispositivo de áudio desconectado", kJournalWarning},
        {"Baixo nível", kJournalWarning},
        {"Arquivos em andamento", kJournalWarning},
        {"Monitoramento: não foi possível", kJournalWarning},
    }};
    for (const TRule& r : rules)
        if (Line.substr(0, r.Start.size()) == r.Start)
            return r.Priority;
    // A recorder's error or loss line ("REC 2: erro operacional - ...").
    if (Line.find(": erro") != std::string_view::npos || Line.find("ATENÇÃO") != std::string_view::npos)
        return kJournalError;
    // The archive copy failing, or its queue not written: the recordings wait, nothing is lost yet.
    if (Line.find(": falha na cópia para o arquivo") != std::string_view::npos ||
        Line.find(": não foi possível gravar a fila do arquivo") != std::string_view::npos ||
        Line.find("aguardam a cópia para o arquivo") != std::string_view::npos)
        return kJournalWarning;
    return kJournalInfo;
}

int JournalPriorityOfBox(TZORMsgKind Kind)
{
    switch (Kind) {
    case TZORMsgKind::Error:
        return kJournalError;
    case TZORMsgKind::Warning:
        return kJournalWarning;
    case TZORMsgKind::Confirmation:
        return kJournalNotice;
    default:
        return kJournalInfo;
    }
}

TZORServiceDialogs::TZORServiceDialogs(std::function<void(const std::string&)> History)
    : FHistory(std::move(History))
{
}

int TZORServiceDialogs::ShowAppMessage(const std::string& Text, TZORMsgKind Kind, unsigned Buttons)
{
    const bool question = (Buttons & ZOR_MB_YESNO) == ZOR_MB_YESNO;
    WriteJournal(JournalPriorityOfBox(Kind), question ? Text + " [resposta automática do serviço: Não]" : Text);
    return question ? ZOR_MR_NO : ZOR_MR_OK;
}

bool TZORServiceDialogs::ConfirmCloseWhileRecording()
{
    return false; // "Cancelar": the service stops only by its own stop
}

bool TZORServiceDialogs::ChooseFolder(const std::string&, const std::string&, std::string&)
{
    return false;
}

TZORUpdateChoice TZORServiceDialogs::AskUpdateAvailable(const std::string& VersionText)
{
    if (FHistory)
        FHistory(StrFormat("Nova versão %s disponível; o serviço não instala atualizações. Para instalar, "
                           "pare o serviço e use a janela do programa.",
                           VersionText.c_str()));
    return TZORUpdateChoice::NotNow;
}
