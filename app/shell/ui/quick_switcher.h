#pragma once
// The shell's quick switcher: a dialog that finds a conversation or a person by name on the
// device and answers the pick. The workspace search view can take its place through the
// shell's askQuickSwitch hook; this one searches no messages or work items.

#include "server/api_models.h"
#include "shell/shell_navigation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;

namespace ruvo {

class RuvoApi;

class QuickSwitcher : public QWidget {
    Q_OBJECT
public:
    static inline const QString kFindChannel = QStringLiteral("Find a channel");
    static inline const QString kSearchWide = QStringLiteral("Search people, channels and messages");
    static inline const QString kSearchNarrow = QStringLiteral("Search your workspace");
    static inline const QString kNoMatches = QStringLiteral("No matches yet");
    static inline const QString kNoChannels = QStringLiteral("No channels yet");
    static inline const QString kWhat = QStringLiteral("What are you looking for?");
    static inline const QString kTryChannel = QStringLiteral("Try part of a channel name.");
    static inline const QString kTryAnything = QStringLiteral("Try a name, a channel or a few words from a conversation.");

    // people: the workspace's members to offer (ignored in "Find a channel" mode).
    QuickSwitcher(QList<Channel> channels, QList<User> people, QuickSwitchScope scope, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QListWidget *results() const { return m_list; }
    const QList<QuickSwitchPick> &picks() const { return m_picks; }
    void setPeople(QList<User> people);
    // Closes the route with the selected result.
    void pickSelected();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();

    QList<Channel> m_channels;
    QList<User> m_people;
    QuickSwitchScope m_scope;
    QLineEdit *m_field = nullptr;
    QListWidget *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyNote = nullptr;
    QList<QuickSwitchPick> m_picks;
};

// Opens the switcher over host's window and waits for the pick; loads the people (unless only
// channels are searched) while it is open.
QCoro::Task<std::optional<QuickSwitchPick>> askQuickSwitch(QWidget *host, RuvoApi *api, QList<Channel> channels,
                                                           QString meId, QuickSwitchScope scope);

} // namespace ruvo
