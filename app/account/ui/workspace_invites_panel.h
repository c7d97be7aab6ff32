#pragma once
// The workspace's invite codes for an administrator: the list with each invite's status, making
// one with an expiry and a use limit (then handing it out as a link or a code), and revoking an
// active one. Shown on the account page and alone on the shell's "Invite people" page.

#include "base/clock.h"
#include "base/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ruvo {

namespace platform {
class Clipboard;
}

class BusyButton;
class FormError;

class WorkspaceInvitesPanel : public QWidget {
    Q_OBJECT
public:
    struct Args {
        std::function<QCoro::Task<QList<json::Object>>()> loadInvites;
        std::function<QCoro::Task<json::Object>(qint64 expiresHours, qint64 maxUses)> onCreateInvite;
        std::function<QCoro::Task<>(QString inviteId)> onRevokeInvite;
        QString serverUrl;
        const Clock *clock = nullptr;
        // Where the link and code are copied; none: nothing is copied.
        platform::Clipboard *clipboard = nullptr;
    };

    static inline const QString kLoadFailed = QStringLiteral("Could not load invites. Try again.");
    static inline const QString kCreateFailed =
        QStringLiteral("Could not create an invite. Check your connection and try again.");
    static inline const QString kRevokeFailed = QStringLiteral("Could not revoke this invite. Try again.");

    explicit WorkspaceInvitesPanel(Args args, QWidget *parent = nullptr);

    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    const QList<json::Object> &invites() const { return m_invites; }
    QComboBox *expiryChoice() const { return m_expiry; }
    QComboBox *limitChoice() const { return m_limit; }
    QPushButton *createButton() const;
    QPushButton *retryButton() const { return m_retry; }
    // The rows' widgets, one per invite, in the list's order.
    QList<QWidget *> rows() const { return m_rows; }

    QCoro::Task<> load();
    QCoro::Task<> create();
    QCoro::Task<> revoke(QString inviteId);

protected:
    void showEvent(QShowEvent *e) override;

private:
    void setBusy(bool busy);
    void setError(const QString &error);
    void rebuildList();
    QWidget *makeRow(const json::Object &invite);
    QCoro::Task<> showReady(QString link, QString code);

    Args m_args;
    QList<json::Object> m_invites;
    bool m_loading = true;
    bool m_busy = false;
    bool m_loadStarted = false;
    QString m_error;

    QComboBox *m_expiry = nullptr;
    QComboBox *m_limit = nullptr;
    BusyButton *m_create = nullptr;
    FormError *m_errorLabel = nullptr;
    QPushButton *m_retry = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listColumn = nullptr;
    QList<QWidget *> m_rows;
};

} // namespace ruvo
