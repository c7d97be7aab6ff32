#pragma once
// The "Activity" page of the classic layout: the account's conversations, newest first, either
// those with unread messages or every one with a last message. It loads the list itself when it
// opens and on "Refresh activity"; a failed load keeps the rows it had.

#include "base/guard.h"
#include "kit/ui/focus_hold.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace ruvo {

class RuvoApi;
class RuvoPage;

class WorkspaceActivityPage : public QWidget {
    Q_OBJECT
public:
    WorkspaceActivityPage(RuvoApi *api, std::function<void(const Channel &)> onOpenConversation,
                          QWidget *parent = nullptr);

    bool loading() const { return m_loading; }
    bool unreadOnly() const { return m_unreadOnly; }
    void setUnreadOnly(bool on);
    const std::optional<QString> &error() const { return m_error; }
    // The rows shown now, in order.
    QList<Channel> rows() const;
    QList<QAbstractButton *> rowButtons() const;
    QString emptyTitle() const;
    QPushButton *chip(bool unread) const { return unread ? m_unreadChip : m_recentChip; }
    QAbstractButton *refreshButton() const { return m_refresh; }

    QCoro::Task<> load();

private:
    void rebuild();

    RuvoApi *m_api;
    std::function<void(const Channel &)> m_open;
    QList<Channel> m_conversations;
    bool m_loading = true;
    bool m_unreadOnly = true;
    std::optional<QString> m_error;
    Generation m_loads;
    RuvoPage *m_page = nullptr;
    QAbstractButton *m_refresh = nullptr;
    // Refresh pressed from the keyboard keeps the focus on the page while it is disabled for the load.
    FocusHold m_hold{this};
    QPushButton *m_unreadChip = nullptr;
    QPushButton *m_recentChip = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_column = nullptr;
};

} // namespace ruvo
