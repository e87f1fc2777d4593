// Session end through a self-pipe: see uSessionEnd.h.
#include "uSessionEnd.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "uZORStrings.h"
#include "uZORSystemErrors.h"

namespace {

constexpr int SessionSignals[3] = {SIGTERM, SIGHUP, SIGINT};

// The handler reads these without a lock, so they must be lock-free atomics.
std::atomic<int> GWriteFd{-1};
std::atomic<bool> GHangUpReloads{false};
// Noted while no object watches (before the first, after the last): an end signal, a hang-up.
std::atomic<bool> GNotedEnd{false};
std::atomic<bool> GNotedHangUp{false};
// Any end signal so far, watched or not.
std::atomic<bool> GEndSignalled{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

constexpr char kEndByte = 1;
constexpr char kReloadByte = 2;

void OnSessionSignal(int Sig)
{
    // Only async-signal-safe work here. A full pipe already holds a pending request, so a
    // failed write loses nothing.
    const int savedErrno = errno;
    const int fd = GWriteFd.load(std::memory_order_relaxed);
    const bool reload = Sig == SIGHUP && GHangUpReloads.load(std::memory_order_relaxed);
    // A hang-up nobody watches yet may still become "read the settings again".
    if (Sig != SIGHUP || (fd >= 0 && !reload))
        GEndSignalled.store(true, std::memory_order_relaxed);
    if (fd >= 0) {
        const char what = reload ? kReloadByte : kEndByte;
        [[maybe_unused]] const ssize_t n = ::write(fd, &what, 1);
    } else {
        (Sig == SIGHUP ? GNotedHangUp : GNotedEnd).store(true, std::memory_order_relaxed);
    }
    errno = savedErrno;
}

} // namespace

TZORSessionEnd::TZORSessionEnd(std::function<void()> OnSessionEnd, std::function<void()> OnReload)
    : FOnSessionEnd(std::move(OnSessionEnd)), FOnReload(std::move(OnReload))
{
    if (GWriteFd.load() >= 0) {
        FErrorText = "O tratamento de fim de sessão já está instalado.";
        return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        FErrorText = StrFormat("Falha ao criar o canal de fim de sessão (%s).", ZORSystemErrorText(errno).c_str());
        return;
    }
    FReadEnd.Reset(fds[0]);
    FWriteEnd.Reset(fds[1]);

    FNotifier = std::make_unique<QSocketNotifier>(FReadEnd.Get(), QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(),
                     [this] { OnReadable(); });
    GHangUpReloads.store(static_cast<bool>(FOnReload));
    GWriteFd.store(FWriteEnd.Get());
    // An end that came while nobody watched is this object's first request; a hang-up then
    // only ends a session that does not take it as "read the settings again" (a service
    // reads them as it starts anyway).
    if (GNotedEnd.exchange(false) || (GNotedHangUp.exchange(false) && !FOnReload))
        Request();

    struct sigaction action {};
    action.sa_handler = OnSessionSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        if (sigaction(SessionSignals[i], &action, &FPrevious[i]) != 0) {
            FErrorText = StrFormat("Falha ao instalar o tratamento do sinal %d (%s).", SessionSignals[i],
                                   ZORSystemErrorText(errno).c_str());
            return;
        }
        FInstalledSignal[i] = true;
    }
    FInstalled = true;
}

TZORSessionEnd::~TZORSessionEnd()
{
    for (int i = 0; i < 3; ++i)
        if (FInstalledSignal[i])
            sigaction(SessionSignals[i], &FPrevious[i], nullptr);
    // Only the object that published its descriptor takes it back.
    int mine = FWriteEnd.Get();
    if (mine >= 0 && GWriteFd.compare_exchange_strong(mine, -1))
        GHangUpReloads.store(false);
    FNotifier.reset();
}

void ZORCatchSessionSignals()
{
    struct sigaction action {};
    action.sa_handler = OnSessionSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : SessionSignals)
        sigaction(sig, &action, nullptr);
}

bool ZORSessionEndSignalled()
{
    return GEndSignalled.load();
}

void TZORSessionEnd::Request()
{
    if (FWriteEnd.Valid()) {
        [[maybe_unused]] const ssize_t n = ::write(FWriteEnd.Get(), &kEndByte, 1);
    }
}

void TZORSessionEnd::OnReadable()
{
    char buf[64];
    bool end = false, reload = false;
    ssize_t n;
    while ((n = ::read(FReadEnd.Get(), buf, sizeof(buf))) > 0)
        for (ssize_t i = 0; i < n; ++i)
            (buf[i] == kReloadByte ? reload : end) = true;
    if (FRequested)
        return;
    if (!end) {
        if (reload && FOnReload)
            FOnReload();
        return;
    }
    // Set before the step runs: the step may run an event loop of its own, in which a later
    // signal must find the request already taken.
    FRequested = true;
    if (FOnSessionEnd)
        FOnSessionEnd();
}
