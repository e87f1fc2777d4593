// Single instance across real processes: the lock, the restore message to the running
// instance's window, release, a killed owner, and programs started by the owner.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "uQtApp.h"
#include "uSystemModuleClient.h"
#include "uZORErrors.h"
#include "uZORInstanceNames.h"
#include "uZORWindowMessages.h"

namespace {

// Starts copies of a helper program as real processes and checks, from the text lines they print,
// which one owns the single-instance lock and what reaches the owner's window. THelper drives one
// process: its constructor starts it, Line() and Command() read its answers in order, and Kill()
// ends it without clean-up. The helpers of a SingleInstance test share one scratch runtime folder,
// so they compete for the same lock. SingleInstanceErrors calls the module inside the test process
// instead and steers it through environment variables.
const char* const kClass = "TfrmZORVigilMain";
// Helpers get this number by default, as decimal text, so the sender and the MSG line expected
// from the owner agree on it.
const uint32_t kRestoreMsg = ZORRegisterWindowMessage(u"ZOR_VIGIL_RESTORE_INSTANCE_MSG");

// One helper process with line-wise output.
class THelper {
public:
    THelper(const std::string& RuntimeDir, const std::string& Class, const std::string& Mode,
            uint32_t Msg = kRestoreMsg)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(RuntimeDir));
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QStringLiteral(ZOR_TEST_BINDIR "/zor_sys_instance_helper"),
                       {QString::fromStdString(Class), QString::number(Msg),
                        QString::fromStdString(Mode)});
    }
    ~THelper()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    // The next output line, or "" after 10 s.
    std::string Line()
    {
        // One deadline covers the whole loop. Output can arrive without a newline, and the next
        // wait then gets only what is left of the 10 s. A blank line also comes back as "".
        QDeadlineTimer deadline(10000);
        while (!FProcess.canReadLine()) {
            if (deadline.hasExpired() || !FProcess.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                if (!FProcess.canReadLine())
                    return "";
        }
        return FProcess.readLine().trimmed().toStdString();
    }
    // Returns the next unread line, whatever it is. A pending MSG line has to be read with Line()
    // first, or it is taken for the answer.
    std::string Command(const char* Cmd)
    {
        FProcess.write(QByteArray(Cmd) + "\n");
        FProcess.waitForBytesWritten(5000);
        return Line();
    }
    // For helpers that end by themselves; this waits for the exit and does not ask for it.
    int Finish()
    {
        EXPECT_TRUE(FProcess.waitForFinished(10000));
        return FProcess.exitCode();
    }
    // Waits for the exit as well, so the process is gone before the test starts the next one.
    void Kill()
    {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }

private:
    QProcess FProcess;
};

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override { ZOREnsureCoreApplication(); }
    TZORScratchFolder Runtime;
    const std::string RestoreLine = "MSG " + std::to_string(kRestoreMsg) + " 0 0";
};

TEST_F(SingleInstance, SecondStartSeesOwnerAndRestoresItsWindowOnce)
{
    THelper first(Runtime.Path(), kClass, "listen");
    // The second number is the "already running" flag: 0 for the owner, 1 for a later start.
    ASSERT_EQ(first.Line(), "ACQUIRE 0 0");
    ASSERT_EQ(first.Line(), "READY");

    THelper second(Runtime.Path(), kClass, "second");
    EXPECT_EQ(second.Line(), "ACQUIRE 0 1");
    EXPECT_EQ(second.Finish(), 0);
    EXPECT_EQ(first.Line(), RestoreLine);
    // COUNT 1 after one MSG line shows that the restore message was posted once, not repeated.
    EXPECT_EQ(first.Command("count"), "COUNT 1");

    // The class is found without regard to case, as window classes are.
    THelper third(Runtime.Path(), "TFRMZORVIGILMAIN", "second");
    EXPECT_EQ(third.Line(), "ACQUIRE 0 1");
    EXPECT_EQ(first.Line(), RestoreLine);
    EXPECT_EQ(first.Command("count"), "COUNT 2");

    // Asking again in the running instance keeps the lock and reports no other instance.
    EXPECT_EQ(first.Command("acquire"), "ACQUIRE 0 0");
    THelper fourth(Runtime.Path(), kClass, "second");
    EXPECT_EQ(fourth.Line(), "ACQUIRE 0 1");
}

