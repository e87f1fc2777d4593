// The shared window pieces: naming rule of lock files and window sockets, registered
// message numbers, the registry of live windows, and the listening side of the
// findable-window handshake (what it passes on and what it refuses).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <vector>

#include "uQtApp.h"
#include "uQtWait.h"
#include "uSystemModuleClient.h"
#include "uZORFindableWindow.h"
#include "uZORInstanceNames.h"
#include "uZORWindowMessages.h"

namespace {

class TTestWindow : public QObject {
public:
    std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> Received;
    bool event(QEvent* Event) override
    {
        if (Event->type() != TZORWindowMessageEvent::EventType())
            return QObject::event(Event);
        const auto* m = static_cast<TZORWindowMessageEvent*>(Event);
        Received.emplace_back(m->Msg(), m->WParam(), m->LParam());
        return true;
    }
};

TEST(InstanceNames, FileNamesAreReadableDistinctAndNeverLeaveTheFolder)
{
    EXPECT_EQ(ZORInstanceLockFileName(u"Local\\ZORVigil_SingleInstance_Mutex"),
              "Local%5CZORVigil_SingleInstance_Mutex.lock");
    EXPECT_EQ(ZORWindowSocketFileName(u"TfrmZORVigilMain"), "tfrmzorvigilmain.window");
    EXPECT_EQ(ZORWindowSocketFileName(u"TFRMzorVIGILmain"), "tfrmzorvigilmain.window");
    const struct {
        const char16_t* Name;
        const char* File;
    } cases[] = {
        {u"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.lock"},
        {u"a/b", "a%2Fb.lock"},
        {u"a_b", "a_b.lock"},
        {u"a%2Fb", "a%252Fb.lock"},
        {u"ção", "%C3%A7%C3%A3o.lock"},
        {u".hidden", "%2Ehidden.lock"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZORInstanceLockFileName(c.Name), c.File);
    // Window class names are folded only for ASCII letters.
    EXPECT_NE(ZORWindowSocketFileName(u"Ç"), ZORWindowSocketFileName(u"ç"));
}

TEST(InstanceNames, LongClassNamesStillFitALocalSocketPath)
{
    TZORScratchFolder runtime;
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    const std::u16string a(300, u'A'), b = std::u16string(299, u'A') + u'B';
    std::string pa, pb, pc;
    int error = 0;
    ASSERT_TRUE(ZORWindowSocketPath(a, pa, error));
    ASSERT_TRUE(ZORWindowSocketPath(b, pb, error));
    ASSERT_TRUE(ZORWindowSocketPath(std::u16string(300, u'a'), pc, error));
    EXPECT_LE(pa.size(), 107u);
    EXPECT_NE(pa, pb);
    EXPECT_EQ(pa, pc); // the digest is taken of the folded name too
    EXPECT_EQ(pa.rfind(runtime.Path() + "/", 0), 0u);
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(RegisteredMessages, StableRangeAndCaseInsensitive)
{
    const uint32_t restore = ZORRegisterWindowMessage(u"ZOR_VIGIL_RESTORE_INSTANCE_MSG");
    EXPECT_GE(restore, 0xC000u);
    EXPECT_LE(restore, 0xFFFFu);
    EXPECT_EQ(ZORRegisterWindowMessage(u"zor_vigil_restore_instance_msg"), restore);
    EXPECT_NE(ZORRegisterWindowMessage(u"TaskbarCreated"), restore);
    // The same number in every process, and in every build: an instance of one version must
    // restore a running instance of another.
    EXPECT_EQ(restore, 49975u);
}

TEST(WindowRegistry, PostsReachLiveWindowsOnly)
{
    ZOREnsureCoreApplication();
    auto window = std::make_unique<TTestWindow>();
    const ZORWindowHandle handle = ZORRegisterWindow(window.get());
    EXPECT_NE(handle, 0u);
    EXPECT_TRUE(ZORIsWindow(handle));
    EXPECT_FALSE(ZORIsWindow(0));
    EXPECT_TRUE(ZORPostWindowMessage(handle, 0x8066, 4, -7));
    ASSERT_TRUE(WaitFor([&] { return window->Received.size() == 1; }));
    EXPECT_EQ(window->Received[0], std::make_tuple(0x8066u, uintptr_t(4), intptr_t(-7)));

    ZORUnregisterWindow(handle);
    ZORUnregisterWindow(handle); // twice is harmless
    EXPECT_FALSE(ZORIsWindow(handle));
    EXPECT_FALSE(ZORPostWindowMessage(handle, 0x8066, 0, 0));
    // A new window never gets the old handle back.
    TTestWindow other;
    TZORWindowRegistration registration(&other);
    EXPECT_NE(registration.Handle(), handle);
    EXPECT_FALSE(ZORPostWindowMessage(handle, 0x8066, 0, 0));
}

// Connects to the window socket of Class and writes Bytes.
bool SendRaw(std::u16string_view Class, const std::string& Bytes)
{
    std::string path;
    int error = 0;
    if (!ZORWindowSocketPath(Class, path, error))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                    send(fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) == ssize_t(Bytes.size());
    close(fd);
    return ok;
}

std::string Le32(uint32_t V)
{
    return std::string{char(V & 0xFF), char((V >> 8) & 0xFF), char((V >> 16) & 0xFF), char(V >> 24)};
}

TEST(FindableWindow, PassesOnRegisteredMessagesOnly)
{
    ZOREnsureCoreApplication();
    TZORScratchFolder runtime;
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    TTestWindow window;
    TZORWindowRegistration registration(&window);
    TZORFindableWindow findable(u"TfrmZORVigilMain", registration.Handle());
    EXPECT_FALSE(ZORPostToWindowClass(u"TfrmZORVigilMain", 0xC123)); // not listening yet
    std::string error;
    ASSERT_TRUE(findable.Listen(error)) << error;

    // The program's private messages (some carry pointers) and broken messages are refused.
    EXPECT_TRUE(SendRaw(u"TfrmZORVigilMain", Le32(0x8069)));
    EXPECT_TRUE(SendRaw(u"TfrmZORVigilMain", Le32(0x10000)));
    EXPECT_TRUE(SendRaw(u"TfrmZORVigilMain", std::string("\x23\xC1", 2)));
    EXPECT_TRUE(ZORPostToWindowClass(u"tfrmzorvigilmain", 0xC123));
    ASSERT_TRUE(WaitFor([&] { return !window.Received.empty(); }));
    EXPECT_EQ(window.Received.size(), 1u);
    EXPECT_EQ(window.Received[0], std::make_tuple(0xC123u, uintptr_t(0), intptr_t(0)));

    // A second listener of the same class does not take the first one's place.
    TZORFindableWindow rival(u"TfrmZORVigilMain", registration.Handle());
    EXPECT_FALSE(rival.Listen(error));
    EXPECT_EQ(error, "Outra janela da mesma classe já atende neste usuário.");
    EXPECT_TRUE(ZORPostToWindowClass(u"TfrmZORVigilMain", 0xC124));
    ASSERT_TRUE(WaitFor([&] { return window.Received.size() == 2; }));
    unsetenv("XDG_RUNTIME_DIR");
}

// Threads posting while the main thread unregisters and destroys the window: nothing
// reaches a destroyed window and nothing crashes.
TEST(WindowRegistryThreads, PostingRacesWithDestruction)
{
    ZOREnsureCoreApplication();
    for (int round = 0; round < 20; ++round) {
        auto window = std::make_unique<TTestWindow>();
        const ZORWindowHandle handle = ZORRegisterWindow(window.get());
        std::atomic<bool> stop{false};
        std::atomic<int> posted{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                while (!stop.load())
                    posted += ZORPostWindowMessage(handle, 0x8066, 1, 2) ? 1 : 0;
            });
        QDeadlineTimer until(20);
        while (!until.hasExpired() || posted.load() == 0)
            QCoreApplication::processEvents();
        ZORUnregisterWindow(handle);
        window.reset();
        stop = true;
        for (std::thread& t : threads)
            t.join();
        QCoreApplication::processEvents();
        EXPECT_FALSE(ZORPostWindowMessage(handle, 0x8066, 1, 2));
    }
}

} // namespace
