// The retention run without a window: one worker at a time, its result posted to a
// registered receiver and logged in order, the stop that joins it, and a receiver gone
// before the result arrives.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "uAppWindowMessages.h"
#include "uQtWait.h"
#include "uRetentionRun.h"
#include "uScratchFolder.h"
#include "uZORWindowMessages.h"

namespace fs = std::filesystem;

namespace {

// Stands for the window: hands the run's result to Run.Finish and keeps the logged lines.
class TReceiver : public QObject {
public:
    TZORRetentionRun* Run = nullptr;
    std::vector<std::string> Logged;
    int Results = 0;
    bool event(QEvent* Event) override
    {
        const auto* done = ZORWindowMessagePayload<TZORRetentionDone>(Event);
        if (Event->type() != TZORWindowMessageEvent::EventType() || done == nullptr ||
            static_cast<TZORWindowMessageEvent*>(Event)->Msg() != WM_ZOR_RETENTIONDONE)
            return QObject::event(Event);
        ++Results;
        Run->Finish(*done, [this](const std::string& Line) { Logged.push_back(Line); });
        return true;
    }
    std::unique_ptr<TZORWindowRegistration> Registration = std::make_unique<TZORWindowRegistration>(this);
    ZORWindowHandle Handle() const { return Registration->Handle(); }
};

// Count due recordings (January 2024, one byte each) and a newest one that stays.
std::string Fill(const fs::path& Folder, int Count)
{
    fs::create_directories(Folder);
    for (int i = 0; i < Count; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "2024-01-%02d_%02d-%02d-00.mp3", 1 + i / 1440, (i / 60) % 24, i % 60);
        std::ofstream(Folder / name) << 'x';
    }
    std::ofstream(Folder / "2030-01-01_00-00-00.mp3") << 'x';
    return Folder.string();
}

size_t FilesIn(const fs::path& Folder)
{
    return size_t(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()));
}

TZORAppConfig ConfigFor(const std::string& Rec1, const std::string& Rec3)
{
    TZORAppConfig c = DefaultAppConfig("/tmp/zor-unused");
    c.Slots[0].OutputFolder = Rec1;
    c.Slots[0].RetentionDays = 1;
    c.Slots[1].RetentionDays = 0;
    c.Slots[2].Enabled = false;
    c.Slots[2].OutputFolder = Rec3;
    c.Slots[2].RetentionDays = 2;
    return c;
}

} // namespace

TEST(RetentionRun, OneRunAtATimeLoggedInOrder)
{
    TZORScratchFolder t;
    TReceiver receiver;
    TZORRetentionRun run(receiver.Handle());
    receiver.Run = &run;
    const TZORAppConfig config = ConfigFor(Fill(t.Dir() / "rec1", 3), Fill(t.Dir() / "rec3", 2));

    ASSERT_TRUE(run.Start(config));
    EXPECT_TRUE(run.Busy());
    EXPECT_FALSE(run.Start(config)) << "busy until the result is logged";
    ASSERT_TRUE(WaitFor([&] { return !run.Busy(); }));
    ASSERT_EQ(receiver.Logged.size(), 2u);
    EXPECT_EQ(receiver.Logged[0].rfind("REC 1: retenção de 1 dia - 3 arquivo(s) apagado(s)", 0), 0u)
        << receiver.Logged[0];
    EXPECT_EQ(receiver.Logged[1].rfind("REC 3: retenção de 2 dias - 2 arquivo(s) apagado(s)", 0), 0u)
        << receiver.Logged[1];

    // A run with nothing due reports no line but still ends.
    ASSERT_TRUE(run.Start(config));
    ASSERT_TRUE(WaitFor([&] { return !run.Busy(); }));
    EXPECT_EQ(receiver.Results, 2);
    EXPECT_EQ(receiver.Logged.size(), 2u);

    TZORAppConfig none = config;
    for (TRecorderSlotCfg& s : none.Slots)
        s.RetentionDays = 0;
    EXPECT_FALSE(run.Start(none)) << "no job, no run";
    EXPECT_FALSE(run.Busy());
}

TEST(RetentionRun, StopJoinsTheWorkerAndDropsItsResult)
{
    TZORScratchFolder t;
    TReceiver receiver;
    TZORRetentionRun run(receiver.Handle());
    receiver.Run = &run;
    const TZORAppConfig config = ConfigFor(Fill(t.Dir() / "rec1", 20000), "");

    ASSERT_TRUE(run.Start(config));
    run.Stop();
    EXPECT_FALSE(run.Busy());
    const size_t left = FilesIn(t.Dir() / "rec1");
    EXPECT_GT(left, 1u) << "cut short";
    QCoreApplication::processEvents();
    EXPECT_EQ(FilesIn(t.Dir() / "rec1"), left) << "the worker has ended";
    EXPECT_TRUE(receiver.Logged.empty());
    EXPECT_FALSE(run.Start(config)) << "no run after the stop";
    run.Stop(); // twice is harmless
}

TEST(RetentionRun, AResultForAReceiverThatIsGoneIsDropped)
{
    TZORScratchFolder t;
    TReceiver receiver;
    TZORRetentionRun run(receiver.Handle());
    receiver.Run = &run;
    ASSERT_TRUE(run.Start(ConfigFor(Fill(t.Dir() / "rec1", 2), "")));
    receiver.Registration.reset(); // the window is destroyed while the worker runs
    ASSERT_TRUE(WaitFor([&] { return FilesIn(t.Dir() / "rec1") == 1; }));
    run.Stop(); // joins: the worker has posted into nothing
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.Results, 0);
    EXPECT_TRUE(receiver.Logged.empty());
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
