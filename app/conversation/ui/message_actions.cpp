/*
 * Runs what a person can do to a message: react, edit, delete, save and forward, each as a
 * coroutine using the conversation's ChatSend. Handlers and row callbacks start them, and they
 * check what is still alive, because the screen or the ChatSend can go during a wait. Edit and
 * delete first await a dialog's bool result; failures of all but forwarding become snack bar
 * notices while the screen lives. Edit alone loops, opening its dialog again with the typed text,
 * and hands the text to the composer when the message or the screen is gone.
 */
#include "conversation/ui/message_actions.h"

#include "base/async.h"
#include "base/guard.h"
#include "compose/sharing/ui/forward_message.h"
#include "compose/conversation_drafts.h"
#include "conversation/chat_send.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/modal.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"

#include <QLabel>
#include <QAbstractTextDocumentLayout>
#include <cmath>
#include <QKeyEvent>
#include <QTextBlock>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace ruvo {

namespace {

// A task that is already finished, for callbacks that must return something to await after the
// screen has gone.
QCoro::Task<> nothing() { co_return; }

// The edit dialog's field: as tall as its text, one to three lines, scrolling only beyond that.
// Return saves as in the composer (so does Ctrl+Return); Shift+Return starts a new line.
class EditField : public QPlainTextEdit {
public:
    explicit EditField(const QString &text)
    {
        setObjectName(QStringLiteral("editMessageField"));
        setPlainText(text);
        moveCursor(QTextCursor::End);
        setTabChangesFocus(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitText(); });
        // The text was set before the connection above, so the first fit has to be asked for.
        fitText();
    }
    // The hints repeat the height fitText() set, so the layout follows the text instead of the
    // editor's default size.
    QSize sizeHint() const override { return {320, height()}; }
    QSize minimumSizeHint() const override { return {120, height()}; }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            if (e->modifiers() & Qt::ShiftModifier) {
                textCursor().insertText(QStringLiteral("\n"));
            } else if (Route *route = Route::of(this)) {
                // Gives the dialog the same true result as its Save button, which edit() awaits.
                route->close(true);
            }
            e->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }

private:
    void fitText()
    {
        // What the blocks take (the first one includes the top margin), up to three lines.
        qreal content = 0, line = fontMetrics().lineSpacing();
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            content += blockBoundingRect(b).height();
        if (const QTextLayout *first = document()->begin().layout(); first && first->lineCount() > 0)
            line = first->lineAt(0).height();
        const qreal margin = document()->documentMargin();
        // With lines of 18, a margin of 4 and a frame of 1, one line gives content 22 and a height
        // of 22 + 4 + 1 + 2 = 29; from three lines on, shown stays at 58 and the height at 65.
        const qreal shown = std::clamp(content, line + margin, 3 * line + margin);
        // The field scrolls only when its viewport is shorter than content + margin + 1.
        const int h = int(std::ceil(shown + margin + 1)) + 2 * frameWidth();
        // Setting the height can lay the document out again and bring a further call; the
        // comparison ends that round.
        if (h != height()) {
            setFixedHeight(h);
            updateGeometry();
        }
    }
};

// A muted quote of the message: at most four lines, the last cut with an ellipsis.
class QuotedBody : public QWidget {
public:
    QuotedBody(QString text, QWidget *parent) : QWidget(parent), m_text(std::move(text))
    {
        setObjectName(QStringLiteral("deletedBody"));
        setAccessibleName(m_text);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Uses the same line breaking as painting, so the room asked for matches what is drawn: text
    // that wraps into six lines counts as four, or 72 pixels at a spacing of 18.
    int heightForWidth(int width) const override { return int(lines(width).size()) * fontMetrics().lineSpacing(); }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }

