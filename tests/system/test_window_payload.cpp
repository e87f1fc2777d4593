// Messages that own a heap record: each record is freed exactly once, whether the message is
// handled, dropped with a window destroyed before it was handled, or never posted.
#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

#include "uQtWait.h"
#include "uZORWindowMessages.h"

namespace {

// Counts destructor runs of heap records sent through window messages, so a leak shows as 0 and a
// double free as 2. Each record takes an id from GNextId, and its destructor adds to GFrees at
// that id, a count that outlives the record. TPayloadWindow notes in event() what each message
// carried. The tests post through a registration's handle, let the event loop run, then read the
// counts. Ids are shared by the whole process and not reused, so a test looks only at ids it made
// itself.
constexpr uint32_t kMsg = 0x8069;
// The race test makes at most 10 x 4 x 200 = 8000 records and the other tests 8, so one run stays
// well inside the table.
constexpr int kMaxRecords = 20000;

// How many times each record id was freed.
std::atomic<int> GFrees[kMaxRecords];
// Atomic because worker threads construct records at the same time and each needs its own id.
std::atomic<int> GNextId{0};

struct TCountedRecord {
    int Id = GNextId++;
    ~TCountedRecord() { ++GFrees[Id]; }
};

int FreesOf(int Id)
{
    return GFrees[Id].load();
}

class TPayloadWindow : public QObject {
public:
    struct TSeen {
        int Id;
        uintptr_t WParam;
        // 0 means the record was still alive while the handler ran.
        int FreesDuringHandler;
        bool OtherTypeIsNull;
    };
    std::vector<TSeen> Seen;
    int PlainMessages = 0;

    bool event(QEvent* Event) override
    {
        if (Event->type() != TZORWindowMessageEvent::EventType())
            return QObject::event(Event);
        const auto* m = static_cast<TZORWindowMessageEvent*>(Event);
        // The record is only borrowed: its id is copied into Seen, because the pointer is not
        // valid once the message is gone.
        if (TCountedRecord* r = ZORWindowMessagePayload<TCountedRecord>(Event))
            Seen.push_back({r->Id, m->WParam(), FreesOf(r->Id),
                            ZORWindowMessagePayload<int>(Event) == nullptr});
        else
            ++PlainMessages;
        return true;
    }
};

class QtApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QCoreApplication keeps references to argc and argv, so both must outlive it; hence
        // static.
        static int argc = 1;
        static char name[] = "test_window_payload";
        static char* argv[] = {name, nullptr};
        FApp = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { FApp.reset(); }

private:
    std::unique_ptr<QCoreApplication> FApp;
};
// GoogleTest owns the environment and deletes it. Registering during static initialisation puts
// the application in place before the first test.
[[maybe_unused]] const auto* const GQtApp = ::testing::AddGlobalTestEnvironment(new QtApp);

TEST(WindowPayload, HandledRecordIsLentToTheHandlerThenFreedOnce)
{
    TPayloadWindow window;
    TZORWindowRegistration registration(&window);
    auto record = std::make_unique<TCountedRecord>();
    const int id = record->Id;
    ASSERT_TRUE(ZORPostWindowPayload(registration.Handle(), kMsg, std::move(record), 7));
    // A plain message and one whose record is null read as no record.
    ASSERT_TRUE(ZORPostWindowMessage(registration.Handle(), kMsg, 0, 0));
    ASSERT_TRUE(ZORPostWindowPayload(registration.Handle(), kMsg, std::unique_ptr<TCountedRecord>()));
    EXPECT_EQ(FreesOf(id), 0);

    ASSERT_TRUE(WaitFor([&] { return window.Seen.size() + window.PlainMessages == 3; }));
    ASSERT_EQ(window.Seen.size(), 1u);
    EXPECT_EQ(window.Seen[0].Id, id);
    EXPECT_EQ(window.Seen[0].WParam, 7u);
    EXPECT_EQ(window.Seen[0].FreesDuringHandler, 0);
    EXPECT_TRUE(window.Seen[0].OtherTypeIsNull);
    EXPECT_EQ(FreesOf(id), 1);
    // One more pass of the event loop would bring out a late second free.
    QCoreApplication::processEvents();
    EXPECT_EQ(FreesOf(id), 1);
}

TEST(WindowPayload, RecordsForAWindowDestroyedBeforeHandlingAreFreedOnce)
{
    auto window = std::make_unique<TPayloadWindow>();
    auto registration = std::make_unique<TZORWindowRegistration>(window.get());
    std::vector<int> ids;
    for (int i = 0; i < 5; ++i) {
        auto record = std::make_unique<TCountedRecord>();
        ids.push_back(record->Id);
        ASSERT_TRUE(ZORPostWindowPayload(registration->Handle(), kMsg, std::move(record)));
    }
    for (int id : ids)
        EXPECT_EQ(FreesOf(id), 0);
    // The window goes away as the main window does: unregistered first, then deleted with
    // its messages still queued.
    registration.reset();
    window.reset();
    // The event loop has not run since posting, so these frees can only come from the teardown.
    for (int id : ids)
        EXPECT_EQ(FreesOf(id), 1);
    QCoreApplication::processEvents();
    for (int id : ids)
        EXPECT_EQ(FreesOf(id), 1);
}

TEST(WindowPayload, PostingToAWindowThatIsGoneFreesTheRecordAtOnce)
{
    ZORWindowHandle stale;
    {
        TPayloadWindow window;
        TZORWindowRegistration registration(&window);
        stale = registration.Handle();
    }
    for (const ZORWindowHandle handle : {ZORWindowHandle(0), stale}) {
        auto record = std::make_unique<TCountedRecord>();
        const int id = record->Id;
        EXPECT_FALSE(ZORPostWindowPayload(handle, kMsg, std::move(record)));
        // The record is used up even though posting failed, and without any event loop pass.
        EXPECT_EQ(FreesOf(id), 1);
    }
}

// Worker threads post while the main thread handles messages and then destroys the window:
// every record ever made is freed exactly once, whichever way its message went.
TEST(WindowPayload, PostingRacesWithDestructionFreeEveryRecordOnce)
{
    const int first = GNextId.load();
    int handled = 0;
    for (int round = 0; round < 10; ++round) {
        auto window = std::make_unique<TPayloadWindow>();
        auto registration = std::make_unique<TZORWindowRegistration>(window.get());
        const ZORWindowHandle handle = registration->Handle();
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 200 && !stop.load(); ++i)
                    ZORPostWindowPayload(handle, kMsg, std::make_unique<TCountedRecord>());
            });
        // The result is ignored: 50 messages only make it likely that both handled and dropped
        // records occur.
        WaitFor([&] { return window->Seen.size() >= 50; }, 2000);
        registration.reset();
        handled += int(window->Seen.size());
        window.reset();
        // Set only after the window is gone, so threads with posts left also hit the dead handle.
        stop = true;
        for (std::thread& t : threads)
            t.join();
        QCoreApplication::processEvents();
    }
    // Read after every thread was joined, so no id can be added behind it.
    const int last = GNextId.load();
    ASSERT_LE(last, kMaxRecords);
    EXPECT_GT(handled, 0);
    for (int id = first; id < last; ++id)
        ASSERT_EQ(FreesOf(id), 1) << "record " << id;
}

} // namespace
