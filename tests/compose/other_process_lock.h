#pragma once
// Test-only: a second process that takes the exclusive lock on a lock file and keeps it until it is
// stopped (killed, as a crash would end it). Only async-signal-safe calls run in the child.

#include <QFile>
#include <QString>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ruvo::test {

class OtherProcessLock {
public:
    explicit OtherProcessLock(const QString &path)
    {
        const QByteArray native = QFile::encodeName(path);
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            char ok = 0;
            const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT, 0600);
            if (fd >= 0) {
                struct flock lock {};
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                lock.l_start = 0;
                lock.l_len = 1;
                ok = ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 1 : 0;
            }
            (void)!::write(fds[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        char ok = 0;
        if (m_pid > 0 && ::read(fds[0], &ok, 1) == 1)
            m_holds = ok == 1;
        ::close(fds[0]);
    }
    ~OtherProcessLock() { stop(); }
    OtherProcessLock(const OtherProcessLock &) = delete;
    OtherProcessLock &operator=(const OtherProcessLock &) = delete;

    bool holds() const { return m_holds; }
    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_holds = false;
    }

private:
    pid_t m_pid = -1;
    bool m_holds = false;
};

} // namespace ruvo::test
