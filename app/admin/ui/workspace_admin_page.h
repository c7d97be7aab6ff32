#pragma once
// The admin's page of workspace members: find a member, suspend or restore an account, choose
// who may make guest links. Members stay the server's objects; a change merges the server's
// answer into the list without moving the row. Loads carry no generation on purpose: the last
// answer to arrive wins. Agents follow the member list in their own section when the workspace
// has them on. The page is one virtual column (the texts and search above, a row per shown
// member, the agents below), so only the rows on screen are widgets, whatever the member count.

#include "base/json.h"
#include "admin/admin_members.h"
#include "kit/ui/virtual_column.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace ruvo {

class RuvoApi;
class RuvoHeaderButton;

// "Guest links" and a switch in one control, read as "Guest links for <name>". Without a change
// action it is disabled.
class GuestLinksSwitch : public QAbstractButton {
    Q_OBJECT
public:
    GuestLinksSwitch(const QString &memberName, bool value, bool compact, bool startAligned,
                     std::function<void(bool)> onChange, QWidget *parent = nullptr);

    bool value() const { return m_value; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void nextCheckState() override {} // the value changes only with the server's answer
    bool event(QEvent *e) override;

private:
    QSizeF track() const;

    bool m_value;
    bool m_compact;
    bool m_startAligned;
    std::function<void(bool)> m_onChange;
};

struct WorkspaceAdminHooks {
    // The agents' administration after the member list; empty: no agents section.
    std::function<QWidget *(QWidget *parent)> agentsSection{};
};

class WorkspaceAdminPage : public QWidget, private VirtualRows {
    Q_OBJECT
public:
    using Hooks = WorkspaceAdminHooks;

    static inline const QString kLoadFailed =
        QStringLiteral("Could not load members. Check your connection and try again.");
    static inline const QString kChangeFailed =
        QStringLiteral("The change could not be confirmed. Refresh before trying again.");

    explicit WorkspaceAdminPage(RuvoApi *api, Hooks hooks = {}, QWidget *parent = nullptr);
    ~WorkspaceAdminPage() override;

    const QList<json::Object> &members() const { return m_members; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &busyMemberId() const { return m_busy; }
    bool agentsOn() const { return m_agentsOn; }
    QString query() const { return m_query; }
    // Ids of the rows shown now, in order.
    QStringList shownIds() const;
    QLineEdit *searchField() const { return m_search; }
    RuvoHeaderButton *refreshButton() const { return m_refresh; }

    QCoro::Task<> load();
    QCoro::Task<> checkAgents();
    QCoro::Task<> setGuestLinks(json::Object member, bool value);
    QCoro::Task<> change(json::Object member);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    QWidget *createRow(int kind, QWidget *parent) override;
    void bindRow(QWidget *row, int index) override;
    void unbindRow(QWidget *row) override;
    int estimateHeight(int index, int width) const override;

    void setQuery(const QString &query);
    void rebuildList();
    void applyFilter();
    void setEntries();
    void syncChrome();
    void showAgents();
    QWidget *row(const json::Object &member, int activeAdmins, bool compact, bool stacked);
    void replace(const QString &id, const json::Object &answer);
    void snack(const QString &text);
    bool compactNow() const;
    bool stackedNow() const;

    RuvoApi *m_api;
    Hooks m_hooks;
    QList<json::Object> m_members;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<QString> m_busy;
    QString m_query;
    bool m_agentsOn = false;

    AdminMemberSearch m_index;
    RuvoHeaderButton *m_refresh = nullptr;
    QLineEdit *m_search = nullptr;
    QLabel *m_guestNote = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_membersHeading = nullptr;
    QWidget *m_errorBox = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_empty = nullptr;
    VirtualColumn *m_column = nullptr;
    QWidget *m_head = nullptr; // the texts, the search, the error and the spinner above the rows
    QWidget *m_foot = nullptr; // "No members match your search." and the agents below them
    QList<int> m_shown;        // indices in m_members of the rows shown, in order
    int m_activeAdmins = 0;
    quint64 m_rowGeneration = 0; // raised when the members, a change or the layout change the rows
    QVBoxLayout *m_agentsSlot = nullptr;
    QPointer<QWidget> m_agents;
    bool m_compact = false;
    bool m_stacked = false;
    QString m_refocus; // the control to focus again once the rows are made again
};

} // namespace ruvo
