// What "ZORVigil --version" and "ZORVigil --help" print; see uProgramUsage.h.
#include "uProgramUsage.h"

#include "uCommandLine.h"
#include "uUpdateFlow.h"
#include "uZORVersion.h"

// Recognises the arguments that ask only for information and builds the texts that answer them.
// InfoRequest decides from the command line alone; VersionText and UsageText return whole strings
// that open with the same caption and end in a line break, and leave the printing to the caller.
// Help is tested before the version, so "--version --help" gives the help whatever the order of
// the two.
TZORInfoRequest InfoRequest(int argc, char** argv)
{
    if (HasCommandLineFlag(argc, argv, kHelpFlag) || HasCommandLineFlag(argc, argv, kHelpShortFlag))
        return TZORInfoRequest::Help;
    if (HasCommandLineFlag(argc, argv, kVersionFlag))
        return TZORInfoRequest::Version;
    return TZORInfoRequest::None;
}

std::string VersionText()
{
    return std::string(ZOR_WINDOW_CAPTION) + "\n";
}

// The options are spelled out by hand in this text, so a flag changed in uCommandLine.h must be
// changed here too; the name of the manifest variable comes from kManifestUrlVariable and follows
// its constant.
std::string UsageText()
{
    // The caption becomes a std::string first, so that each + after it joins text; two plain
    // literals cannot be added.
    return std::string(ZOR_WINDOW_CAPTION) +
           " - gravação contínua do áudio da emissora\n"
           "\n"
           "Uso: ZORVigil [--winstart | --servico | --version | --help]\n"
           "     ZORVigil --extrair (--rec N | --pasta PASTA) --de \"AAAA-MM-DD HH:MM:SS\"\n"
           "              --ate \"AAAA-MM-DD HH:MM:SS\" --saida ARQUIVO.mp3\n"
           "\n"
           "Sem opções, abre a janela do programa. Só uma cópia roda por sessão: abrir de novo\n"
           "traz para a frente a janela que já está aberta.\n"
           "\n"
           "  --winstart   início com a sessão (o atalho de \"Iniciar com a sessão\" usa esta\n"
           "               opção): com \"Iniciar minimizado na bandeja do sistema\" marcado, o\n"
           "               programa abre direto na bandeja\n"
           "  --servico    grava sem janela, como serviço do usuário (systemctl --user); as\n"
           "               mensagens vão para a saída de erro e para o historico.txt\n"
           "  --extrair    grava em ARQUIVO.mp3 o que o gravador N (pasta de configuracao.ini)\n"
           "               ou a PASTA gravou de --de até antes de --ate, exato à amostra; as\n"
           "               falhas de gravação viram silêncio e são listadas no resumo. Só lê:\n"
           "               pode rodar com a janela ou o serviço gravando\n"
           "  --version    mostra a versão e sai\n"
           "  --help, -h   mostra esta ajuda e sai\n"
           "\n"
           "Variáveis de ambiente:\n"
           "  " +
           kManifestUrlVariable +
           "   endereço https do manifesto de atualização de um servidor\n"
           "                          próprio da emissora, no lugar do endereço embutido\n"
           "  CURL_CA_BUNDLE          arquivo PEM com as autoridades de certificado em que\n"
           "                          as atualizações confiam, no lugar das do sistema\n"
           "\n"
           "A configuração e o histórico ficam na pasta do programa (configuracao.ini,\n"
           "historico.txt); as gravações também, em Gravacoes/, salvo outra pasta configurada.\n";
}
