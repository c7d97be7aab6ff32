#include "stop_requests.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace ruvo::runner {

namespace {

constexpr int kCaught[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only write; the event loop reads the other end.
int wakeFds[2] = {-1, -1};

void restoreDefaults()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : kCaught)
        ::sigaction(number, &action, nullptr);
}

void onSignal(int number)
{
    const int saved = errno;
    // Caught once: a second request, while the first is carried out, takes the default way.
    restoreDefaults();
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
    for (const int number : kCaught)
        ::sigaction(number, &action, nullptr);
}

StopRequests::~StopRequests()
{
    if (!m_notifier)
        return;
    restoreDefaults();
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
