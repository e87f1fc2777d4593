// A refused second copy; see uOtherInstance.h.
#include "uOtherInstance.h"

#include "uZORWindowMessages.h"

// Words the refusal of a second copy and supplies the message numbers that name its kind;
// ThisIsService matters only when the running copy is a service.
std::string OtherInstanceText(bool ThisIsService, bool OtherIsService)
{
    if (OtherIsService)
        return ThisIsService
                   ? "O serviço ZORVigil já está em execução nesta sessão; esta segunda cópia foi encerrada."
                   : "O ZORVigil está gravando como serviço (sem janela); a janela não pode ser aberta ao mesmo "
                     "tempo. Para usar a janela, pare o serviço: systemctl --user stop ZORVigil";
    return "O ZORVigil já está aberto em uma janela nesta sessão; o serviço não pode gravar ao mesmo tempo "
           "e foi encerrado. Feche a janela para o serviço gravar.";
}

uint32_t RefusedServiceMessage()
{
    // The number follows from the name, so sender and receiver must use exactly this text.
    return ZORRegisterWindowMessage(u"ZOR_VIGIL_SERVICE_START_MSG");
}

uint32_t RefusedWindowMessage()
{
    return ZORRegisterWindowMessage(u"ZOR_VIGIL_WINDOW_REFUSED_MSG");
}
