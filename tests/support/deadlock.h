#pragma once
// A lock file left by a process that died while holding it: a child process takes the lock
// and ends without letting go.
#include <QLockFile>
#include <QString>
#include <sys/wait.h>
#include <unistd.h>

namespace kv::test {

inline bool leaveLockOfDeadProcess(const QString& lockPath) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        auto* lock = new QLockFile(lockPath); // never unlocked: the process just ends
        ::_exit(lock->tryLock(0) ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace kv::test
