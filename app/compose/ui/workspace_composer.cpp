/*
 * Runs the message composer: a text field with tools, an optional attachment strip, and error and
 * status lines. Text and selection are held both by the field and by a ComposerText;
 * pushToController and pullFromController copy them across, with m_syncing stopping the echo.
 * Formatting, emoji, links and the menu's new line change the text through replace, and sending
 * goes through submit, which asks canSend first. refresh works out enabled tools, tooltips and
 * heights from the current state, so a change of state must lead to it. Emoji and link answers
 * arrive later and are dropped if the text has changed.
 */
#include "compose/ui/workspace_composer.h"

#include "base/async.h"
#include "base/guard.h"
#include "compose/attachment_drafts.h"
#include "compose/composer_text.h"
#include "base/text_trim.h"
#include "compose/ui/attachment_composer_strip.h"
#include "compose/ui/composer_paste.h"
#include "kit/theme/tokens.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/workspace_motion.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/eased_value.h"
#include "kit/ui/modal.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"
#include "kit/ui/workspace_motion_effects.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <memory>

namespace ruvo {

namespace {

bool phoneAt(const QWidget *w) { return RuvoContext::of(w).type().phone; }

const QStringList &composerEmoji()
{
    static const QStringList list{QStringLiteral("👍"), QStringLiteral("\u2764\uFE0F"),
                                  QStringLiteral("😂"), QStringLiteral("🎉"),
                                  QStringLiteral("👀"), QStringLiteral("🚀")};
    return list;
}

} // namespace

// Accepts only a full http or https address with a host. A bare host name has no scheme and is
// refused, and so is a mail link; an empty string fails the validity check.
bool isInsertableLink(const QString &text)
{
    for (const QChar c : text)
        if (c.isSpace())
            return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}

// ---- the pieces

// A square icon button: a glyph of the set, or a short label standing for a formatting mark.
class WorkspaceComposer::Tool : public QAbstractButton {
public:
    Tool(const QString &tip, QWidget *parent) : QAbstractButton(parent)
    {
        setToolTip(tip);
        setAccessibleName(tip);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        WorkspacePress::attach(this, 0.97);
    }
    void setGlyph(RuvoGlyph glyph) { m_glyph = glyph; }
    void setMark(const QString &mark, bool bold, bool italic)
    {
        m_mark = mark;
        m_bold = bold;
        m_italic = italic;
    }
    QSize sizeHint() const override
    {
        const int side = phoneAt(this) ? 36 : 32;
        return {side, side};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        const RuvoTokens &t = ctx.ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool phone = ctx.type().phone;
        const qreal radius = phone ? 8 : 6;
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isEnabled() && (underMouse() || isDown())) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.fillSubtle);
            p.drawRoundedRect(box, radius, radius);
        }
        const QColor ink = isEnabled() ? t.inkMuted : t.inkFaint;
        if (m_glyph) {
            const qreal size = phone ? 22 : 18;
            const QRectF icon(QPointF((width() - size) / 2, (height() - size) / 2), QSizeF(size, size));
            RuvoGlyphPainter(*m_glyph, ink).paint(p, icon);
        } else {
            QFont f = ctx.type().button.font();
            f.setBold(m_bold);
            f.setItalic(m_italic);
            p.setFont(f);
            p.setPen(ink);
            p.drawText(rect(), Qt::AlignCenter, m_mark);
        }
        if (showsFocusRing(this)) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(t.accent, 2));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
        }
    }
    void enterEvent(QEnterEvent *e) override
    {
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent *e) override
    {
        update();
        QAbstractButton::leaveEvent(e);
    }

private:
    std::optional<RuvoGlyph> m_glyph;
    QString m_mark;
    bool m_bold = false;
    bool m_italic = false;
};

// The text field: the composer's keys come first, and an input method's composing is tracked.
class WorkspaceComposer::Field : public QTextEdit {
public:
    explicit Field(WorkspaceComposer *owner) : QTextEdit(owner), m_owner(owner)
    {
        setObjectName(QStringLiteral("composerField"));
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(true);
        setAttribute(Qt::WA_InputMethodEnabled);
        setInputMethodHints(Qt::ImhMultiLine);
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool composing() const { return m_composing; }
    // updateFieldHeight adds v twice to the fixed height to make room for these margins, so both
    // must use the same value.
    void setPadding(int h, int v) { setViewportMargins(h, v, h, v); }

protected:
    // Sorts each key in order. While an input method composes, Return and the two formatting
    // shortcuts are left to it and other keys go to QTextEdit. Repeats of a held key also go to
    // QTextEdit, so holding a shortcut formats once. Only a fresh press outside composing reaches
    // the composer's own actions.
    void keyPressEvent(QKeyEvent *e) override
    {
        // On macOS Qt reports Command as ControlModifier and Control as MetaModifier, so either
        // key works there.
        const bool command = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
        const bool ours = e->key() == Qt::Key_Return || (command && (e->key() == Qt::Key_B || e->key() == Qt::Key_I));
        if (m_composing && ours) {
            // The input method's to take.
            e->ignore();
            return;
        }
        if (m_composing || e->isAutoRepeat()) {
            QTextEdit::keyPressEvent(e);
            return;
        }
        if (command && e->key() == Qt::Key_B) {
            m_owner->format(QStringLiteral("**"));
            e->accept();
            return;
        }
        if (command && e->key() == Qt::Key_I) {
            m_owner->format(QStringLiteral("_"));
            e->accept();
            return;
        }
        if (e->key() == Qt::Key_Return) {
            // The inserted line break raises textChanged, which carries it to the controller. A
            // plain Return is consumed even when submit does nothing, so a press that cannot send
            // leaves no stray line behind.
            if (e->modifiers() & Qt::ShiftModifier)
                textCursor().insertText(QStringLiteral("\n"));
            else
                m_owner->submit();
            e->accept();
            return;
        }
        QTextEdit::keyPressEvent(e);
    }
    void inputMethodEvent(QInputMethodEvent *e) override
    {
        // The base class goes first, so any text it commits is in the document before the flag
        // changes. An empty preedit, after a commit or a cancel, ends composing; the controller is
        // told, then refresh enables the tools again.
        QTextEdit::inputMethodEvent(e);
        m_composing = !e->preeditString().isEmpty();
        if (ComposerText *text = m_owner->m_controller)
            text->setComposing(m_composing);
        m_owner->refresh();
    }
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        // Files go to the conversation's drop zone around the field, never in as their paths.
        const QList<QUrl> urls = e->mimeData() ? e->mimeData()->urls() : QList<QUrl>();
        // One local file is enough to pass on the whole drag: ignoring it lets Qt offer it to the
        // widgets around the field. Web links and plain text still go to QTextEdit.
        if (std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &u) { return u.isLocalFile(); })) {
            e->ignore();
            return;
        }
        QTextEdit::dragEnterEvent(e);
    }
    void focusInEvent(QFocusEvent *e) override
    {
        QTextEdit::focusInEvent(e);
        m_owner->easeBox();
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QTextEdit::focusOutEvent(e);
        m_owner->easeBox();
    }
    // A draft restored before the field had its width was measured wrapped: measure it again.
    void resizeEvent(QResizeEvent *e) override
    {
        QTextEdit::resizeEvent(e);
        // Height changes are skipped because updateFieldHeight itself sets the height, and
        // answering those would call it back from its own work.
        if (e->oldSize().width() != e->size().width())
            m_owner->updateFieldHeight();
    }

