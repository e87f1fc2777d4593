// Default texts of the error codes.
#include "uZORErrors.h"

#include <string>

// Turns an error code into a Portuguese sentence, built as a fresh string on each call with no
// shared state, so threads can call it without a lock. A code with a case returns its fixed text
// at once; other values go on to a generic sentence that carries the number.
// TZORLastErrorHolder::Fail relies on it when it is given an empty message.
std::u16string ErrorCodeToText(int32_t Code)
{
    switch (Code) {
    // Success has a text too, so Fail(ERR_OK, u"") stores this sentence, while Clear leaves code 0
    // with an empty text.
    case ERR_OK: return u"Operação concluída com sucesso.";
    case ERR_INVALID_PARAM: return u"Parâmetro inválido.";
    case ERR_NOT_INITIALIZED: return u"Módulo não inicializado.";
    case ERR_ALREADY_INITIALIZED: return u"Módulo já inicializado.";
    case ERR_BUFFER_TOO_SMALL: return u"Buffer de texto insuficiente.";
    case ERR_OUT_OF_MEMORY: return u"Memória insuficiente.";
    case ERR_INTERNAL: return u"Erro interno inesperado.";
    case ERR_NOT_FOUND: return u"Recurso não encontrado.";
    case ERR_ACCESS_DENIED: return u"Acesso negado.";
    case ERR_IO: return u"Erro de leitura ou gravação.";
    case ERR_LIBRARY_MISSING: return u"Biblioteca obrigatória ausente.";
    case ERR_LIBRARY_LOAD_FAILED: return u"Falha ao carregar biblioteca.";
    case ERR_ABI_MISMATCH: return u"Versão de interface (ABI) incompatível.";
    case ERR_FUNCTION_MISSING: return u"Função obrigatória ausente na DLL.";
    case ERR_AUDIO_LIBRARY_MISSING: return u"Biblioteca BASS não encontrada na pasta Bibliotecas.";
    case ERR_AUDIO_INIT_FAILED: return u"Falha ao inicializar dispositivo de áudio.";
    case ERR_AUDIO_DEVICE_INVALID: return u"Dispositivo de áudio inválido ou indisponível.";
    case ERR_AUDIO_INPUT_INVALID: return u"Entrada de captura inválida.";
    case ERR_AUDIO_CAPTURE_ACTIVE: return u"A captura de áudio já está em andamento.";
    case ERR_AUDIO_CAPTURE_FAILED: return u"Não foi possível iniciar a captura de áudio.";
    case ERR_AUDIO_DEVICE_LOST: return u"Dispositivo de áudio desconectado.";
    case ERR_ENCODER_LIBRARY_MISSING: return u"Bibliotecas BASSenc/BASSenc_MP3 ausentes.";
    // The slot range is spelled out in the text, so a change to it has to be repeated here by
    // hand.
    case ERR_RECORDER_SLOT_INVALID: return u"Gravador inválido (esperado REC 1..3).";
    case ERR_RECORDER_FOLDER_INVALID: return u"Pasta de gravação inválida ou inexistente.";
    case ERR_RECORDER_FOLDER_NOT_WRITABLE: return u"Sem permissão de escrita na pasta de gravação.";
    case ERR_RECORDER_ENCODER_FAILED: return u"Falha ao iniciar codificador MP3.";
    case ERR_RECORDER_ALREADY_RUNNING: return u"Gravação já está em andamento.";
    case ERR_UPDATE_SERVER: return u"Falha de comunicação com o servidor de atualizações.";
    case ERR_UPDATE_BAD_RESPONSE: return u"Resposta inválida do servidor de atualizações.";
    case ERR_UPDATE_INTEGRITY:
        return u"Falha na verificação de integridade (SHA-256) do arquivo baixado.";
    case ERR_UPDATE_DOWNLOAD: return u"Falha ao baixar a atualização.";
    case ERR_UPDATE_LAUNCH: return u"Falha ao iniciar o instalador de atualização.";
    // Positive numbers and constants that have no case end up here as well, so the caller still
    // gets a message: -999 gives "Erro desconhecido (-999)."
    default: break;
    }
    std::u16string text = u"Erro desconhecido (";
    // std::to_string yields only digits and perhaps a leading minus, all ASCII, so a cast per
    // character is a valid conversion to UTF-16. Text with accents could not be widened this way.
    for (char c : std::to_string(Code))
        text += static_cast<char16_t>(c);
    text += u").";
    return text;
}
