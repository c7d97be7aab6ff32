#pragma once
// The one screen that sends content which did not start in a composer (a forward, dropped files,
// shared content) into conversations: a preview, the conversations to tick (unless the request
// fixes one), an optional comment, then one message per conversation with its status, retry of
// the failed ones, and the conversations sent to when it closes. A dialog in a window 760 px wide
// or more, a bottom sheet below.

#include "compose/sharing/send_to.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace ruvo {

class MessageOutbox;
class RuvoApi;

class SendToSheet : public QWidget {
    Q_OBJECT
public:
    // phone: the bottom-sheet sizes (taller rows and buttons).
    SendToSheet(SendToSheetState *state, bool phone, QWidget *parent = nullptr);
    ~SendToSheet() override;

    SendToSheetState *state() const { return m_state; }
    QLineEdit *searchField() const { return m_search; }
    QPlainTextEdit *commentField() const { return m_comment; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // The user closed the sheet (close button, Cancel, Close) or every target was sent.
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sync();
    void rebuildRows();
    void syncProgress();
    void startSend(bool retry);

    QPointer<SendToSheetState> m_state;
    bool m_phone;
    QToolButton *m_close = nullptr;
    QWidget *m_picker = nullptr;
    QLineEdit *m_search = nullptr;
    QStackedWidget *m_pickerPages = nullptr;
    QLabel *m_loadError = nullptr;
    QWidget *m_loadingPage = nullptr;
    QScrollArea *m_list = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_preparing = nullptr;
    QVBoxLayout *m_progressLayout = nullptr;
    QScrollArea *m_progressScroll = nullptr;
    QPlainTextEdit *m_comment = nullptr;
    QLabel *m_bodyError = nullptr;
    QLabel *m_footerStatus = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_send = nullptr;
    QString m_shownQuery;
    QList<Channel> m_shownChannels;
    QList<QWidget *> m_pickRows;   // in list order
    QList<QWidget *> m_targetRows; // in target order
    bool m_rowsBuilt = false;
    ChangeNotifier::Listener m_listener;
};

struct SendToSheetOptions {
    // Shown until the sheet's own load answers; nullopt: the signed-in shell's list, if any.
    std::optional<QList<Channel>> channels{};
    // Whether the session that opened the sheet still stands; empty counts as yes.
    std::function<bool()> sessionCurrent{};
};

// Opens the sheet over the window of context and completes, once it closed, with the
// conversations sent to (nullopt when none was, or when context has no window to open in).
QCoro::Task<std::optional<SendToResult>> showSendToSheet(QWidget *context, RuvoApi &api, MessageOutbox &outbox,
                                                         SendToRequest request, SendToSheetOptions options = {});

} // namespace ruvo