private:
    WorkspaceComposer *m_owner;
    bool m_composing = false;
};

// The send glyph, or a turning ring while sending (a still "more" glyph under reduced motion);
// a change of face cross-fades.
class WorkspaceComposer::SendControl : public QAbstractButton {
public:
    enum class Face { send, busy, still };

    explicit SendControl(WorkspaceComposer *owner) : QAbstractButton(owner), m_owner(owner)
    {
        setObjectName(QStringLiteral("sendControl"));
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        m_press = WorkspacePress::attach(this, 0.97);
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(140);
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_mix = v.toDouble();
            update();
        });
        // Six degrees every 16 ms makes 60 steps for a turn, so the ring goes round in about 960
        // ms.
        m_spin.setInterval(16);
        connect(&m_spin, &QTimer::timeout, this, [this] {
            m_angle = std::fmod(m_angle + 6, 360.0);
            update();
        });
        m_longPress.setSingleShot(true);
        m_longPress.setInterval(500);
        connect(&m_longPress, &QTimer::timeout, this, [this] {
            // Asked when the 500 ms are over, not at the press. If nothing can be sent, the flag
            // stays false and the release counts as an ordinary click, which submit checks again.
            if (m_owner->canSend()) {
                m_longPressed = true;
                m_owner->openSendOptions();
            }
        });
        connect(this, &QAbstractButton::clicked, this, [this] {
            // Reads and clears the flag in one step: the click that ends a long press is dropped,
            // and the next one sends. Without this, opening the options would also send the
            // message on release.
            if (!std::exchange(m_longPressed, false))
                m_owner->submit();
        });
    }
    Face face() const { return m_face; }
    WorkspaceComposer *owner() const { return m_owner; }
    void setFace(Face face, bool animate)
    {
        // refresh calls this after each keystroke; without the early return every call would
        // restart the fade.
        if (face == m_face)
            return;
        m_from = m_face;
        m_face = face;
        m_fade->stop();
        if (animate) {
            m_mix = 0;
            m_fade->start();
        } else {
            // Set by hand, since a fade stopped halfway would otherwise leave both faces half
            // visible.
            m_mix = 1;
        }
        if (m_face == Face::busy)
            m_spin.start();
        else
            m_spin.stop();
        update();
    }
    // Changes the colours and the press effect only. The button itself stays enabled, so clicks
    // still arrive and submit decides whether to send.
    void setCanSend(bool can)
    {
        m_can = can;
        m_press->setEnabled(can);
        update();
    }
    QSize sizeHint() const override
    {
        const int side = phoneAt(this) ? 36 : 32;
        return {side, side};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        const RuvoTokens &t = ctx.ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool phone = ctx.type().phone;
        const qreal radius = phone ? 8 : 6;
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(m_can ? t.accent : t.fillSubtle);
        p.drawRoundedRect(box, radius, radius);
        const QColor ink = m_can ? t.onAccent : t.inkFaint;
        // m_mix runs from 0 to 1 during a fade. At 0.25 the old face is drawn at 0.75 and the new
        // one over it at 0.25; at 1 the old face is left out.
        if (m_mix < 1) {
            p.setOpacity(1 - m_mix);
            paintFace(p, m_from, ink, phone);
        }
        p.setOpacity(m_mix);
        paintFace(p, m_face, ink, phone);
        p.setOpacity(1);
        if (showsFocusRing(this)) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(t.emphasis, 2));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
        }
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // A secondary click opens the options at the pointer. Returning before the base class and
        // the timer keeps it from pressing the button or starting a long press.
        if (e->button() == Qt::RightButton) {
            m_owner->openSendOptions(e->globalPosition().toPoint());
            e->accept();
            return;
        }
        // Cleared at each press, because a long press released outside the button gives no click
        // that would clear it.
        m_longPressed = false;
        m_longPress.start();
        QAbstractButton::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        m_longPress.stop();
        QAbstractButton::mouseReleaseEvent(e);
    }

