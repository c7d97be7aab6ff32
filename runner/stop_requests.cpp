#include "stop_requests.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace ruvo::runner {

namespace {

constexpr int kCaught[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only write; the event loop reads the other end.
int wakeFds[2] = {-1, -1};
// What each signal did before, put back once one has been caught. A signal ignored before (a
// program started under nohup, or in the background by a script) stays ignored.
struct sigaction before[std::size(kCaught)];
volatile sig_atomic_t taken[std::size(kCaught)] = {};

void restoreBefore()
{
    for (size_t i = 0; i < std::size(kCaught); ++i)
        if (taken[i]) {
            taken[i] = 0;
            ::sigaction(kCaught[i], &before[i], nullptr);
        }
}

void onSignal(int number)
{
    const int saved = errno;
    // Caught once: a second request, while the first is carried out, takes the way it had before.
    restoreBefore();
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[0], &byte, 1);
    errno = saved;
}

} // namespace

StopRequests::StopRequests(std::function<void()> stop, QObject *parent) : QObject(parent), m_stop(std::move(stop))
{
    if (wakeFds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0)
        return;
    m_notifier = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopRequests::onRequest);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kCaught); ++i) {
        if (::sigaction(kCaught[i], nullptr, &before[i]) != 0 || before[i].sa_handler == SIG_IGN)
            continue;
        taken[i] = ::sigaction(kCaught[i], &action, nullptr) == 0;
    }
}

StopRequests::~StopRequests()
{
    if (!m_notifier)
        return;
    restoreBefore();
    delete m_notifier;
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
    wakeFds[0] = wakeFds[1] = -1;
}

void StopRequests::onRequest()
{
    char bytes[16];
    while (::read(wakeFds[1], bytes, sizeof bytes) > 0) {
    }
    if (std::exchange(m_stopping, true))
        return;
    m_stop();
}

} // namespace ruvo::runner
