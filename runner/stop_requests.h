#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace ruvo::runner {

// Turns the requests to stop that arrive as signals (SIGTERM from a desktop logging out or a
// service manager, SIGINT from a terminal, SIGHUP from a closed terminal) into one call of `stop`
// on the event loop, so the application ends the way closing its window does: drafts saved,
// alerts withdrawn. A second signal meanwhile ends the process at once, as if none were caught;
// a signal ignored when the program started (under nohup, say) stays ignored.
class StopRequests : public QObject {
public:
    explicit StopRequests(std::function<void()> stop, QObject *parent = nullptr);
    ~StopRequests() override;

private:
    void onRequest();

    std::function<void()> m_stop;
    QSocketNotifier *m_notifier = nullptr;
    bool m_stopping = false;
};

} // namespace ruvo::runner