private:
    void paintFace(QPainter &p, Face face, const QColor &ink, bool phone)
    {
        if (face == Face::busy) {
            const QRectF ring(QPointF((width() - 16) / 2.0, (height() - 16) / 2.0), QSizeF(16, 16));
            RuvoBusyRing::paint(p, ring, m_angle, ink);
            return;
        }
        const qreal size = face == Face::still ? 18 : (phone ? 22 : 18);
        const QRectF icon(QPointF((width() - size) / 2, (height() - size) / 2), QSizeF(size, size));
        RuvoGlyphPainter(face == Face::still ? RuvoGlyph::more : RuvoGlyph::send, ink).paint(p, icon);
    }

    WorkspaceComposer *m_owner;
    WorkspacePress *m_press;
    QVariantAnimation *m_fade;
    QTimer m_spin;
    QTimer m_longPress;
    bool m_longPressed = false;
    qreal m_angle = 0;
    double m_mix = 1;
    Face m_face = Face::send;
    Face m_from = Face::send;
    bool m_can = false;
};

namespace {

// Assistive technology presses the send control, or asks for its options as a long press or a
// secondary click would.
class SendControlAccessible : public QAccessibleWidget {
public:
    SendControlAccessible(QWidget *control, WorkspaceComposer *owner)
        : QAccessibleWidget(control, QAccessible::Button), m_owner(owner)
    {}
    QStringList actionNames() const override
    {
        return {QAccessibleActionInterface::pressAction(), WorkspaceComposer::kSendOptionsAction};
    }
    void doAction(const QString &name) override
    {
        if (!m_owner)
            return;
        // Goes through click(), so it takes the same path to submit as the mouse. The options get
        // no position and are placed at the button by openSendOptions.
        if (name == QAccessibleActionInterface::pressAction())
            static_cast<QAbstractButton *>(widget())->click();
        else if (name == WorkspaceComposer::kSendOptionsAction)
            m_owner->openSendOptions();
    }

private:
    QPointer<WorkspaceComposer> m_owner;
};

} // namespace

// Qt offers objects to each installed factory, so anything but a SendControl gets null and is left
// to the others. SendControl has no Q_OBJECT of its own, so the class name cannot identify it and
// the cast does.
QAccessibleInterface *WorkspaceComposer::sendControlAccessible(const QString &, QObject *object)
{
    auto *control = dynamic_cast<SendControl *>(object);
    return control ? new SendControlAccessible(control, control->owner()) : nullptr;
}

// ---- the link dialog

namespace {

// Asks for one address and closes its route with it; Cancel closes the route without a value. It
// does not change the message itself: insertAfter does that once the answer is in.
class LinkDialog : public QWidget {
public:
    LinkDialog(const QString &initial, QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("composerLinkDialog"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 16);
        column->setSpacing(8);
        QLabel *title = textLabel(QStringLiteral("Insert link"), TextRole::paneTitle, std::nullopt, this);
        title->setWordWrap(false);
        column->addWidget(title);
        column->addSpacing(8);
        QLabel *label = textLabel(QStringLiteral("Link URL"), TextRole::body, std::nullopt, this);
        label->setWordWrap(false);
        column->addWidget(label);
        m_field = new QLineEdit(initial, this);
        m_field->setObjectName(QStringLiteral("linkField"));
        m_field->setAccessibleName(QStringLiteral("Link URL"));
        m_field->setPlaceholderText(QStringLiteral("https://example.com"));
        m_field->setInputMethodHints(Qt::ImhUrlCharactersOnly);
        m_field->setMinimumWidth(320);
        label->setBuddy(m_field);
        column->addWidget(m_field);
        m_error = textLabel(QString(), TextRole::body, Token::danger, this, QStringLiteral("linkError"));
        m_error->hide();
        column->addWidget(m_error);
        auto *row = new QHBoxLayout;
        row->addStretch();
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName(QStringLiteral("linkCancel"));
        auto *insert = new QPushButton(QStringLiteral("Insert link"), this);
        insert->setObjectName(QStringLiteral("linkInsert"));
        row->addWidget(cancel);
        row->addWidget(insert);
        column->addLayout(row);
        connect(cancel, &QPushButton::clicked, this, [this] {
            if (m_route)
                m_route->close();
        });
        connect(insert, &QPushButton::clicked, this, [this] { submit(); });
        connect(m_field, &QLineEdit::returnPressed, this, [this] { submit(); });
    }
    // Given after construction, because openDialog needs the finished widget before it can return
    // a route.
    void setRoute(Route *route) { m_route = route; }
    QLineEdit *field() const { return m_field; }

private:
    void submit()
    {
        const QString link = m_field->text().trimmed();
        if (!isInsertableLink(link)) {
            m_error->setText(WorkspaceComposer::kLinkInvalid);
            m_error->show();
            announceAlert(m_error);
            m_field->setFocus();
            return;
        }
        if (m_route)
            m_route->close(link);
    }

    QPointer<Route> m_route;
    QLineEdit *m_field;
    QLabel *m_error;
};

// Waits for a sheet or dialog to close, then applies its answer to the range remembered when it
// opened. The arguments are taken by value because the coroutine goes on after the caller has
// returned and its locals are gone.
QCoro::Task<> insertAfter(Guard alive, WorkspaceComposer *composer, Route *route, QString before, int start, int end,
                          std::function<void(WorkspaceComposer *, const QString &, int, int)> apply)
{
    QCoro::Task<std::optional<QString>> asking = routeResult<QString>(route);
    const std::optional<QString> chosen = co_await std::move(asking);
    // alive comes first, since composer may have been destroyed during the wait. The offsets
    // belong to the text in before: if the message has changed meanwhile, the answer is dropped,
    // as it could otherwise replace the wrong characters.
    if (!alive || !chosen || !composer->controller() || composer->controller()->text() != before)
        co_return;
    apply(composer, *chosen, start, end);
}

} // namespace

// ---- the composer