TEST_F(SingleInstance, NoWindowOfThatClassMeansNothingPosted)
{
    THelper first(Runtime.Path(), kClass, "listen");
    ASSERT_EQ(first.Line(), "ACQUIRE 0 0");
    ASSERT_EQ(first.Line(), "READY");

    // Neither a different class name nor an empty one may reach the listening window, though the
    // lock is still reported as taken.
    for (const char* other : {"OutraJanela", ""}) {
        THelper second(Runtime.Path(), other, "second");
        EXPECT_EQ(second.Line(), "ACQUIRE 0 1") << other;
        EXPECT_EQ(second.Finish(), 0);
    }
    // Here the class does match, but message number 0 must post nothing.
    THelper zeroMsg(Runtime.Path(), kClass, "second", 0);
    EXPECT_EQ(zeroMsg.Line(), "ACQUIRE 0 1");
    EXPECT_EQ(zeroMsg.Finish(), 0);
    // This also proves that no MSG line is waiting: a stray one would be read here in place of
    // COUNT 0.
    EXPECT_EQ(first.Command("count"), "COUNT 0");
}

TEST_F(SingleInstance, OwnerWithoutWindowYet)
{
    THelper first(Runtime.Path(), kClass, "idle");
    ASSERT_EQ(first.Line(), "ACQUIRE 0 0");
    ASSERT_EQ(first.Line(), "READY");
    THelper second(Runtime.Path(), kClass, "second");
    EXPECT_EQ(second.Line(), "ACQUIRE 0 1");
    EXPECT_EQ(second.Finish(), 0);
    EXPECT_EQ(first.Command("count"), "COUNT 0");
}

TEST_F(SingleInstance, ReleaseLetsTheNextStartOwnTheLock)
{
    THelper first(Runtime.Path(), kClass, "listen");
    ASSERT_EQ(first.Line(), "ACQUIRE 0 0");
    ASSERT_EQ(first.Line(), "READY");
    // The process stays alive, so the lock is given up by the call and not by an exit. Releasing
    // twice must succeed both times.
    EXPECT_EQ(first.Command("release"), "RELEASED 0");
    EXPECT_EQ(first.Command("release"), "RELEASED 0");

    THelper next(Runtime.Path(), kClass, "second");
    EXPECT_EQ(next.Line(), "ACQUIRE 0 0");
    EXPECT_EQ(next.Finish(), 0); // its exit gives the lock up again
    EXPECT_EQ(first.Command("acquire"), "ACQUIRE 0 0");
}

TEST_F(SingleInstance, KilledOwnerLeavesNoStaleLockNorStaleWindow)
{
    {
        THelper first(Runtime.Path(), kClass, "listen");
        ASSERT_EQ(first.Line(), "ACQUIRE 0 0");
        ASSERT_EQ(first.Line(), "READY");
        first.Kill(); // SIGKILL: no clean-up at all, the socket file stays behind
    }
    // The new owner takes the lock and replaces the dead window's socket.
    THelper next(Runtime.Path(), kClass, "listen");
    ASSERT_EQ(next.Line(), "ACQUIRE 0 0");
    ASSERT_EQ(next.Line(), "READY");
    THelper second(Runtime.Path(), kClass, "second");
    EXPECT_EQ(second.Line(), "ACQUIRE 0 1");
    EXPECT_EQ(next.Line(), RestoreLine);
}

