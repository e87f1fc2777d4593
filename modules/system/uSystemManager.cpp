// ZOR_System: single instance, start with the user's session, tray icon and notifications.
// The tray uses the host's QApplication (the main program creates it before the window);
// single instance and autostart work without one, as the program asks for the lock before
// its application object exists.
#include <QApplication>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>

#include "uAutoStartEntry.h"
#include "uDesktopNotifications.h"
#include "uSingleInstance.h"
#include "uTrayIcon.h"
#include "uZORFindableWindow.h"
#include "uZORModule.h"
#include "uZORStrings.h"
#include "uZORSystemErrors.h"
#include "uZORWindowMessages.h"

namespace {

// A session started with the program may bring its tray up a little later than the
// program (autostart entries and the panel start side by side): while InitTray found no
// tray, the module keeps looking and shows the icon as soon as one appears.
constexpr int kTrayWatchMs = 1000;

struct TSystemState {
    TSingleInstanceLock Instance;
    TTrayIcon Tray;
    // InitTray found no tray: notifications go to the desktop's notification service, and
    // the state and tip given meanwhile are kept for when a tray appears.
    bool WaitingForTray = false;
    QPointer<QTimer> TrayWatch; // a child of the application object
    ZORWindowHandle TrayOwner = 0;
    uint32_t TrayCommandMsg = 0;
    int32_t TrayState = 0;
    QString TrayTip;
};

TZORLastErrorHolder* GLastError = nullptr;
TSystemState* GState = nullptr;

constexpr char kNoGuiApplication[] =
    "A bandeja do sistema requer a aplicação gráfica do programa principal.";

// Qt widgets may only be touched from the application object's thread.
bool HasGuiApplication()
{
    const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

QString ToQString(const char16_t* Text)
{
    return Text ? QString::fromUtf16(Text) : QString();
}

bool HasControlCharacters(std::u16string_view Text)
{
    for (const char16_t c : Text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// Stops looking for a tray; the timer itself is kept (it may be running this very call) and
// only freed by RemoveTrayNow.
void StopTrayWatch()
{
    if (GState->TrayWatch)
        GState->TrayWatch->stop();
    GState->WaitingForTray = false;
}

void ShowTrayIcon()
{
    const QString tip = CutTrayText(GState->TrayTip, TRAY_TIP_MAX_CHARS);
    GState->Tray.Show(GState->TrayOwner, GState->TrayCommandMsg, tip);
    if (GState->TrayState != 0)
        GState->Tray.SetPicture(GState->TrayState, tip);
}

void StartTrayWatch()
{
    GState->WaitingForTray = true;
    if (!GState->TrayWatch) {
        auto* timer = new QTimer(QCoreApplication::instance());
        QObject::connect(timer, &QTimer::timeout, timer, [] {
            if (!ZORIsWindow(GState->TrayOwner)) {
                StopTrayWatch();
            } else if (TTrayIcon::IsTrayAvailable()) {
                StopTrayWatch();
                ShowTrayIcon();
            }
        });
        GState->TrayWatch = timer;
    }
    GState->TrayWatch->start(kTrayWatchMs);
}

void RemoveTrayNow()
{
    StopTrayWatch();
    // Freed here, outside any timer call; without the application object it is gone already
    // or goes with the process.
    if (GState->TrayWatch && QCoreApplication::instance())
        delete GState->TrayWatch.data();
    GState->TrayWatch = nullptr;
    GState->Tray.Remove();
}

void LoadState() { GState = new TSystemState(); }

void UnloadState()
{
    ZORSys_RemoveTray();
    ZORSys_ReleaseSingleInstance();
    delete GState;
    GState = nullptr;
}

ZOR_DEFINE_MODULE_LIFETIME(GLastError, LoadState, UnloadState)

} // namespace

ZOR_DEFINE_MODULE_IDENTITY(ZORSys, MODULE_ID_SYSTEM, GLastError)

ZOR_EXPORT int32_t ZORSys_AcquireSingleInstance(const char16_t* MutexName,
                                                const char16_t* WindowClassName,
                                                uint32_t RestoreMsg, ZORBool* AlreadyRunning)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (AlreadyRunning)
            *AlreadyRunning = ZOR_FALSE;
        const std::u16string name = WideToString(MutexName);
        if (name.empty())
            return GLastError->Fail(ERR_INVALID_PARAM, "Nome do mutex de instância única inválido.");
        if (GState->Instance.IsHeld())
            return ERR_OK;
        int error = 0;
        switch (GState->Instance.Acquire(name, error)) {
        case TSingleInstanceLock::TResult::Acquired:
            GLastError->Clear();
            return ERR_OK;
        case TSingleInstanceLock::TResult::Failed:
            return GLastError->Fail(
                ERR_INTERNAL, StrFormat("Falha ao criar mutex de instância única (%s).",
                                                     ZORSystemErrorText(error).c_str()));
        case TSingleInstanceLock::TResult::HeldElsewhere:
            break;
        }
        if (AlreadyRunning)
            *AlreadyRunning = ZOR_TRUE;
        const std::u16string windowClass = WideToString(WindowClassName);
        // The running copy brings itself to the front when its window takes the message
        // (there is no foreground permission to hand over here); no listening window of
        // that class means nothing is sent.
        if (!windowClass.empty() && RestoreMsg != 0)
            ZORPostToWindowClass(windowClass, RestoreMsg);
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORSys_ReleaseSingleInstance()
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (GState)
            GState->Instance.Release();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORSys_SetAutoStartWindows(ZORBool Enabled, const char16_t* ExePath)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        const std::u16string path = WideToString(ExePath);
        // A control character cannot be written into an Exec line faithfully.
        if (Enabled && (path.empty() || HasControlCharacters(path)))
            return GLastError->Fail(ERR_INVALID_PARAM,
                                    "Caminho do executável inválido para inicialização automática.");
        const TAutoStartResult r =
            Enabled ? WriteAutoStartEntry(Utf16ToUtf8(path)) : RemoveAutoStartEntry();
        if (r.Kind == TAutoStartResult::FolderFailed)
            return GLastError->Fail(ERR_ACCESS_DENIED,
                                    "Não foi possível abrir a pasta de inicialização com a sessão.");
        if (r.Kind != TAutoStartResult::Ok)
            return GLastError->Fail(ERR_ACCESS_DENIED,
                                    "Erro ao configurar inicialização com a sessão: " + r.Detail);
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORSys_IsAutoStartWindows(ZORBool* Enabled)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (!Enabled)
            return GLastError->Fail(ERR_INVALID_PARAM, u"");
        *Enabled = ZOR_FALSE;
        bool enabled = false;
        const TAutoStartResult r = ReadAutoStartEntry(enabled);
        if (r.Kind != TAutoStartResult::Ok)
            return GLastError->Fail(ERR_ACCESS_DENIED,
                                    "Erro ao consultar inicialização com a sessão: " + r.Detail);
        *Enabled = ZORBoolOf(enabled);
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORSys_InitTray(ZORWindowHandle OwnerWnd, uint32_t CallbackMsg,
                                   const char16_t* InitialTip)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (!ZORIsWindow(OwnerWnd))
            return GLastError->Fail(ERR_INVALID_PARAM,
                                    "Handle da janela principal inválido para bandeja.");
        if (!HasGuiApplication())
            return GLastError->Fail(ERR_INTERNAL, kNoGuiApplication);
        GState->TrayTip = ToQString(InitialTip);
        GState->TrayState = 0;
        GState->TrayOwner = OwnerWnd;
        GState->TrayCommandMsg = CallbackMsg;
        if (!GState->Tray.IsShown() && !TTrayIcon::IsTrayAvailable()) {
            StartTrayWatch();
            return GLastError->Fail(ERR_INTERNAL,
                                    "Não foi possível registrar ícone na bandeja do sistema.");
        }
        StopTrayWatch();
        ShowTrayIcon();
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORSys_UpdateTray(int32_t State, const char16_t* Tip)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (!GState->Tray.IsShown()) {
            if (GState->WaitingForTray) { // shown once a tray appears
                GState->TrayState = State;
                if (Tip)
                    GState->TrayTip = QString::fromUtf16(Tip);
            }
            return GLastError->Fail(ERR_NOT_INITIALIZED, "Ícone da bandeja não inicializado.");
        }
        if (!HasGuiApplication())
            return GLastError->Fail(ERR_INTERNAL, kNoGuiApplication);
        GState->TrayState = State;
        if (Tip)
            GState->TrayTip = QString::fromUtf16(Tip);
        // A null tip keeps the stored one but shows none. The picture change itself cannot
        // be refused: while the tray host is away Qt keeps it and shows it on its return.
        GState->Tray.SetPicture(State, Tip ? CutTrayText(GState->TrayTip, TRAY_TIP_MAX_CHARS)
                                           : QString());
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORSys_ShowNotification(const char16_t* Title, const char16_t* MessageText,
                                           int32_t IconType)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (!GState->Tray.IsShown() && !GState->WaitingForTray)
            return GLastError->Fail(ERR_NOT_INITIALIZED,
                                    "Bandeja não inicializada para exibir notificação.");
        if (!HasGuiApplication())
            return GLastError->Fail(ERR_INTERNAL, kNoGuiApplication);
        const QString title = CutTrayText(ToQString(Title), TRAY_TITLE_MAX_CHARS);
        const QString text = CutTrayText(ToQString(MessageText), TRAY_TEXT_MAX_CHARS);
        // The desktop's notification service first, whenever one answers: with an XEmbed
        // tray the toolkit would draw a balloon of its own that the desktop never hears of
        // (no history, no do-not-disturb), and while the tray host is away (a panel
        // restart) it would drop the balloon without a word. Only without a service does
        // the icon show it.
        if (!SendDesktopNotification(title, text, IconType)) {
            if (!GState->Tray.IsShown() || !TTrayIcon::IsTrayAvailable())
                return GLastError->Fail(ERR_INTERNAL, "Falha ao exibir notificação da área de trabalho.");
            GState->Tray.ShowBalloon(title, text, IconType);
        }
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORSys_RemoveTray()
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (GState)
            RemoveTrayNow();
        return ERR_OK;
    });
}