WorkspaceComposer::WorkspaceComposer(ComposerText *controller, Options options, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_options(std::move(options))
{
    setObjectName(QStringLiteral("workspaceComposer"));
    // A static local runs its initialiser once, so the first composer installs the factory and
    // later ones do not add it again.
    static const bool accessible = (QAccessible::installFactory(&WorkspaceComposer::sendControlAccessible), true);
    Q_UNUSED(accessible);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    m_focusEase = new EasedValue(this);
    m_warningEase = new EasedValue(this);
    m_focusEase->setTarget(0, Millis(0));
    m_warningEase->setTarget(0, Millis(0));

    if (m_options.attachments) {
        m_stripArea = new QScrollArea(this);
        m_stripArea->setObjectName(QStringLiteral("composerStripArea"));
        m_stripArea->setFrameShape(QFrame::NoFrame);
        m_stripArea->setWidgetResizable(true);
        m_stripArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab goes to the chips' own controls; the strip follows the one focused.
        m_stripArea->setFocusPolicy(Qt::NoFocus);
        m_stripArea->viewport()->setAutoFillBackground(false);
        m_strip = new AttachmentComposerStrip(m_options.attachments);
        m_stripArea->setWidget(m_strip);
        m_strip->installEventFilter(this);
        column->addWidget(m_stripArea);
        m_attachmentsListener = m_options.attachments->listen(this, [this] { refresh(); });
    }

    m_error = textLabel(QString(), TextRole::preview, Token::danger, this, QStringLiteral("composerError"));
    m_error->hide();
    column->addWidget(m_error);

    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("composerBox"));
    auto *inner = new QVBoxLayout(m_box);
    inner->setContentsMargins(1, 1, 1, 1);
    inner->setSpacing(0);

    m_formatBar = new QWidget(m_box);
    m_formatBar->setObjectName(QStringLiteral("formattingBar"));
    auto *bar = new QHBoxLayout(m_formatBar);
    bar->setSpacing(2);
    // The helper captures the constructor's locals by reference, so it is for use in here only;
    // act captures this and lives on in the connection. m_formatTools lets refresh switch these
    // tools together.
    const auto addFormat = [&](const QString &tip, std::function<void()> act) {
        auto *tool = new Tool(tip, m_formatBar);
        connect(tool, &QAbstractButton::clicked, this, std::move(act));
        bar->addWidget(tool);
        m_formatTools.append(tool);
        return tool;
    };
    addFormat(QStringLiteral("Bold"), [this] {
        format(QStringLiteral("**"));
    })->setMark(QStringLiteral("B"), true, false);
    addFormat(QStringLiteral("Italic"), [this] {
        format(QStringLiteral("_"));
    })->setMark(QStringLiteral("I"), false, true);
    addFormat(QStringLiteral("Inline code"), [this] {
        format(QStringLiteral("`"));
    })->setMark(QStringLiteral("</>"), false, false);
    addFormat(QStringLiteral("Insert link"), [this] { openLinkDialog(); })->setGlyph(RuvoGlyph::link);
    bar->addStretch();
    m_formatBar->hide();
    inner->addWidget(m_formatBar);

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    m_addMenu = new Tool(QStringLiteral("Attach, format or add emoji"), m_box);
    m_addMenu->setObjectName(QStringLiteral("addMenu"));
    m_addMenu->setGlyph(RuvoGlyph::attach);
    connect(m_addMenu, &QAbstractButton::clicked, this, [this] { openAddMenu(); });
    m_field = new Field(this);
    m_field->setParent(m_box);
    // Focus handed to the composer is the field's.
    setFocusProxy(m_field);
    m_field->setPlaceholderText(m_options.hint);
    m_field->setAccessibleName(m_options.hint);
    // The paste target makes itself a child of the field, which owns it, so no pointer is kept. As
    // an event filter it gets the paste keys before the field's own key handling does. Without
    // attachments the field's own paste stays in place.
    if (m_options.attachments)
        new ComposerPasteTarget(m_options.attachments, m_field, m_options.attachments->clock());
    m_voice = new Tool(QStringLiteral("Record a voice message"), m_box);
    m_voice->setObjectName(QStringLiteral("voiceTool"));
    m_voice->setGlyph(RuvoGlyph::mic);
    connect(m_voice, &QAbstractButton::clicked, this, [this] { pressVoiceTool(); });
    m_send = new SendControl(this);
    m_send->setParent(m_box);
    row->addWidget(m_addMenu, 0, Qt::AlignBottom);
    row->addWidget(m_field, 1, Qt::AlignBottom);
    row->addWidget(m_voice, 0, Qt::AlignBottom);
    row->addWidget(m_send, 0, Qt::AlignBottom);
    inner->addLayout(row);
    column->addWidget(m_box);

    m_statusRow = new QWidget(this);
    m_statusRow->setObjectName(QStringLiteral("composerStatus"));
    auto *status = new QHBoxLayout(m_statusRow);
    status->setContentsMargins(0, 6, 0, 0);
    status->setSpacing(6);
    m_statusIcon = pictureLabel(m_statusRow);
    m_statusIcon->setFixedSize(14, 14);
    m_statusText = textLabel(QString(), TextRole::preview, Token::danger, m_statusRow);
    status->addWidget(m_statusIcon, 0, Qt::AlignTop);
    status->addWidget(m_statusText, 1);
    m_statusAction = new QPushButton(m_statusRow);
    m_statusAction->setObjectName(QStringLiteral("composerStatusAction"));
    m_statusAction->setFlat(true);
    m_statusAction->hide();
    connect(m_statusAction, &QPushButton::clicked, this, [this] {
        if (m_onStatusAction)
            m_onStatusAction();
    });
    status->addWidget(m_statusAction, 0, Qt::AlignTop);
    m_statusRow->hide();
    column->addWidget(m_statusRow);

    // The tools take no focus on a click (tab focus only), so taps on them keep it in the field.
    connect(m_field, &QTextEdit::textChanged, this, [this] { pushToController(); });
    // One edit can raise more than one of these signals. Each pushes text and selection together,
    // and onChanged is called only for the push that finds different text.
    connect(m_field, &QTextEdit::cursorPositionChanged, this, [this] { pushToController(); });
    connect(m_field, &QTextEdit::selectionChanged, this, [this] { pushToController(); });
    // The field follows every change at once (its own come back while it syncs and are skipped).
    if (m_controller)
        m_textListener = m_controller->follow(this, [this] { pullFromController(); });
    pullFromController();
    applyTheme();
    refresh();
}

