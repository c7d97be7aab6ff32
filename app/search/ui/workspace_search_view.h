#pragma once
// The workspace search screen: the field, the scope chips, a busy strip and one lazily built list
// of conversations, people, messages and work items, chosen by pointer or by keyboard (arrows,
// Enter, Escape). WorkspaceSearchDialog shows it 620 px wide and 76 % of the window high and
// answers the picked result.

#include "base/clock.h"
#include "search/workspace_search.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QLabel;

namespace ruvo {

class RuvoApi;
class VirtualColumn;
class SearchRows;
class SearchResultRow;

class WorkspaceSearchView : public QWidget {
    Q_OBJECT
public:
    using OnPick = std::function<void(const WorkspaceSearchPick &)>;
    struct Args {
        RuvoApi *api = nullptr;
        QList<Channel> channels;
        OnPick onPick;
        WorkspaceSearchScope scope = WorkspaceSearchScope::everything;
        // Given by the dialog: the close button, the keyboard hints and Escape.
        std::function<void()> onClose;
        Timers *timers = nullptr;
        const Clock *clock = nullptr;
        // Given by a host that keeps the view between showings (the phone's Search tab): the
        // host's conversations as they are now, taken each time the view shows.
        std::function<QList<Channel>()> currentChannels;
    };
    explicit WorkspaceSearchView(Args args, QWidget *parent = nullptr);
    ~WorkspaceSearchView() override;

    WorkspaceSearch *search() const { return m_search; }
    QLineEdit *field() const { return m_field; }
    VirtualColumn *list() const { return m_list; }
    QWidget *emptyState() const { return m_empty; }
    // Touch layout: the phone set of type roles or a window under 600 px.
    bool touchLayout() const;
    // The texts of the empty state as shown ("title|line").
    QString emptyTexts() const;
    // Whether a reveal waits for the next frame.
    bool revealQueued() const { return m_revealQueued; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class SearchRows;
    friend class SearchResultRow;
    void refreshView();
    void pick(int index);
    // "Retry" of the error notice: the notice goes away with the search it starts, so the field
    // takes the keys again.
    void retry();
    void queueReveal();
    void reveal();
    void applyWidth();

    Args m_args;
    WorkspaceSearch *m_search = nullptr;
    ChangeNotifier::Listener m_searchListener;
    SearchRows *m_rows = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_clear = nullptr;
    QToolButton *m_close = nullptr;
    QWidget *m_chipRow = nullptr;
    QList<QPushButton *> m_chips;
    QProgressBar *m_progress = nullptr;
    VirtualColumn *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyLine = nullptr;
    QWidget *m_emptyError = nullptr;
    QLabel *m_emptyErrorText = nullptr;
    QWidget *m_hints = nullptr;
    QWidget *m_topRow = nullptr;
    bool m_revealQueued = false;
};

// Opens the search over the window of context; answers the picked result, or none when closed.
class WorkspaceSearchDialog {
public:
    static QCoro::Task<std::optional<WorkspaceSearchPick>> open(QWidget *context, RuvoApi *api, QList<Channel> channels,
                                                                WorkspaceSearchScope scope, Timers *timers,
                                                                const Clock *clock);
};

} // namespace ruvo