    // The lines shown at this width.
    QStringList lines(int width) const
    {
        QStringList out;
        QTextLayout layout(m_text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A new line has no extent until it gets a width, so this comes before its length is
            // read.
            line.setLineWidth(width);
            if (out.size() == kMaxLines - 1) {
                // The fourth line takes the whole rest of the text, with line breaks and runs of
                // spaces made single spaces, so an ellipsis appears only when that rest does not
                // fit.
                const QString rest = m_text.mid(line.textStart()).simplified();
                const QString cut = fontMetrics().elidedText(rest, Qt::ElideRight, width);
                out.append(cut);
                break;
            }
            out.append(m_text.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        return out;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(RuvoContext::of(this).ruvo().inkMuted);
        p.setFont(font());
        int y = fontMetrics().ascent();
        for (const QString &line : lines(width())) {
            p.drawText(0, y, line);
            y += fontMetrics().lineSpacing();
        }
    }

private:
    static constexpr int kMaxLines = 4;
    QString m_text;
};

} // namespace

// As a child of context this object dies with it; the ChatSend is not owned, only watched through
// a QPointer.
MessageActions::MessageActions(ChatSend &send, QWidget *context) : QObject(context), m_send(&send), m_context(context)
{}

// Overwrites five handlers of base and leaves the others as given. The handlers can be called
// after this object is gone and then do nothing; otherwise they start the action without waiting
// for it to finish.
MessageActionHandlers MessageActions::handlers(MessageActionHandlers base)
{
    const Guard alive(this);
    base.toggleReaction = [this, alive](const Message &m, const QString &emoji) {
        if (alive)
            ruvo::detach(toggleReaction(m, emoji));
    };
    base.forward = [this, alive](const Message &m) {
        if (alive)
            ruvo::detach(forward(m));
    };
    base.save = [this, alive](const Message &m) {
        if (alive)
            ruvo::detach(save(m));
    };
    base.edit = [this, alive](const Message &m) {
        if (alive)
            ruvo::detach(edit(m));
    };
    base.remove = [this, alive](const Message &m) {
        if (alive)
            ruvo::detach(remove(m));
    };
    return base;
}

MessageRowCallbacks MessageActions::rowCallbacks(MessageMenuContext menu, MessageActionHandlers base)
{
    const MessageActionHandlers all = handlers(std::move(base));
    QPointer<QWidget> context = m_context;
    MessageRowCallbacks callbacks;
    // These lambdas hand on a task and are not coroutines themselves: a coroutine lambda would
    // read its captures from the lambda object after a suspension, when that object may be gone.
    callbacks.onActions = [context, menu, all](Message m) -> QCoro::Task<> {
        if (context)
            return pickReaction(context, std::move(m), menu, all);
        return nothing();
    };
    callbacks.onActionsAt = [context, menu, all](Message m, QPoint at) -> QCoro::Task<> {
        if (context)
            return pickReaction(context, std::move(m), menu, all, at);
        return nothing();
    };
    callbacks.onReactAt = [context, menu, all](Message m, QPoint at) -> QCoro::Task<> {
        if (context)
            return pickReaction(context, std::move(m), menu, all, at, true);
        return nothing();
    };
    // Taken from the guarded set rather than from base, so the chips and the save button run the
    // same actions as the menu.
    callbacks.onToggleReaction = all.toggleReaction;
    callbacks.onSave = all.save;
    return callbacks;
}

void MessageActions::tell(const QString &text) const
{
    if (!m_context)
        return;
    if (SnackBarHost *bars = scopeOf<SnackBarHost>(m_context))
        bars->showSnackBar(text, SnackBarHost::standardDuration);
}

// The message and emoji come by value so that they live in the coroutine, whatever happens to the
// caller's. A failure is told only if the guard still holds after the wait.
QCoro::Task<> MessageActions::toggleReaction(Message message, QString emoji)
{
    const Guard alive = Guard(this).also([this] { return !m_context.isNull() && !m_send.isNull(); });
    if (!alive)
        co_return;
    try {
        QCoro::Task<> toggling = m_send->toggleReaction(message, emoji);
        co_await std::move(toggling);
    } catch (...) {
        if (alive)
            tell(ChatSend::failureMessage(std::current_exception()));
    }
}

QCoro::Task<> MessageActions::edit(Message message)
{
    const Guard alive = Guard(this).also([this] { return !m_context.isNull() && !m_send.isNull(); });
    if (!alive)
        co_return;
    // The account's drafts outlive the conversation: an answer after the person left it keeps
    // the words there.
    const QPointer<ConversationDrafts> drafts = m_send->drafts();
    // Copied before the first wait, because m_send may be null by the time a failure needs it.
    const QString channelId = m_send->channelId();
    // A save that fails opens the dialog again with what was typed: the words are not lost to a
    // dropped connection, and Cancel still lets them go. A message deleted meanwhile has nothing
    // left to edit.
    QString draft = message.body();
    while (alive) {
        auto *panel = new DialogPanel(kEditTitle);
        auto *field = new EditField(draft);
        field->setAccessibleName(kEditTitle);
        // The text outlives the field, which goes with the dialog.
        auto text = std::make_shared<QString>(draft);
        // The shared text starts as the draft and follows each change, so saving an untouched
        // field sends the draft.
        QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, text] { *text = field->toPlainText(); });
        panel->setBody(field);
        panel->addAction(QStringLiteral("Cancel"), false, ActionLook::text, QStringLiteral("editCancel"));
        panel->addAction(QStringLiteral("Save"), true, ActionLook::filled, QStringLiteral("editSave"));
        Route *route = openDialog(m_context, panel, DialogOptions{.name = QStringLiteral("editMessageDialog")});
        field->setFocus(Qt::OtherFocusReason);
        QCoro::Task<std::optional<bool>> asking = routeResult<bool>(route);
        const std::optional<bool> yes = co_await std::move(asking);
        // Cancel gives false and a dialog closed without a result gives no value; both let the
        // typed text go.
        if (!alive || !yes.value_or(false))
            co_return;
        try {
            // The bool that comes back is not used: only an exception can lead to another round.
            QCoro::Task<bool> editing = m_send->edit(message, *text);
            co_await std::move(editing);
            co_return;
        } catch (...) {
            const QString failure = ChatSend::failureMessage(std::current_exception());
            if (alive && m_send->shows(message.id())) {
                tell(failure);
            } else if (alive) {
                // The message went meanwhile: there is no dialog to open again, the words wait in the composer.
                ChatSend::keepInComposer(drafts, channelId, *text);
                tell(failure);
            } else {
                // The conversation is gone, and with it its notices: the words wait in its composer.
                ChatSend::keepInComposer(drafts, channelId, *text);
            }
        }
        // Another round needs a living screen and a message still shown; in the other cases the
        // text has already been handed to keepInComposer().
        if (!alive || !m_send->shows(message.id()))
            co_return;
        draft = *text;
    }
}

