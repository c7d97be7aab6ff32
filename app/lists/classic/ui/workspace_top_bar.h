#pragma once
// The classic layout's top bar (history, search box, activity bell, account) and its rail (from
// 1080 px: home, direct messages, activity, saved, account). Both are stateless: they show
// their arguments and call back into the shell.

#include "server/api_models.h"

#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;

namespace ruvo {
class PersonTile;
}

namespace ruvo {

struct WorkspaceTopBarArgs {
    using Action = std::function<void()>;
    Action onSearch;
    Action onOpenActivity;
    Action onOpenAccount;
    Action onBack;    // none: no earlier entry
    Action onForward; // none: at the newest entry
    std::optional<User> me;
    qint64 unreadCount = 0;
};

class WorkspaceTopBar : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceTopBar(QWidget *parent = nullptr);
    void setArgs(WorkspaceTopBarArgs args);

    QAbstractButton *backButton() const { return m_back; }
    QAbstractButton *forwardButton() const { return m_forward; }
    QAbstractButton *searchBox() const { return m_search; }
    QAbstractButton *activityButton() const { return m_activity; }
    bool activityDot() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    WorkspaceTopBarArgs m_args;
    QAbstractButton *m_back;
    QAbstractButton *m_forward;
    QAbstractButton *m_search;
    QAbstractButton *m_activity;
    QAbstractButton *m_account;
    PersonTile *m_accountTile;
};

struct WorkspaceRailArgs {
    using Action = std::function<void()>;
    Action onOpenHome;
    Action onNewMessage;
    Action onOpenActivity;
    Action onOpenSaved;
    Action onOpenAccount;
    bool homeSelected = false;
    std::optional<User> me;
    qint64 unreadCount = 0;
};

// One rail button: a 23 px icon, selected fill, an optional count badge.
class WorkspaceRailButton : public QToolButton {
    Q_OBJECT
public:
    WorkspaceRailButton(const QString &label, int icon, QWidget *parent = nullptr);
    void set(qint64 badge, bool selected, std::function<void()> onTap);
    QString label() const { return m_label; }
    qint64 badge() const { return m_badge; }
    // The badge's text: the number, "99+" from 100; empty without one.
    QString badgeText() const;
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return QSize(48, 48); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_label;
    int m_icon;
    qint64 m_badge = 0;
    bool m_selected = false;
    std::function<void()> m_onTap;
};

class WorkspaceRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 68;
    explicit WorkspaceRail(QWidget *parent = nullptr);
    void setArgs(WorkspaceRailArgs args);
    WorkspaceRailButton *button(const QString &label) const;
    QAbstractButton *accountAvatar() const { return m_account; }

private:
    WorkspaceRailArgs m_args;
    QList<WorkspaceRailButton *> m_buttons;
    QAbstractButton *m_brand = nullptr;
    QAbstractButton *m_account = nullptr;
    PersonTile *m_accountTile = nullptr;
};

} // namespace ruvo
