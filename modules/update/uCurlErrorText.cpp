// libcurl's reasons in Portuguese; see uCurlErrorText.h.
#include "uCurlErrorText.h"

#include <curl/curl.h>

namespace {

const char* PortugueseFor(int Code)
{
    switch (static_cast<CURLcode>(Code)) {
    case CURLE_COULDNT_CONNECT:
        return "sem conexão com o servidor";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "nome do servidor não encontrado";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "nome do proxy não encontrado";
    case CURLE_OPERATION_TIMEDOUT:
        return "tempo esgotado sem resposta do servidor";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "certificado do servidor não é confiável";
    case CURLE_SSL_CACERT_BADFILE:
        return "arquivo de autoridades certificadoras ilegível";
    case CURLE_SSL_CONNECT_ERROR:
        return "falha ao estabelecer a conexão segura (TLS)";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return "conexão interrompida";
    case CURLE_HTTP_RETURNED_ERROR:
        return "o servidor respondeu com um erro HTTP";
    case CURLE_TOO_MANY_REDIRECTS:
        return "redirecionamentos demais";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "protocolo não permitido";
    case CURLE_URL_MALFORMAT:
        return "endereço inválido";
    case CURLE_FILESIZE_EXCEEDED:
        return "resposta maior que o permitido";
    case CURLE_WRITE_ERROR:
        return "falha ao guardar os dados recebidos";
    case CURLE_OUT_OF_MEMORY:
        return "memória insuficiente";
    case CURLE_ABORTED_BY_CALLBACK:
        return "transferência interrompida";
    default:
        return "falha de comunicação com o servidor";
    }
}

} // namespace

std::string CurlErrorText(int Code, const std::string& CurlText)
{
    std::string line = PortugueseFor(Code);
    if (!CurlText.empty())
        line += " (" + CurlText + ")";
    return line;
}