QCoro::Task<> MessageActions::remove(Message message)
{
    const Guard alive = Guard(this).also([this] { return !m_context.isNull() && !m_send.isNull(); });
    if (!alive)
        co_return;
    auto *panel = new DialogPanel(kDeleteTitle);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    QLabel *text = textLabel(kDeleteText, TextRole::body, std::nullopt, body);
    column->addWidget(text);
    if (!message.body().isEmpty())
        column->addWidget(new QuotedBody(message.body(), body));
    panel->setBody(body);
    panel->addAction(QStringLiteral("Keep message"), false, ActionLook::text, QStringLiteral("keepMessage"));
    panel->addAction(QStringLiteral("Delete message"), true, ActionLook::danger, QStringLiteral("deleteMessage"));
    Route *route = openDialog(m_context, panel, DialogOptions{.name = QStringLiteral("deleteMessageDialog")});
    QCoro::Task<std::optional<bool>> asking = routeResult<bool>(route);
    const std::optional<bool> yes = co_await std::move(asking);
    if (!alive || !yes.value_or(false))
        co_return;
    // Runs before the request is made, so the focus can leave the row before the row goes; it is
    // not undone if deleting fails.
    if (m_refocus)
        m_refocus(message);
    try {
        QCoro::Task<> deleting = m_send->remove(message);
        co_await std::move(deleting);
    } catch (...) {
        if (alive)
            tell(ChatSend::failureMessage(std::current_exception()));
    }
}

QCoro::Task<> MessageActions::save(Message message)
{
    const Guard alive = Guard(this).also([this] { return !m_context.isNull() && !m_send.isNull(); });
    if (!alive)
        co_return;
    try {
        QCoro::Task<> saving = m_send->save(message);
        co_await std::move(saving);
        if (alive)
            tell(ChatSend::kSavedForLater);
    } catch (...) {
        if (alive)
            tell(ChatSend::kSaveFailed + ChatSend::failureMessage(std::current_exception()));
    }
}

QCoro::Task<> MessageActions::forward(Message message)
{
    // The API and the outbox are dereferenced below, so both have to be there at the start. No
    // check follows the wait, because nothing of this object is used after it.
    if (!m_context || !m_send || !m_send->api() || !m_send->outbox())
        co_return;
    QCoro::Task<std::optional<SendToResult>> forwarding =
        forwardMessage(m_context, *m_send->api(), std::move(message), *m_send->outbox());
    co_await std::move(forwarding);
}

} // namespace ruvo
