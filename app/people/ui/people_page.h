#pragma once
// The people page: the workspace's members (or one conversation's) grouped by presence, filtered
// by a search text, refreshed every 15 s, held still under the pointer or the keyboard focus, each
// offering "Message" to open a direct conversation through the owner's callback.

#include "base/clock.h"
#include "people/people_roster.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace ruvo {

class RuvoApi;
class RuvoPage;
class RuvoHeaderButton;
class VirtualColumn;
class PeopleRows;
class MemberRow;

class PeoplePage : public QWidget {
    Q_OBJECT
public:
    struct Args {
        RuvoApi *api = nullptr;
        std::optional<Channel> channel;
        // Given a direct conversation after "Message"; none: no row offers "Message".
        std::function<void(const Channel &)> onOpenConversation;
        bool embedded = false;
        // People in a call now; none: nobody is shown as in a call.
        std::optional<QSet<QString>> peopleInCall;
        // The 15 s refresh's timers: a page cannot be made without them.
        Timers &timers;
    };
    explicit PeoplePage(Args args, QWidget *parent = nullptr);
    ~PeoplePage() override;

    PeopleRoster *roster() const { return m_roster; }
    QLineEdit *field() const { return m_field; }
    VirtualColumn *list() const { return m_list; }
    RuvoPage *page() const { return m_page; }
    // The groups as built last.
    const QList<PeopleGroup> &groups() const { return m_groups; }
    // What the page shows, top to bottom ("notice:…", "group:Connected now  2", "row:…", "text:…").
    QStringList shown() const;
    // Status words of a member in a group, as the rows show them.
    std::optional<QString> statusWords(const User &user, const PeopleGroup &group) const;
    QString statusLabel(const User &user, const PeopleGroup &group) const;
    bool compactLayout() const;
    void message(const User &user);
    void clearSearch();
    // The call states changed.
    void setPeopleInCall(std::optional<QSet<QString>> people);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class PeopleRows;
    friend class MemberRow;
    void rebuild();
    void rebuildOnce();
    void rebuildChrome();
    void focusChanged(QWidget *now);

    Args m_args;
    PeopleRoster *m_roster = nullptr;
    ChangeNotifier::Listener m_rosterListener;
    PeopleRows *m_rows = nullptr;
    RuvoPage *m_page = nullptr;
    QWidget *m_body = nullptr;
    RuvoHeaderButton *m_refresh = nullptr;
    QProgressBar *m_progress = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_clear = nullptr;
    QWidget *m_notice = nullptr;
    QLabel *m_noticeText = nullptr;
    QPushButton *m_tryAgain = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_showEveryone = nullptr;
    VirtualColumn *m_list = nullptr;
    QList<PeopleGroup> m_groups;
    bool m_rebuilding = false;
    bool m_rebuildAgain = false;
    struct Entry {
        int group = 0;
        int row = -1; // -1: the group's header
    };
    QList<Entry> m_entries;
};

} // namespace ruvo