WorkspaceComposer::~WorkspaceComposer() = default;

QTextEdit *WorkspaceComposer::field() const { return m_field; }

ComposerText *WorkspaceComposer::controller() const { return m_controller; }

bool WorkspaceComposer::composing() const
{
    return m_field->composing() || (m_controller && m_controller->composing());
}

// Holds back sending and voice messages. replace and format look at m_sending alone, so the text
// can still be edited while files upload.
bool WorkspaceComposer::blocked() const
{
    return m_sending || (m_options.attachments && m_options.attachments->busy());
}

// Files alone are enough: an empty text with one attachment can be sent, while a text that trims
// to nothing needs at least one file.
bool WorkspaceComposer::canSend() const
{
    if (blocked() || composing() || !m_controller)
        return false;
    const bool files = m_options.attachments && !m_options.attachments->attachments().isEmpty();
    return !trimText(m_controller->text()).isEmpty() || files;
}

// Tests the same conditions in the same order as canSend, so the first one that holds is the
// reason shown. An empty message keeps the ordinary tooltip, although canSend is false for it.
QString WorkspaceComposer::sendTooltip() const
{
    if (m_sending)
        return QStringLiteral("Sending message");
    if (m_options.attachments && m_options.attachments->busy())
        return QStringLiteral("Wait for files to upload");
    if (composing())
        return QStringLiteral("Finish composing to send");
    return QStringLiteral("Send message");
}

void WorkspaceComposer::setSending(bool sending)
{
    if (sending == m_sending)
        return;
    m_sending = sending;
    refresh();
}

void WorkspaceComposer::setErrorText(const std::optional<QString> &text)
{
    // Repeating the same text returns here, so it is not announced twice. nullopt clears the
    // error; an empty string still counts as one and keeps the warning border.
    if (text == m_errorText)
        return;
    m_errorText = text;
    m_error->setText(text.value_or(QString()));
    m_error->setVisible(text.has_value());
    if (text)
        announceAlert(m_error);
    easeBox();
}

void WorkspaceComposer::easeBox()
{
    const Millis duration = workspaceMotionDuration(platformSettingsOf(this), Millis(120));
    m_focusEase->setTarget(m_field->hasFocus() ? 1 : 0, duration, QEasingCurve::OutCubic);
    m_warningEase->setTarget(m_errorText ? 1 : 0, duration, QEasingCurve::OutCubic);
    update();
}

qreal WorkspaceComposer::focusLevel() const { return m_focusEase->value(); }

qreal WorkspaceComposer::warningLevel() const { return m_warningEase->value(); }

void WorkspaceComposer::setStatus(const QString &status, bool isProblem)
{
    const bool changed = status != m_status || isProblem != m_statusIsProblem;
    m_status = status;
    m_statusIsProblem = isProblem;
    m_statusText->setText(status);
    // Only a problem is shown; any other status is stored but its row stays hidden. The
    // announcement needs a change of text or kind, so setting the same problem again is not read
    // out twice.
    m_statusRow->setVisible(isProblem);
    if (changed && isProblem)
        announceAlert(m_statusText);
}

void WorkspaceComposer::setStatusAction(const QString &label, std::function<void()> action)
{
    m_onStatusAction = std::move(action);
    m_statusAction->setText(label);
    m_statusAction->setVisible(!label.isEmpty() && m_onStatusAction);
}

// ---- text

WorkspaceComposer::Range WorkspaceComposer::selection() const
{
    if (!m_controller)
        return {0, 0};
    const int n = int(m_controller->text().size());
    const int s = m_controller->selectionStart();
    const int e = m_controller->selectionEnd();
    // Ends that do not fit the text give a cursor at its end: a start of 12 in a text of 10
    // becomes {10, 10}. Below, a selection made backwards from 8 to 3 comes out as {3, 8}.
    if (s < 0 || e < 0 || s > n || e > n)
        return {n, n};
    return {std::min(s, e), std::max(s, e)};
}

// Swaps a range of the message for text. Without a range it takes the current selection; without
// select the cursor goes behind the new text. The offsets in select count from the start of the
// inserted text, not of the message.
void WorkspaceComposer::replace(const QString &text, std::optional<Range> range,
                                std::optional<std::pair<int, int>> select)
{
    if (!m_controller || composing() || m_sending)
        return;
    const Range r = range.value_or(selection());
    const QString old = m_controller->text();
    if (r.start < 0 || r.end > old.size() || r.start > r.end)
        return;
    // With "hello world", the range 6 to 11 and "_world_" as text, next is "hello _world_". A
    // select of 1 to 6 then marks 7 to 12, the word alone; without select the cursor stands at 13.
    const QString next = old.left(r.start) + text + old.mid(r.end);
    const int from = select ? r.start + select->first : r.start + int(text.size());
    const int to = select ? r.start + select->second : from;
    m_controller->setValue(next, from, to);
    // The field shows its own change at once; the controller's change arrives a turn later.
    pullFromController();
    // The pull runs with m_syncing set, so pushToController skips the field's signals and reports
    // nothing. The owner is told here instead.
    if (m_options.onChanged)
        m_options.onChanged(next);
    m_field->setFocus(Qt::OtherFocusReason);
}

