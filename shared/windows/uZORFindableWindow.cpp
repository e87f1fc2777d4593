// Local-socket handshake that makes a window findable by its class name.
#include "uZORFindableWindow.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "uZORInstanceNames.h"
#include "uZORStrings.h"
#include "uZORSystemErrors.h"
#include "uZORUniqueFd.h"

namespace {

// Lets another process of the same user send a registered message to a window knowing only its
// class name. Both sides derive the same Unix socket path from that name. The window's side
// listens there, checks each peer's user, reads one four-byte number and posts it to the window
// handle; the sending side connects, writes the four bytes and closes. The listening side is
// driven by Qt signals, while the sender uses plain non-blocking sockets with bounded polls.
constexpr int kMessageBytes = 4;
// Limits each single poll, not the whole call.
constexpr int kClientTimeoutMs = 1000;
constexpr int kPeerTimeoutMs = 2000;


bool FillAddress(const std::string& Path, sockaddr_un& Addr)
{
    std::memset(&Addr, 0, sizeof(Addr));
    Addr.sun_family = AF_UNIX;
    // An equal size is refused too, as the zero left by memset must remain to end the path.
    if (Path.size() >= sizeof(Addr.sun_path))
        return false;
    std::memcpy(Addr.sun_path, Path.data(), Path.size());
    return true;
}

// Connects without blocking; a refused or missing socket means nobody listens.
bool ConnectTo(const std::string& Path, int Fd)
{
    sockaddr_un addr;
    if (!FillAddress(Path, addr))
        return false;
    if (::connect(Fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EAGAIN)
        return false;
    pollfd p{Fd, POLLOUT, 0};
    if (::poll(&p, 1, kClientTimeoutMs) != 1)
        return false;
    // A socket also turns writable when a pending connect fails; SO_ERROR tells the two apart.
    int err = 0;
    socklen_t len = sizeof(err);
    return ::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

// The probe sends nothing; its descriptor closes on return, and the listener just sees a peer
// disconnect.
bool IsLiveListener(const std::string& Path)
{
    TZORUniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    return fd.Get() >= 0 && ConnectTo(Path, fd.Get());
}

// Compares the user the kernel recorded for the peer with our effective user; if that can't be
// read, the peer counts as foreign.
bool IsOwnUser(QLocalSocket* Peer)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    const int fd = static_cast<int>(Peer->socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
           cred.uid == ::geteuid();
}

// Needs at least four bytes, lowest first: 34 C1 00 00 gives C134 hex on any host byte order.
uint32_t DecodeMessage(const QByteArray& Bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(Bytes.constData());
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

} // namespace

TZORFindableWindow::TZORFindableWindow(std::u16string_view WindowClassName, ZORWindowHandle Window)
    : FClassName(WindowClassName), FWindow(Window)
{
}

TZORFindableWindow::~TZORFindableWindow()
{
    // Closing removes the socket file, so the next start finds no window at once.
    delete FServer;
}

bool TZORFindableWindow::IsListening() const
{
    return FServer && FServer->isListening();
}

bool TZORFindableWindow::Listen(std::string& ErrorText)
{
    if (IsListening())
        return true;
    std::string path;
    int error = 0;
    if (!ZORWindowSocketPath(FClassName, path, error)) {
        ErrorText = StrFormat("Pasta de execução do usuário inacessível (%s).", ZORSystemErrorText(error).c_str());
        return false;
    }
    if (IsLiveListener(path)) {
        ErrorText = "Outra janela da mesma classe já atende neste usuário.";
        return false;
    }
    QLocalServer::removeServer(QString::fromStdString(path));
    auto* server = new QLocalServer();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QString::fromStdString(path))) {
        ErrorText = "Falha ao abrir o canal local da janela: " + server->errorString().toStdString();
        delete server;
        return false;
    }
    const ZORWindowHandle window = FWindow;
    QObject::connect(server, &QLocalServer::newConnection, server, [server, window] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (!IsOwnUser(peer)) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
            // One message per connection; a peer that never completes it is dropped.
            QTimer::singleShot(kPeerTimeoutMs, peer, [peer] { peer->abort(); peer->deleteLater(); });
            auto take = [peer, window] {
                if (peer->bytesAvailable() < kMessageBytes)
                    return;
                const uint32_t msg = DecodeMessage(peer->read(kMessageBytes));
                if (msg >= ZOR_REGISTERED_MSG_FIRST && msg <= ZOR_REGISTERED_MSG_LAST)
                    ZORPostWindowMessage(window, msg, 0, 0);
                peer->abort();
                peer->deleteLater();
            };
            QObject::connect(peer, &QLocalSocket::readyRead, peer, take);
            take(); // bytes may already be there
        }
    });
    FServer = server;
    return true;
}

// True means the four bytes were handed to the socket, not that the window has acted on them.
bool ZORPostToWindowClass(std::u16string_view WindowClassName, uint32_t Msg)
{
    std::string path;
    int error = 0;
    if (!ZORWindowSocketPath(WindowClassName, path, error))
        return false;
    TZORUniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.Get() < 0 || !ConnectTo(path, fd.Get()))
        return false;
    // Lowest byte first, as DecodeMessage expects.
    const unsigned char bytes[kMessageBytes] = {
        static_cast<unsigned char>(Msg), static_cast<unsigned char>(Msg >> 8),
        static_cast<unsigned char>(Msg >> 16), static_cast<unsigned char>(Msg >> 24)};
    size_t sent = 0;
    while (sent < sizeof(bytes)) {
        // MSG_NOSIGNAL turns a vanished listener into an error return instead of a SIGPIPE. A
        // short send continues from the bytes already taken.
        const ssize_t n = ::send(fd.Get(), bytes + sent, sizeof(bytes) - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full socket buffer is waited out; a timeout or any other error gives up.
        pollfd p{fd.Get(), POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && ::poll(&p, 1, kClientTimeoutMs) == 1)
            continue;
        return false;
    }
    return true;
}
