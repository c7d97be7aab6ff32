#pragma once
// Deleting a channel for everyone. The admin types the channel's exact name; the name and the
// channel's version go to the server as proof of intent, and the dialog refuses locally when the
// account at the keyboard is no longer the admin who opened it.

#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ruvo {

class RuvoApi;

// Shows the dialog over context's window (a click outside never closes it); true only when it
// closed after the channel was deleted.
QCoro::Task<bool> showChannelDeleteDialog(QWidget *context, RuvoApi &api, Channel channel);

class ChannelDeleteDialog : public QWidget {
    Q_OBJECT
public:
    static inline const QString kNotAdmin = QStringLiteral("Only a workspace admin can delete a channel.");
    static inline const QString kChanged =
        QStringLiteral("This channel changed. Cancel and reopen its settings before deleting it.");
    static inline const QString kFailed = QStringLiteral("Could not delete this channel. Please try again.");

    ChannelDeleteDialog(RuvoApi &api, Channel channel, QWidget *parent = nullptr);
    ~ChannelDeleteDialog() override;

    QLineEdit *nameField() const { return m_field; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *errorLabel() const { return m_error; }
    bool deleting() const { return m_deleting; }

    // Runs the deletion when the typed name matches; nothing while one runs or after closing.
    QCoro::Task<> remove();

private:
    void sync();
    void finish(bool deleted);

    RuvoApi *m_api;
    Channel m_channel;
    std::optional<QString> m_accountId; // who opened the dialog
    bool m_deleting = false;
    bool m_finished = false;
    QLineEdit *m_field = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace ruvo