void WorkspaceComposer::format(const QString &marker)
{
    if (!m_controller || composing() || m_sending)
        return;
    const Range r = selection();
    QString inner = m_controller->text().mid(r.start, r.end - r.start);
    // With nothing selected the word "text" is put in and ends up selected, so typing replaces it.
    // For bold, m is 2 and the selection within "**text**" runs from 2 to 6.
    if (inner.isEmpty())
        inner = QStringLiteral("text");
    const int m = int(marker.size());
    replace(marker + inner + marker, r, std::make_pair(m, m + int(inner.size())));
}

// Return, the send button and the options menu all end here. canSend is asked again because the
// state may differ from when the button was last refreshed. The text is not cleared here.
void WorkspaceComposer::submit()
{
    if (!canSend())
        return;
    if (m_options.onSend)
        m_options.onSend();
    m_field->setFocus(Qt::OtherFocusReason);
}

void WorkspaceComposer::toggleFormatting()
{
    m_formatting = !m_formatting;
    m_formatBar->setVisible(m_formatting);
    m_field->setFocus(Qt::OtherFocusReason);
    updateFieldHeight();
}

void WorkspaceComposer::pullFromController()
{
    if (m_syncing || !m_controller)
        return;
    // Changing the field below raises its own signals. With this flag set pushToController ignores
    // them; otherwise it would send back the new text with a cursor not yet in place.
    m_syncing = true;
    // setPlainText clears the undo history and moves the cursor, so it is left out when the texts
    // match, as they do after the person's own typing.
    if (m_field->toPlainText() != m_controller->text())
        m_field->setPlainText(m_controller->text());
    const Range r = selection();
    QTextCursor cursor = m_field->textCursor();
    // Compared with the controller's raw offsets but set from r, which is in order and within the
    // text. An offset of -1, for one, puts the cursor at the end.
    if (cursor.anchor() != m_controller->selectionStart() || cursor.position() != m_controller->selectionEnd()) {
        cursor.setPosition(r.start);
        cursor.setPosition(r.end, QTextCursor::KeepAnchor);
        m_field->setTextCursor(cursor);
    }
    m_syncing = false;
    refresh();
}

void WorkspaceComposer::pushToController()
{
    if (m_syncing || !m_controller)
        return;
    m_syncing = true;
    const QString text = m_field->toPlainText();
    // Worked out before setValue, after which the two texts would no longer differ. A cursor move
    // alone leaves it false, so onChanged stays quiet.
    const bool edited = text != m_controller->text();
    const QTextCursor cursor = m_field->textCursor();
    const bool composingNow = m_field->composing();
    m_controller->setValue(text, cursor.selectionStart(), cursor.selectionEnd());
    // Said again after each setValue, so that a push in the middle of composing leaves the
    // controller marked as composing.
    if (composingNow)
        m_controller->setComposing(true);
    // Cleared before onChanged runs, so text that the callback puts in the controller can still be
    // pulled into the field.
    m_syncing = false;
    if (edited && m_options.onChanged)
        m_options.onChanged(text);
    refresh();
}

// ---- tools

Route *WorkspaceComposer::openEmojiPanel()
{
    if (composing() || !m_controller)
        return nullptr;
    const QString before = m_controller->text();
    const Range r = selection();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("emojiPanel"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 24);
    auto *head = new QHBoxLayout;
    QLabel *title = textLabel(QStringLiteral("Add an emoji"), TextRole::paneTitle, std::nullopt, content);
    title->setWordWrap(false);
    head->addWidget(title, 1);
    auto *close = new Tool(QStringLiteral("Close emoji picker"), content);
    close->setObjectName(QStringLiteral("closeEmoji"));
    close->setGlyph(RuvoGlyph::close);
    head->addWidget(close);
    column->addLayout(head);
    auto *wrap = new QHBoxLayout;
    wrap->setSpacing(8);
    // The buttons are connected before the sheet exists, so they share this holder, which is
    // filled once openSheet returns. The QPointer turns null when the route is deleted, and a late
    // click then does nothing.
    auto route = std::make_shared<QPointer<Route>>();
    for (const QString &emoji : composerEmoji()) {
        auto *b = new QPushButton(emoji, content);
        b->setObjectName(QStringLiteral("emoji"));
        b->setToolTip(QStringLiteral("Insert ") + emoji);
        b->setAccessibleName(QStringLiteral("Insert ") + emoji);
        b->setFlat(true);
        QFont f(QStringLiteral("RuvoReactions"));
        f.setPixelSize(26);
        b->setFont(f);
        b->setMinimumSize(44, 44);
        connect(b, &QPushButton::clicked, b, [route, emoji] {
            if (*route)
                (*route)->close(emoji);
        });
        wrap->addWidget(b);
    }
    wrap->addStretch();
    column->addLayout(wrap);
    connect(close, &QAbstractButton::clicked, close, [route] {
        if (*route)
            (*route)->close();
    });
    Route *opened = openSheet(this, content, SheetOptions{.name = QStringLiteral("emojiSheet")});
    *route = opened;
    ruvo::detach(insertAfter(Guard(this), this, opened, before, r.start, r.end,
                             [](WorkspaceComposer *c, const QString &emoji, int s, int e) {
                                 c->replace(emoji, Range{s, e});
                             }));
    return opened;
}

Route *WorkspaceComposer::openLinkDialog()
{
    if (composing() || m_sending || !m_controller)
        return nullptr;
    const QString before = m_controller->text();
    const Range r = selection();
    const QString picked = before.mid(r.start, r.end - r.start).trimmed();
    // Only a selected web address is put in the dialog for editing. Other selected text is left
    // out of it, but the range is still remembered, so the confirmed link replaces that text.
    const bool isLink = picked.startsWith(QLatin1String("https://")) || picked.startsWith(QLatin1String("http://"));
    auto *dialog = new LinkDialog(isLink ? picked : QString());
    Route *route = openDialog(this, dialog, DialogOptions{.name = QStringLiteral("insertLinkDialog")});
    dialog->setRoute(route);
    dialog->field()->setFocus(Qt::OtherFocusReason);
    ruvo::detach(insertAfter(Guard(this), this, route, before, r.start, r.end,
                             [](WorkspaceComposer *c, const QString &link, int s, int e) {
                                 c->replace(link, Range{s, e});
                             }));
    return route;
}

