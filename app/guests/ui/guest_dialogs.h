#pragma once
// The dialogs of guest links: making a link and showing its URL and QR code, making a new link
// for a guest chat, and ending a guest chat. A link's path is a secret: it lives only in the
// dialog that shows it (and its URL only there too), reaches the clipboard or the share sheet
// only when the member asks, and is never logged or put into an error text.

#include "guests/guest_store.h"
#include "kit/ui/modal.h"
#include "kit/ui/staged_dialog.h"
#include "platform/services.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ruvo {

class RuvoApi;

// A link shown goes to the services' clipboard and sheet when asked.
// Makes a guest link: the form, then the link. Completes when the dialog closes.
QCoro::Task<> showGuestCreateSheet(QWidget *context, RuvoApi &api, Services services, GuestLinkStorePtr store);
// Shows a link just issued. Completes when the dialog closes.
QCoro::Task<> showGuestLinkDialog(QWidget *context, RuvoApi &api, Services services, QString hostAlias, QString path);
// Asks first, then replaces the chat's link and shows the new one; true when a new link was made.
// Failures are told in the window's snack bar.
QCoro::Task<bool> confirmGuestNewLink(QWidget *context, RuvoApi &api, Services services, Channel chat,
                                      GuestLinkStorePtr store);
// Ends and deletes a guest chat; true when it was ended.
QCoro::Task<bool> showGuestEndDialog(QWidget *context, RuvoApi &api, Channel chat, GuestLinkStorePtr store);

namespace guest_texts {
inline const QString kRefused = QStringLiteral("You can't make guest links. Ask an administrator.");
inline const QString kCreateFailed = QStringLiteral("Could not create the link. Please try again.");
inline const QString kNewLinkFailed = QStringLiteral("Could not make a new link. Please try again.");
inline const QString kEndFailed = QStringLiteral("Could not end this chat. Please try again.");
inline const QString kGone = QStringLiteral("This guest link no longer exists.");
} // namespace guest_texts

// "Stay anonymous" with its note and a switch; one control to assistive technology. Pressing
// anywhere on the row flips the switch.
class AnonymousSwitch : public QWidget {
    Q_OBJECT
public:
    explicit AnonymousSwitch(bool value, QWidget *parent = nullptr);

    bool value() const;
    void setValue(bool value);
    // Off while the dialog is busy: the switch shows its value but cannot change.
    void setInteractive(bool interactive);
    QCheckBox *box() const { return m_box; }

signals:
    void changed(bool value);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCheckBox *m_box;
};

// A new link's form, then the link itself (URL, QR code, copy and share).
class GuestLinkDialog : public StagedDialog {
    Q_OBJECT
public:
    // With no path the dialog opens on the form; store (may be null) remembers a link made.
    GuestLinkDialog(RuvoApi &api, const Services &services, GuestLinkStorePtr store, std::optional<QString> path,
                    QString hostAlias, QWidget *parent = nullptr);
    ~GuestLinkDialog() override;

    bool isBusy() const { return m_busy; }
    bool isCopied() const { return m_copied; }
    // Showing a link (as opposed to the form).
    bool showsLink() const { return m_path.has_value(); }
    QString errorText() const;
    QLineEdit *labelField() const { return m_label; }
    AnonymousSwitch *anonymousSwitch() const { return m_switch; }

    // Makes the link from the form; nothing while one is being made.
    QCoro::Task<> create();
    QCoro::Task<> copy();

private:
    void showForm();
    void showLink();
    void setBusy(bool busy);
    void showError(const QString &text);

    QPointer<RuvoApi> m_api;
    Services m_services;
    GuestLinkStorePtr m_store;
    std::optional<QString> m_path;
    QString m_hostAlias;
    bool m_anonymous = false;
    bool m_busy = false;
    bool m_copied = false;
    QLineEdit *m_label = nullptr;
    QLabel *m_counter = nullptr;
    AnonymousSwitch *m_switch = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_copyButton = nullptr;
};

// "Make a new link?": closes with the member's anonymous choice, or with nothing.
class GuestNewLinkConfirm : public DialogPanel {
    Q_OBJECT
public:
    explicit GuestNewLinkConfirm(bool anonymous, QWidget *parent = nullptr);
    AnonymousSwitch *anonymousSwitch() const { return m_switch; }

private:
    AnonymousSwitch *m_switch;
};

// "End and delete this chat?": not closed from outside, and not at all while it works.
class GuestEndDialog : public DialogPanel {
    Q_OBJECT
public:
    GuestEndDialog(RuvoApi &api, Channel chat, GuestLinkStorePtr store, QWidget *parent = nullptr);

    bool isBusy() const { return m_busy; }
    QString errorText() const;
    QPushButton *endButton() const { return m_end; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Ends the chat; nothing while it runs.
    QCoro::Task<> end();

private:
    void setBusy(bool busy);

    QPointer<RuvoApi> m_api;
    Channel m_chat;
    GuestLinkStorePtr m_store;
    bool m_busy = false;
    bool m_finished = false;
    QLabel *m_error;
    QPushButton *m_cancel;
    QPushButton *m_end;
};

} // namespace ruvo
