#pragma once
// The state of one workspace search: the query with its generation, the 250 ms wait before the
// server is asked, message and work answers bounded by 8 s, the people loaded once, the errors,
// and the selected result. Only the answer of the latest query is applied.

#include "base/clock.h"
#include "base/guard.h"
#include "base/notifier.h"
#include "search/search_results.h"

#include <QObject>
#include <QPointer>

namespace ruvo {

class RuvoApi;

class WorkspaceSearch : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr Millis kDebounce{250};
    static constexpr Millis kLimit{8000};

    WorkspaceSearch(RuvoApi *api, QList<Channel> channels, WorkspaceSearchScope scope, Timers &timers,
                    QObject *parent = nullptr);
    ~WorkspaceSearch() override;

    // Loads the people, unless in "Find a channel" mode.
    void start();

    // A query change: on every edit, chip change, "Clear search" and "Retry" of a search error.
    void setText(const QString &text);
    void setScopeLabel(const QString &label);
    // "Retry": the people after a people error, else the query again.
    void retry();
    void loadPeople();
    // The host's conversations changed: the results are computed again over them.
    void setChannels(QList<Channel> channels);

    bool findChannel() const { return m_findChannel; }
    const QString &scopeLabel() const { return m_scope; }
    const QString &text() const { return m_text; }
    const QList<Channel> &channels() const { return m_channels; }
    bool searching() const { return m_searching; }
    bool peopleLoading() const { return m_peopleLoading; }
    // The progress strip shows.
    bool busy() const;
    // The error to show, if any.
    std::optional<QString> error() const;
    QString emptyTitle() const;
    // The second line of the empty state (none while an error shows).
    std::optional<QString> emptyLine() const;

    const QList<WorkspaceSearchPick> &results() const { return m_results; }
    int selected() const { return m_selected; }
    // Moves the selection by delta, clamped to the results; false when there are none.
    bool moveSelection(int delta);
    // The result at the selected index (clamped), if any.
    std::optional<WorkspaceSearchPick> selectedResult() const;

    quint64 generation() const { return m_generation.value(); }

signals:
    // A query change: the list goes back to its top.
    void queryReset();

private:
    void queryChanged();
    void rebuild();
    void runSearch(quint64 generation);
    static QCoro::Task<> search(Guard guard, WorkspaceSearch *self, QPointer<RuvoApi> api, QString query, bool messages,
                                bool work, Timers &timers, QList<Channel> channels);
    static QCoro::Task<> people(Guard guard, WorkspaceSearch *self, QPointer<RuvoApi> api, Timers &timers);

    QPointer<RuvoApi> m_api;
    QList<Channel> m_channels;
    bool m_findChannel;
    Timers &m_timers;
    QString m_scope;
    QString m_text;
    QString m_query; // trimmed, as asked of the server
    Generation m_generation;
    Timer m_debounce;
    bool m_searching = false;
    std::optional<QString> m_messageError;
    std::optional<QString> m_workError;
    bool m_peopleLoading = false;
    std::optional<QString> m_peopleError;
    QList<User> m_people;
    QList<Message> m_messages;
    QList<WorkspaceWorkSearchResult> m_work;
    QList<WorkspaceSearchPick> m_results;
    int m_selected = 0;
};

} // namespace ruvo