TEST_F(SingleInstance, ProgramsStartedByTheOwnerDoNotInheritTheLock)
{
    int child = -1;
    {
        THelper first(Runtime.Path(), kClass, "idle");
        ASSERT_EQ(first.Line(), "ACQUIRE 0 0");
        ASSERT_EQ(first.Line(), "READY");
        const std::string spawned = first.Command("spawn");
        // rfind with position 0 tests for a prefix. The prefix has 8 characters, so "SPAWNED 4321"
        // gives 4321.
        ASSERT_EQ(spawned.rfind("SPAWNED ", 0), 0u);
        child = std::stoi(spawned.substr(8));
        // The id must be positive because kill() treats 0 as the caller's process group and -1 as
        // every process it may signal.
        ASSERT_GT(child, 0);
        first.Kill();
    }
    // The child (still running) must not hold the lock on the owner's behalf.
    ASSERT_EQ(kill(child, 0), 0);
    THelper next(Runtime.Path(), kClass, "second");
    EXPECT_EQ(next.Line(), "ACQUIRE 0 0");
    // The child outlived the helper that started it, so the test has to end it.
    kill(child, SIGKILL);
}

// In-process: argument checks and an unusable runtime folder.
class SingleInstanceErrors : public ::testing::Test {
protected:
    // Environment variables belong to the whole process, so they are cleared here or they would
    // leak into the next test.
    void TearDown() override
    {
        Sys.SysReleaseSingleInstance();
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("TMPDIR");
    }
    TZORScratchFolder Scratch;
    TSystemModule Sys;
};

TEST_F(SingleInstanceErrors, EmptyNameIsRefused)
{
    for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u""}) {
        // Starts as ZOR_TRUE so that the check below proves the failing call itself writes
        // ZOR_FALSE.
        ZORBool already = ZOR_TRUE;
        EXPECT_EQ(Sys.SysAcquireSingleInstance(name, u"X", 0xC001, &already), ERR_INVALID_PARAM);
        EXPECT_EQ(already, ZOR_FALSE);
        EXPECT_EQ(Sys.LastText(), "Nome do mutex de instância única inválido.");
    }
}

TEST_F(SingleInstanceErrors, UnusableRuntimeFolderFailsWithTheSystemError)
{
    // A path below a regular file cannot be created: the system reports ENOTDIR, which is error 20
    // in the expected text.
    const std::string file = Scratch.Path() + "/file";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    setenv("XDG_RUNTIME_DIR", (file + "/below").c_str(), 1);
    ZORBool already = ZOR_TRUE;
    EXPECT_EQ(Sys.SysAcquireSingleInstance(u"Local\\M", u"", 0, &already), ERR_INTERNAL);
    EXPECT_EQ(already, ZOR_FALSE);
    EXPECT_EQ(Sys.LastText(), "Falha ao criar mutex de instância única (erro 20: um componente do caminho não é uma pasta).");
}

TEST_F(SingleInstanceErrors, FallbackFolderInTempIsPrivateAndNeverALink)
{
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", Scratch.Path().c_str(), 1);
    // The folder name ends in the effective user id, for example ZORVigil-1000 for user 1000.
    const std::string folder = Scratch.Path() + "/ZORVigil-" + std::to_string(geteuid());

    // Someone else's link in the shared temp folder is refused, not followed.
    ASSERT_EQ(mkdir((Scratch.Path() + "/elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(symlink((Scratch.Path() + "/elsewhere").c_str(), folder.c_str()), 0);
    // Refused as a link (ELOOP, what opening it without following links reports).
    ZORBool already = ZOR_FALSE;
    EXPECT_EQ(Sys.SysAcquireSingleInstance(u"Local\\M", u"", 0, &already), ERR_INTERNAL);
    EXPECT_EQ(Sys.LastText(), "Falha ao criar mutex de instância única (erro 40: links simbólicos demais no caminho).");

    // Removes only the link. The same call then succeeds, so the link was the reason for the
    // refusal.
    ASSERT_EQ(unlink(folder.c_str()), 0);
    EXPECT_EQ(Sys.SysAcquireSingleInstance(u"Local\\M", u"", 0, &already), ERR_OK);
    EXPECT_EQ(already, ZOR_FALSE);
    EXPECT_EQ(Sys.LastCode(), 0);
    struct stat st {};
    // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The backslash of Local\M is written as %5C, its ASCII code, so the name becomes one plain
    // file name.
    ASSERT_EQ(lstat((folder + "/Local%5CM.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