namespace {

// The file dialog gives the focus back to whatever the window had last: the field takes it, as
// the person writes on after choosing files (unless they went on typing elsewhere meanwhile).
QCoro::Task<> attachAndRefocus(QWidget *composer, AttachmentDraftController *attachments)
{
    const Guard alive(composer);
    QCoro::Task<> picking = attachments->pickAndUpload();
    co_await std::move(picking);
    if (!alive || !composer->isVisible())
        co_return;
    // WA_InputMethodEnabled marks a widget that takes typed text, and one that has the focus keeps
    // it. From a button, or with no focus at all, it goes to the composer, whose focus proxy is
    // the field.
    const QWidget *focus = QApplication::focusWidget();
    if (!focus || !focus->testAttribute(Qt::WA_InputMethodEnabled))
        composer->setFocus(Qt::OtherFocusReason);
}

} // namespace

PopupMenu *WorkspaceComposer::openAddMenu()
{
    if (m_sending)
        return nullptr;
    auto *menu = new PopupMenu;
    menu->setObjectName(QStringLiteral("addMenuPopup"));
    menu->setItemHeight(phoneAt(this) ? 48 : 36);
    const bool uploading = m_options.attachments && m_options.attachments->busy();
    menu->addItem(QStringLiteral("Attach files or images"), QStringLiteral("attach"),
                  MenuItemLook{.icon = glyphIcon(RuvoGlyph::attach),
                               .enabled = m_options.attachments && !m_sending && !uploading});
    menu->addItem(m_formatting ? QStringLiteral("Hide formatting") : QStringLiteral("Show formatting"),
                  QStringLiteral("format"), MenuItemLook{.icon = glyphIcon(RuvoGlyph::more)});
    menu->addItem(QStringLiteral("Add emoji"), QStringLiteral("emoji"),
                  MenuItemLook{.icon = glyphIcon(RuvoGlyph::reaction), .enabled = !composing()});
    if (!menu->openBelow(m_addMenu) && !menu->openAt(this, std::nullopt))
        return nullptr;
    onMenuChoice(menu, Guard(this), [this](const QString &choice) {
        if (choice == QLatin1String("attach") && m_options.attachments)
            ruvo::detach(attachAndRefocus(this, m_options.attachments));
        else if (choice == QLatin1String("format"))
            toggleFormatting();
        else if (choice == QLatin1String("emoji"))
            openEmojiPanel();
    });
    return menu;
}

// Opens from a long press, a secondary click or assistive technology. With nothing to send it can
// still come up from the last two; only the send entry is then disabled, and a new line can be
// inserted.
PopupMenu *WorkspaceComposer::openSendOptions(std::optional<QPoint> globalPos)
{
    if (m_sending || composing())
        return nullptr;
    auto *menu = new PopupMenu;
    menu->setObjectName(QStringLiteral("sendOptions"));
    menu->setItemHeight(48);
    menu->addItem(
        QStringLiteral("Send message"), QStringLiteral("send"),
        MenuItemLook{.icon = glyphIcon(RuvoGlyph::send), .name = QStringLiteral("sendOption"), .enabled = canSend()});
    menu->addItem(QStringLiteral("Insert new line"), QStringLiteral("newline"),
                  MenuItemLook{.name = QStringLiteral("newLineOption")});
    QLabel *hint = textLabel(QStringLiteral("Enter to send\nShift + Enter for a new line"), TextRole::body,
                             std::nullopt, nullptr, QStringLiteral("sendHint"));
    hint->setWordWrap(false);
    hint->setEnabled(false);
    hint->setFixedHeight(48);
    hint->setContentsMargins(16, 0, 16, 0);
    menu->addWidget(hint);
    std::optional<QPoint> at = globalPos;
    // Without a pointer position the menu starts at the top left corner of the send button. A
    // button that is hidden or has no width yet gives no usable point, so openAt gets none.
    if (!at && m_send->isVisible() && m_send->width() > 0)
        at = m_send->mapToGlobal(QPoint(0, 0));
    if (!menu->openAt(this, at))
        return nullptr;
    // submit and replace check the state again, since sending or composing may have begun while
    // the menu was open.
    onMenuChoice(menu, Guard(this), [this](const QString &choice) {
        if (choice == QLatin1String("send"))
            submit();
        else if (choice == QLatin1String("newline"))
            replace(QStringLiteral("\n"));
    });
    return menu;
}

void WorkspaceComposer::pressVoiceTool()
{
    // refresh disables this tool during a call, but a call that began since the last refresh is
    // caught here and answered with a notice.
    if (m_options.callActive && m_options.callActive()) {
        if (SnackBarHost *bars = scopeOf<SnackBarHost>(this))
            bars->showSnackBar(kFinishCall, SnackBarHost::standardDuration);
        return;
    }
    if (blocked() || !m_options.recordVoice)
        return;
    // The field is where the focus goes back to when the dialog closes; the dialog takes it now.
    m_field->setFocus(Qt::OtherFocusReason);
    m_options.recordVoice();
}

// ---- state on screen

