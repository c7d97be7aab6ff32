#pragma once
// Issues an agent access token after the administrator confirms with their password and an
// authenticator code, then shows the token once. The token is a secret: it lives only in this
// dialog (its state and the label showing it) and goes with it; it is never logged, stored or put
// into an error text, and reaches the clipboard only when "Copy" is pressed. The password and the
// code live only in their fields and are cleared once the token is issued. The dialog goes one
// way: form, then token; an outside click never closes it, and once the token shows only "Done"
// does.

#include "base/guard.h"
#include "kit/ui/modal.h"
#include "kit/ui/staged_dialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace ruvo {

namespace platform {
class Clipboard;
}

class RuvoApi;

// Writes plain text to the clipboard; answers true once the write is done.
using ClipboardWrite = std::function<QCoro::Task<bool>(QString text)>;
// Writes to clipboard; without one every write fails.
ClipboardWrite clipboardWrite(platform::Clipboard *clipboard);

class AgentTokenDialog : public StagedDialog {
    Q_OBJECT
public:
    AgentTokenDialog(RuvoApi &api, QString agentId, QString agentName, ClipboardWrite copy, QWidget *parent = nullptr);
    ~AgentTokenDialog() override;

    // Shows the dialog over context; answers true when closed with "Done".
    static QCoro::Task<bool> ask(QWidget *context, RuvoApi &api, QString agentId, QString agentName,
                                 ClipboardWrite copy);

    bool isIssued() const { return m_issued; }
    bool isBusy() const { return m_busy; }
    bool isCopied() const { return m_copied; }
    QLineEdit *passwordField() const { return m_password; }
    QLineEdit *codeField() const { return m_code; }
    QString errorText() const;

private:
    QCoro::Task<> create();
    QCoro::Task<> copy();
    void showForm();
    void showToken();
    void setBusy(bool busy);
    Route *route() const;

    QPointer<RuvoApi> m_api;
    QString m_agentId;
    QString m_agentName;
    ClipboardWrite m_copyWrite;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_code = nullptr;
    QLabel *m_error = nullptr;
    QPlainTextEdit *m_tokenText = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_copyButton = nullptr;
    QString m_token;
    bool m_issued = false;
    bool m_busy = false;
    bool m_copied = false;
};

} // namespace ruvo
