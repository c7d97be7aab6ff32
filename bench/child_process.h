#pragma once
// A process of its own that a benchmark talks to down a pair of pipes: commands go down as lines,
// answers come up as lines. A benchmark that measures the UI thread asks without waiting and
// takes the answer once it has come: a busy child answers late, and a blocking read would be
// counted as the window's own stall.
//
// ChildProcess::start forks, so it runs before the QApplication is made (no threads yet).
// ChildCommands is the child's side.

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtGlobal>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

class ChildProcess {
public:
    // serve runs in the child with the ends of the pipes it reads commands from and writes
    // answers to; its answer is the child's exit code. Nothing when the child could not start.
    static std::unique_ptr<ChildProcess> start(const std::function<int(int commands, int answers)> &serve)
    {
        int down[2], up[2];
        if (pipe(down) != 0)
            return nullptr;
        if (pipe(up) != 0) {
            close(down[0]);
            close(down[1]);
            return nullptr;
        }
        const pid_t pid = fork();
        if (pid < 0)
            return nullptr;
        if (pid == 0) {
            close(down[1]);
            close(up[0]);
            std::_Exit(serve(down[0], up[1]));
        }
        close(down[0]);
        close(up[1]);
        auto p = std::unique_ptr<ChildProcess>(new ChildProcess);
        p->m_pid = pid;
        p->m_commands = down[1];
        p->m_answers = up[0];
        return p;
    }

    ~ChildProcess()
    {
        command("quit");
        close(m_commands);
        close(m_answers);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }

    void command(const QByteArray &c)
    {
        const QByteArray line = c + '\n';
        [[maybe_unused]] const ssize_t written = write(m_commands, line.constData(), size_t(line.size()));
    }

    // The next answer line, waiting for it (the child may be busy: never while measuring).
    QByteArray readLine()
    {
        std::optional<QByteArray> line;
        while (!(line = takeLine()) && fill(-1)) {
        }
        return line.value_or(QByteArray());
    }

    // Sends and waits for the answer (answers still owed to askWithoutWaiting are dropped first).
    QByteArray ask(const QByteArray &c)
    {
        for (; m_asked > 0; --m_asked)
            readLine();
        command(c);
        return readLine();
    }

    // Sends now; answered() takes the answer once it has come.
    void askWithoutWaiting(const QByteArray &c)
    {
        command(c);
        ++m_asked;
    }
    // Whether an answer asked for without waiting has not been taken yet.
    bool asking() const { return m_asked > 0; }
    // The answer to the oldest question asked without waiting, once it has come; never waits.
    std::optional<QByteArray> answered()
    {
        if (m_asked == 0)
            return std::nullopt;
        std::optional<QByteArray> line = takeLine();
        if (!line && fill(0))
            line = takeLine();
        if (line)
            --m_asked;
        return line;
    }

private:
    ChildProcess() = default;

    std::optional<QByteArray> takeLine()
    {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0)
            return std::nullopt;
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        return line;
    }
    // Reads what has come, waiting at most timeoutMs (-1: until something comes). Answers whether
    // anything was read.
    bool fill(int timeoutMs)
    {
        pollfd p{m_answers, POLLIN, 0};
        int ready;
        while ((ready = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
        }
        if (ready <= 0)
            return false;
        char chunk[512];
        const ssize_t got = read(m_answers, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        m_buffer.append(chunk, got);
        return true;
    }

    pid_t m_pid = 0;
    int m_commands = -1, m_answers = -1;
    int m_asked = 0;
    QByteArray m_buffer;
};

// The child's side, on its event loop: hands each command line read from `commands` to `take`,
// and quits the loop when the other side closes. answer() writes one answer line.
class ChildCommands {
public:
    ChildCommands(int commands, int answers, std::function<void(const QByteArray &)> take)
        : m_commands(commands), m_answers(answers), m_take(std::move(take)), m_notifier(commands, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { readCommands(); });
    }

    void answer(const QByteArray &line) const
    {
        const QByteArray whole = line + '\n';
        [[maybe_unused]] const ssize_t written = write(m_answers, whole.constData(), size_t(whole.size()));
    }

private:
    void readCommands()
    {
        char chunk[256];
        const ssize_t got = read(m_commands, chunk, sizeof chunk);
        if (got <= 0) {
            m_notifier.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_buffer.append(chunk, got);
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            m_take(line);
        }
    }

    int m_commands, m_answers;
    std::function<void(const QByteArray &)> m_take;
    QSocketNotifier m_notifier;
    QByteArray m_buffer;
};

} // namespace bench