void WorkspaceComposer::refresh()
{
    const bool compose = composing();
    const bool call = m_options.callActive && m_options.callActive();
    for (Tool *t : std::as_const(m_formatTools))
        t->setEnabled(!m_sending && !compose);
    m_addMenu->setEnabled(!m_sending);
    m_voice->setEnabled(m_options.recordVoice && !blocked() && !call);
    m_voice->setToolTip(call ? QStringLiteral("Finish the call to record a voice message")
                             : QStringLiteral("Record a voice message"));
    m_voice->setAccessibleName(m_voice->toolTip());
    m_send->setCanSend(canSend());
    m_send->setToolTip(sendTooltip());
    m_send->setAccessibleName(sendTooltip());
    const bool reduced = reducedMotionAt(this);
    m_send->setFace(!m_sending ? SendControl::Face::send
                               : (reduced ? SendControl::Face::still : SendControl::Face::busy),
                    !reduced);
    // While sending, mouse events pass through the strip and its chips, so the files of a message
    // on its way cannot be changed by a click.
    if (m_stripArea)
        m_stripArea->setAttribute(Qt::WA_TransparentForMouseEvents, m_sending);
    fitStripArea();
    updateFieldHeight();
}

void WorkspaceComposer::fitStripArea()
{
    if (!m_stripArea)
        return;
    // A quarter of the height limit, held between 48 and 96: a limit of 240 gives 60, 160 gives 48
    // and 400 gives 96. A taller strip scrolls.
    const int cap = std::clamp(int(0.25 * m_options.maxHeight), 48, 96);
    const int wanted = m_strip ? m_strip->sizeHint().height() : 0;
    m_stripArea->setFixedHeight(std::min(wanted, cap));
    m_stripArea->setVisible(wanted > 0);
}

// The strip's chips and wrapping sentences are as high as they are at its width, known once it is
// laid out; fitted after the strip has taken its new width.
bool WorkspaceComposer::eventFilter(QObject *watched, QEvent *event)
{
    // Only a new width counts. fitStripArea sets a height, and answering that as well could set it
    // off again.
    if (watched == m_strip && event->type() == QEvent::Resize
        && static_cast<QResizeEvent *>(event)->oldSize().width() != m_strip->width())
        QMetaObject::invokeMethod(this, &WorkspaceComposer::fitStripArea, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void WorkspaceComposer::updateFieldHeight()
{
    const bool phone = phoneAt(this);
    const int h = phone ? 4 : 6;
    const int v = phone ? 10 : 12;
    // Set first, because the margins narrow the viewport whose width the text is wrapped at below.
    m_field->setPadding(h, v);
    const int line = QFontMetrics(m_field->font()).lineSpacing();
    m_field->document()->setTextWidth(m_field->viewport()->width());
    const int content = int(std::ceil(m_field->document()->size().height()));
    // One to six lines, after which the field scrolls. With a line of 20 and v of 12, a content of
    // 60 gives a height of 84, and one of 200 is held at 120 and gives 144.
    const int shown = std::clamp(content, line, 6 * line);
    m_field->setFixedHeight(shown + 2 * v);
}

void WorkspaceComposer::applyTheme()
{
    const RuvoContext ctx = RuvoContext::of(this);
    const bool phone = ctx.type().phone;
    const QMargins pad = m_options.padding.value_or(phone ? QMargins(16, 0, 16, 12) : QMargins(24, 0, 24, 16));
    layout()->setContentsMargins(pad);
    setMaximumHeight(m_options.maxHeight);
    const int cell = phone ? 4 : 6;
    m_addMenu->setContentsMargins(cell, cell, cell, cell);
    m_formatBar->layout()->setContentsMargins(phone ? 0 : 6, phone ? 0 : 6, phone ? 0 : 6, 0);
    // Despite its name this is the box's outer column, which holds the formatting bar and the
    // field's row. It replaces the 1 px margins set in the constructor.
    if (auto *row = qobject_cast<QBoxLayout *>(m_box->layout()))
        row->setContentsMargins(phone ? 2 : 6, phone ? 2 : 6, phone ? 2 : 6, phone ? 2 : 6);
    m_field->setFont(ctx.type().body.font());
    QPalette pal = m_field->palette();
    pal.setColor(QPalette::Text, ctx.ruvo().ink);
    pal.setColor(QPalette::PlaceholderText, ctx.ruvo().inkFaint);
    // Transparent, so that the raised box painted by paintEvent shows through the field.
    pal.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(pal);
    m_error->setContentsMargins(0, 0, 0, 8);
    m_statusIcon->setPixmap(
        ruvoGlyphIcon(RuvoGlyph::notSent, ctx.ruvo().danger).pixmap(QSize(14, 14), devicePixelRatioF()));
    update();
}

QRect WorkspaceComposer::boxRect() const { return m_box->geometry(); }

bool WorkspaceComposer::event(QEvent *e)
{
    if (e->type() == RuvoThemeChangeEvent::eventType())
        applyTheme();
    // Notices such as "Saved for later" stand above the box, not over what is being typed.
    if (e->type() == QEvent::Show)
        if (SnackBarHost *bars = scopeOf<SnackBarHost>(this))
            bars->keepClearOf(this);
    return QWidget::event(e);
}

void WorkspaceComposer::paintEvent(QPaintEvent *)
{
    const RuvoContext ctx = RuvoContext::of(this);
    const RuvoTokens &t = ctx.ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel, so the 1 px border covers whole pixels instead of being spread
    // over two.
    const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal focus = m_focusEase->value();
    if (focus > 0) {
        QColor outer = t.accent;
        outer.setAlphaF(0.18 * focus);
        p.setPen(QPen(outer, 4));
        p.setBrush(Qt::NoBrush);
        // Two pixels out with a radius of 12 + 2 = 14 keeps the ring parallel to the box. The 4 px
        // pen reaches 4 px past the box edge, outside m_box, so the composer has to paint it.
        p.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 14, 14);
    }
    p.setBrush(t.raised);
    // The warning is mixed in last, so at its full level the border has the danger colour with or
    // without focus, while the ring keeps the accent.
    const QColor border = lerpColor(lerpColor(t.strongLine, t.accent, focus), t.danger, m_warningEase->value());
    p.setPen(QPen(border, 1));
    p.drawRoundedRect(box, 12, 12);
}

void WorkspaceComposer::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    updateFieldHeight();
}

} // namespace ruvo
