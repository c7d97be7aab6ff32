#pragma once
// The dialogs of the people-outside sheet: making an invite link for a company or team, a link's
// QR code, the choice of how to end the work with people from outside, and the confirmation of a
// far-reaching step. An invite's URL carries the secret that admits whoever opens it: it lives
// only in the open dialog and reaches the clipboard or another application only when asked.

#include "kit/ui/modal.h"
#include "kit/ui/staged_dialog.h"
#include "platform/services.h"
#include "server/api_models.h"
#include "shared/shared_model.h"
#include "shared/shared_store.h"

#include "kit/theme/type.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ruvo {

class RuvoApi;

// A tappable row of a row group: its label (in the danger colour when destructive) and, when
// given, a line below; its least height follows the phone layout.
class ExternalOptionRow : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        TextRole role = TextRole::rowTitle;
        int phoneHeight = 56;
        int height = 44;
        QMargins inset{12, 8, 12, 8};
    };
    ExternalOptionRow(const QString &label, const QString &line, bool destructive, Look look,
                      QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void fitHeight();

    Look m_look;
    QLabel *m_label;
    QLabel *m_line = nullptr;
};

// Room a dialog keeps to the window's edges: 16 on the phone layout, 40 otherwise.
DialogOptions sharedDialogOptions(QWidget *context, int width, const QString &name);

// Asks before a far-reaching step: "Cancel" and the confirm label on a danger button. True only
// for the confirm button; Escape and a click outside are no.
QCoro::Task<bool> confirmShared(QWidget *context, QString confirmLabel, QString body, QString title);

// Opens the QR code of an invite's URL over context's window; its copy goes to the services' clipboard.
void showExternalLinkQr(QWidget *context, const Services &services, const QString &channelName, const QString &label,
                        const QString &url);

// "New link": names the company or team, makes the invite, then shows its link with QR code,
// copy and share (through the services' clipboard and sheet). Closes with the made invite through
// "Done", else with nothing.
class ExternalNewLinkDialog : public StagedDialog {
    Q_OBJECT
public:
    // The field takes this many user-perceived characters; "Create" needs 1..kLabelLimit UTF-16
    // units after trimming.
    static constexpr int kLabelLimit = 60;

    ExternalNewLinkDialog(RuvoApi &api, const Services &services, Channel channel, SharedChannelsStorePtr store,
                          QWidget *parent = nullptr);

    // Shows the dialog over context; the made invite when closed with "Done".
    static QCoro::Task<std::optional<ChannelInvite>> ask(QWidget *context, RuvoApi &api, Services services,
                                                         Channel channel, SharedChannelsStorePtr store);

    // The trimmed label fits.
    bool ready() const;
    bool busy() const { return m_busy; }
    bool copied() const { return m_copied; }
    const std::optional<ChannelInvite> &invite() const { return m_invite; }
    QLineEdit *labelField() const { return m_field; }
    QPushButton *createButton() const { return m_create; }
    QString errorText() const;

private:
    QCoro::Task<> create();
    void copy();
    void showForm();
    void showMade(const QString &url);
    void sync();
    void fail(const QString &text);

    QPointer<RuvoApi> m_api;
    Services m_services;
    Channel m_channel;
    SharedChannelsStorePtr m_store;
    QLineEdit *m_field = nullptr;
    QLabel *m_counter = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_copyButton = nullptr;
    std::optional<ChannelInvite> m_invite;
    QString m_url;
    bool m_busy = false;
    bool m_copied = false;
};

// The QR code of one invite's URL, to scan from a phone, with "Copy link" and "Done".
class ExternalLinkQrDialog : public StagedDialog {
    Q_OBJECT
public:
    ExternalLinkQrDialog(const Services &services, QString url, QString label, QString channelName,
                         QWidget *parent = nullptr);

    bool copied() const { return m_copied; }

private:
    Services m_services;
    QString m_url;
    bool m_copied = false;
};

// How to end the work with people from outside: "keep" (stop every link, remove everyone, keep
// the history) or, for an admin, "delete" (the channel); nothing for "Cancel".
class ExternalEndDialog : public StagedDialog {
    Q_OBJECT
public:
    static inline const QString kKeep = QStringLiteral("keep");
    static inline const QString kDelete = QStringLiteral("delete");

    explicit ExternalEndDialog(bool canDelete, QWidget *parent = nullptr);

    static QCoro::Task<std::optional<QString>> ask(QWidget *context, bool canDelete);
};

} // namespace ruvo
