#pragma once
// The message input at the bottom of a conversation and of a thread pane: the draft's attachment
// strip, the last send problem, a rounded input box (formatting bar, add menu, a text field that
// grows from one to six lines, the voice-message tool and the send control) and the drafts'
// problem line. It edits the owner's ComposerText and asks the owner to send; it never sends or
// stores anything itself.

#include "base/notifier.h"

#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QAccessibleInterface;
class QLabel;
class QPushButton;
class QScrollArea;
class QTextEdit;

namespace ruvo {

class AttachmentComposerStrip;
class AttachmentDraftController;
class ComposerText;
class EasedValue;
class PopupMenu;
class Route;

// Whether text is a link the composer inserts: an http or https URI with a host and no white space.
bool isInsertableLink(const QString &text);

class WorkspaceComposer : public QWidget {
    Q_OBJECT
public:
    static inline const QString kLinkInvalid = QStringLiteral("Enter a complete https:// or http:// link.");
    static inline const QString kFinishCall = QStringLiteral("Finish the call to record a voice message.");
    // The send control's action for assistive technology, beside pressing it.
    static inline const QString kSendOptionsAction = QStringLiteral("Send options");

    struct Options {
        // Placeholder of the empty field and the field's accessible label.
        QString hint{};
        // Asked to send the present draft.
        std::function<void()> onSend{};
        // After every edit, in the field or by the composer itself.
        std::function<void(const QString &text)> onChanged{};
        // The draft's files (may be null: no strip, attaching disabled).
        AttachmentDraftController *attachments = nullptr;
        // The tallest the composer may be.
        int maxHeight = 320;
        // Outer padding; none gives 24 / 0 / 24 / 16 (16 / 0 / 16 / 12 with the phone type set).
        std::optional<QMargins> padding{};
        // Whether a call holds the microphone now.
        std::function<bool()> callActive{};
        // Opens the voice-message recorder; without it the voice tool is disabled.
        std::function<void()> recordVoice{};
    };

    WorkspaceComposer(ComposerText *controller, Options options, QWidget *parent = nullptr);
    ~WorkspaceComposer() override;

    void setSending(bool sending);
    void setErrorText(const std::optional<QString> &text);
    // The drafts' status; shown only while it is a problem.
    void setStatus(const QString &status, bool isProblem);
    // A button beside a problem status (an empty label hides it).
    void setStatusAction(const QString &label, std::function<void()> action);

    bool sending() const { return m_sending; }
    bool composing() const;
    bool blocked() const;
    bool canSend() const;
    bool formattingShown() const { return m_formatting; }
    // The send control's tooltip for the present state.
    QString sendTooltip() const;
    // How far the input box stands towards its focused look and towards its warning border (0 to
    // 1); both ease over 120 ms.
    qreal focusLevel() const;
    qreal warningLevel() const;

    QTextEdit *field() const;
    ComposerText *controller() const;

    // The composer's own edits; each is ignored while composing or sending.
    void format(const QString &marker);
    void submit();
    void toggleFormatting();
    // Opens the emoji sheet, the link dialog, the add menu, the send options (at a global point,
    // or at the send control) and the voice recorder.
    Route *openEmojiPanel();
    Route *openLinkDialog();
    PopupMenu *openAddMenu();
    PopupMenu *openSendOptions(std::optional<QPoint> globalPos = std::nullopt);
    void pressVoiceTool();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Field;
    class Tool;
    class SendControl;
    friend class Field;

    struct Range {
        int start;
        int end;
    };
    Range selection() const;
    // Replaces range (the selection when none) by text; the selection becomes a caret after it, or
    // the part [selectFrom, selectTo) of the inserted text.
    void replace(const QString &text, std::optional<Range> range = std::nullopt,
                 std::optional<std::pair<int, int>> select = std::nullopt);
    void pullFromController();
    void pushToController();
    void refresh();
    void updateFieldHeight();
    void fitStripArea();
    void applyTheme();
    // The box follows the field's focus and the send problem.
    void easeBox();
    QRect boxRect() const;
    static QAccessibleInterface *sendControlAccessible(const QString &className, QObject *object);

    QPointer<ComposerText> m_controller;
    Options m_options;
    bool m_sending = false;
    std::optional<QString> m_errorText;
    QString m_status;
    bool m_statusIsProblem = false;
    bool m_formatting = false;
    bool m_syncing = false;
    ChangeNotifier::Listener m_textListener;
    bool m_voiceOpen = false;

    QScrollArea *m_stripArea = nullptr;
    AttachmentComposerStrip *m_strip = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_box = nullptr;
    QWidget *m_formatBar = nullptr;
    QList<Tool *> m_formatTools;
    Tool *m_addMenu = nullptr;
    Field *m_field = nullptr;
    Tool *m_voice = nullptr;
    SendControl *m_send = nullptr;
    EasedValue *m_focusEase = nullptr;
    EasedValue *m_warningEase = nullptr;
    QWidget *m_statusRow = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_statusText = nullptr;
    QPushButton *m_statusAction = nullptr;
    std::function<void()> m_onStatusAction;
    ChangeNotifier::Listener m_attachmentsListener;
};

} // namespace ruvo
