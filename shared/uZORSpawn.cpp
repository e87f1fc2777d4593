// Detached process start with posix_spawn (glibc: new session, close-from, chdir).
#include "uZORSpawn.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

// Launches a program in a new session from a scoped pair of spawn attribute and file-action
// objects. Each setup step runs while the shared result code is still 0, so the first failure is
// the value returned and nothing is started. The child's descriptors, folder and signal state are
// all described beforehand and applied by posix_spawn before the program runs.
extern char** environ;

namespace {

// posix_spawn's attribute and action objects, freed on every path.
struct TSpawnSetup {
    posix_spawnattr_t Attr;
    posix_spawn_file_actions_t Actions;
    // Each flag records that its init succeeded, so the destructor destroys just what was made.
    bool AttrOk = false;
    bool ActionsOk = false;
    TSpawnSetup()
    {
        AttrOk = posix_spawnattr_init(&Attr) == 0;
        ActionsOk = posix_spawn_file_actions_init(&Actions) == 0;
    }
    ~TSpawnSetup()
    {
        if (AttrOk)
            posix_spawnattr_destroy(&Attr);
        if (ActionsOk)
            posix_spawn_file_actions_destroy(&Actions);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;
};

} // namespace

int ZORSpawnDetached(const std::string& Program, const std::vector<std::string>& Args,
                     const std::string& WorkDir, pid_t* Pid)
{
    TSpawnSetup s;
    if (!s.AttrOk || !s.ActionsOk)
        return ENOMEM;

    // The caller may block signals for its own threads; the child starts clean.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    int rc = posix_spawnattr_setsigmask(&s.Attr, &none);
    // Ignored signals stay ignored across exec, so they are put back to default explicitly.
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&s.Attr, &all);
    // The mask and default set stored above take effect only through these flags.
    if (rc == 0)
        rc = posix_spawnattr_setflags(&s.Attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                   POSIX_SPAWN_SETSIGDEF);
    if (rc == 0 && !WorkDir.empty())
        rc = posix_spawn_file_actions_addchdir_np(&s.Actions, WorkDir.c_str());
    if (rc == 0)
        rc = posix_spawn_file_actions_addopen(&s.Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0)
        rc = posix_spawn_file_actions_addopen(&s.Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0)
        rc = posix_spawn_file_actions_addopen(&s.Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Actions run in the order added, so this follows the three opens and closes from descriptor 3
    // up.
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&s.Actions, STDERR_FILENO + 1);
    if (rc != 0)
        return rc;

    // The pointers borrow the strings' storage; two Args give four entries, counting Program and
    // the closing null.
    std::vector<char*> argv;
    argv.reserve(Args.size() + 2);
    argv.push_back(const_cast<char*>(Program.c_str()));
    for (const std::string& a : Args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    rc = posix_spawn(&child, Program.c_str(), &s.Actions, &s.Attr, argv.data(), environ);
    if (rc == 0 && Pid)
        *Pid = child;
    return rc;
}
