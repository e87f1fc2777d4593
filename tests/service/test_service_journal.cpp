// The service's journal lines and the answers its dialogs give in place of a person.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uServiceJournal.h"

namespace {

// Checks the text a service hands to the journal and the replies it gives when nobody is there to
// answer. Two tests walk tables of inputs, one for the formatting of a line and one for the
// priority picked from its wording. The third calls the dialogs in turn and reads what they passed
// to a history callback.
TEST(ServiceJournal, EveryEventIsOneLineWithItsPriorityAndNoControlCharacters)
{
    struct TCase {
        int Priority;
        std::string Text;
        std::string Line;
    };
    // A run of line breaks becomes one " / ", so "\r\n\r\n" gives a single separator, while breaks
    // at either end vanish. The escape byte turns into a space, which is why "cor  [31m" has two.
    const TCase cases[] = {
        {6, "Gravações iniciadas.", "<6>Gravações iniciadas.\n"},
        {3, "Foram encontrados problemas:\r\n\r\nREC 1: pasta inválida", "<3>Foram encontrados problemas: / REC 1: pasta inválida\n"},
        {4, "a\nb\n", "<4>a / b\n"},
        {6, "\r\ninício", "<6>início\n"},
        {5, "cor \x1b[31m", "<5>cor  [31m\n"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(JournalLine(c.Priority, c.Text), c.Line) << c.Text;
}

TEST(ServiceJournal, HistoryLinesArePrioritisedByWhatTheyReport)
{
    struct TCase {
        std::string Line;
        int Priority;
    };
    // Wording alone decides: "Falha na validação" is an error, yet "falha na cópia" is a warning,
    // and "restabelecida" brings the same subject back to info.
    const TCase cases[] = {
        {"Gravações iniciadas.", kJournalInfo},
        {"REC 1: arquivo criado (2026-01-01_00-00-00.mp3).", kJournalInfo},
        {"Erro ao iniciar gravações: pasta inválida", kJournalError},
        {"Falha na validação inicial: x", kJournalError},
        {"Módulo obrigatório ausente ou incompatível: ZOR_Audio.so", kJournalError},
        {"REC 2: erro operacional - disco cheio", kJournalError},
        {"REC 1: ATENÇÃO, perda de áudio - x", kJournalError},
        {"Dispositivo de áudio desconectado.", kJournalWarning},
        {"Arquivos em andamento finalizados.", kJournalWarning},
        {"Baixo nível de áudio detectado (sinal abaixo do limite configurado).", kJournalWarning},
        {"Nível de áudio normalizado.", kJournalInfo},
        {"Monitoramento: não foi possível atender em 127.0.0.1:9101 (x). Nova tentativa a cada 30 s.", kJournalWarning},
        {"Monitoramento: métricas disponíveis em http://127.0.0.1:9101/metrics.", kJournalInfo},
        {"REC 1: falha na cópia para o arquivo (arquivo:x): o rclone terminou com o código 1.", kJournalWarning},
        {"REC 2: não foi possível gravar a fila do arquivo na pasta /x (Sem espaço).", kJournalWarning},
        {"REC 1: retenção de 30 dias - 3 gravação(ões) vencida(s) mantida(s) porque ainda aguardam a cópia para o "
         "arquivo (Replicar).",
         kJournalWarning},
        {"REC 1: cópia para o arquivo restabelecida (arquivo:x); 0 gravação(ões) ainda na fila.", kJournalInfo},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(JournalPriorityOfHistoryLine(c.Line), c.Priority) << c.Line;
}

TEST(ServiceJournal, DialogsGiveTheSafeAnswerAndLogAnOfferedVersion)
{
    // Declared before the dialogs because their callback holds a reference to it.
    std::vector<std::string> history;
    TZORServiceDialogs dialogs([&history](const std::string& Line) { history.push_back(Line); });
    EXPECT_EQ(dialogs.ShowAppMessage("Apagar?", TZORMsgKind::Confirmation, ZOR_MB_YESNO), ZOR_MR_NO);
    EXPECT_EQ(dialogs.ShowAppMessage("Aviso", TZORMsgKind::Warning, ZOR_MB_OK), ZOR_MR_OK);
    EXPECT_FALSE(dialogs.ConfirmCloseWhileRecording());
    // Starts non-empty so that a refused choice can be seen to leave the caller's value as it was.
    std::string chosen = "antes";
    EXPECT_FALSE(dialogs.ChooseFolder("Pasta", "/tmp", chosen));
    EXPECT_EQ(chosen, "antes");
    EXPECT_EQ(dialogs.AskUpdateAvailable("1.2.3"), TZORUpdateChoice::NotNow);
    // One entry after five calls shows that the earlier four logged nothing; stopping here on
    // failure also keeps history[0] from reading an empty vector.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_NE(history[0].find("1.2.3"), std::string::npos) << history[0];
}

} // namespace
