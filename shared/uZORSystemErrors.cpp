// System error texts; see uZORSystemErrors.h.
#include "uZORSystemErrors.h"

#include <cerrno>
#include <cstring>

#include "uZORStrings.h"

const char* ZORSystemErrorDescription(int Errno)
{
    switch (Errno) {
    case ENOSPC:
        return "sem espaço livre no disco";
    case EDQUOT:
        return "cota de disco esgotada";
    case EACCES:
        return "permissão negada";
    case EPERM:
        return "operação não permitida";
    case ENOENT:
        return "arquivo ou pasta inexistente";
    case ENOTDIR:
        return "um componente do caminho não é uma pasta";
    case EISDIR:
        return "é uma pasta";
    case EEXIST:
        return "o arquivo já existe";
    case EROFS:
        return "sistema de arquivos somente para leitura";
    case EIO:
        return "erro de entrada/saída no dispositivo";
    case ENODEV:
        return "dispositivo inexistente";
    case ENXIO:
        return "dispositivo ou endereço inexistente";
    case EBUSY:
        return "dispositivo ou recurso ocupado";
    case ENOMEM:
        return "memória insuficiente";
    case EMFILE:
    case ENFILE:
        return "arquivos abertos demais";
    case ENAMETOOLONG:
        return "nome de arquivo longo demais";
    case ELOOP:
        return "links simbólicos demais no caminho";
    case EAGAIN:
        return "recurso temporariamente indisponível";
    case EINVAL:
        return "argumento inválido";
    case EFBIG:
        return "arquivo grande demais";
    case ENOEXEC:
        return "formato de executável inválido";
    default:
        return "";
    }
}

std::string ZORSystemErrorText(int Errno)
{
    const char* description = ZORSystemErrorDescription(Errno);
    if (*description)
        return StrFormat("erro %d: %s", Errno, description);
    char buffer[256];
    // The GNU strerror_r: returns the text, in buffer or a static string of its own.
    const char* system = Errno > 0 ? strerror_r(Errno, buffer, sizeof(buffer)) : nullptr;
    if (!system || !*system)
        return StrFormat("erro %d", Errno);
    return StrFormat("erro %d: %s", Errno, system);
}
