/*
 * Works out what a message's menu offers, opens it as a popup or a bottom sheet, and carries out
 * the pick. A choice travels as a string: messageActions gives each action its value, the popup or
 * sheet closes its route with that value or with the reaction prefix and an emoji, and
 * runMessageChoice turns the string back into a handler call. pickReaction joins these steps and
 * drops the choice when its context widget died while the menu was open. A new action therefore
 * needs its value in the list, in the icon lookup and in the dispatch.
 */
#include "conversation/ui/message_menu.h"

#include "base/guard.h"
#include "kit/ui/action_glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/modal.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "platform/ui/clipboard.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ruvo {

// Made on the first call and kept for the life of the program, so the reference stays valid. An
// emoji here can take more than one QChar, which is why reactions are handled as strings
// throughout.
const QStringList &messageReactions()
{
    static const QStringList reactions{QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"),
                                       QStringLiteral("🎉"), QStringLiteral("👀"),      QStringLiteral("🚀")};
    return reactions;
}

// The order of the appends is the order in the menu. For someone else's top-level text message in
// a direct conversation, with canShare unset, the result is copy, forward, save, reply.
QList<MessageAction> messageActions(const Message &message, const MessageMenuContext &context)
{
    // A missing or empty id owns nothing, so without a known user neither edit nor delete is
    // offered.
    const bool own = context.meId && !context.meId->isEmpty() && *context.meId == message.userId();
    const bool hasBody = !message.body().isEmpty();
    QList<MessageAction> out;
    if (hasBody)
        out.append({QStringLiteral("copy"), QStringLiteral("Copy message")});
    out.append({QStringLiteral("forward"), QStringLiteral("Forward")});
    // An empty std::function throws when called, so canShare is tested before it is asked.
    if (context.canShare && context.canShare(message))
        out.append({QStringLiteral("share"), QStringLiteral("Share…")});
    out.append({QStringLiteral("save"), QStringLiteral("Save for later")});
    if (!context.isDm)
        out.append({QStringLiteral("decision"), QStringLiteral("Propose a decision")});
    // A message with a parent already stands in a thread and cannot start one of its own.
    if (!message.parentId())
        out.append({QStringLiteral("reply"), QStringLiteral("Reply in thread")});
    // A message of attachments alone has no text to edit, but its author can still delete it.
    if (own && hasBody)
        out.append({QStringLiteral("edit"), QStringLiteral("Edit message")});
    if (own)
        out.append({QStringLiteral("delete"), QStringLiteral("Delete message")});
    return out;
}

IconPainter messageActionIcon(const QString &value)
{
    // Forward and reply share a glyph; the second argument tells them apart.
    if (value == QLatin1String("forward"))
        return glyphIcon(RuvoGlyph::reply, true);
    if (value == QLatin1String("save"))
        return glyphIcon(RuvoGlyph::saved);
    if (value == QLatin1String("decision"))
        return glyphIcon(RuvoGlyph::approval);
    if (value == QLatin1String("reply"))
        return glyphIcon(RuvoGlyph::reply);
    // Delete has no test of its own below: it is what remains when no value matches.
    ActionGlyph glyph = ActionGlyph::deleteItem;
    if (value == QLatin1String("copy"))
        glyph = ActionGlyph::copy;
    else if (value == QLatin1String("share"))
        glyph = ActionGlyph::share;
    else if (value == QLatin1String("edit"))
        glyph = ActionGlyph::edit;
    // The glyph is captured by value because the painter is called long after this function has
    // returned.
    return [glyph](QPainter &p, const QRectF &box, const QColor &colour) { paintActionGlyph(p, box, glyph, colour); };
}

namespace {

// One emoji of the strip.
class ReactionButton : public QAbstractButton {
public:
    ReactionButton(const QString &emoji, bool wide, QWidget *parent) : QAbstractButton(parent), m_wide(wide)
    {
        setText(emoji);
        setToolTip(QStringLiteral("React ") + emoji);
        setAccessibleName(QStringLiteral("React ") + emoji);
        setObjectName(QStringLiteral("react-") + emoji);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves it.
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override
    {
        // 36 px in the popup, 44 in the sheet, where a finger has to hit it.
        const int side = m_wide ? 36 : 44;
        return {side, side};
    }

protected:
    // Return picks the focused emoji as Space does, like a menu item.
    void keyPressEvent(QKeyEvent *e) override
    {
        // animateClick ends in the ordinary clicked signal, so the keyboard takes the same path as
        // the pointer. A held key's repeats are left to the base class and do not pick again.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
            animateClick();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintActionButtonBox(p, this);
        QFont f(QString::fromLatin1(kFallbackFamily));
        f.setPixelSize(m_wide ? 20 : 23);
        p.setFont(f);
        p.setPen(ctx.ruvo().ink);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_wide;
};

// The six reactions, wrapped and centred, 2 px apart.
class ReactionStrip : public QWidget {
public:
    ReactionStrip(bool wide, QMargins margins, std::function<void(const QString &)> onPick, QWidget *parent = nullptr)
        : QWidget(parent), m_margins(margins)
    {
        setObjectName(QStringLiteral("message-reaction-strip"));
        for (const QString &emoji : messageReactions()) {
            auto *b = new ReactionButton(emoji, wide, this);
            // The emoji is copied into the connection: the loop's reference ends with each pass.
            // The prefix is added here, so whoever receives the pick sees a finished choice value.
            connect(b, &QAbstractButton::clicked, this, [onPick, emoji] { onPick(kReactPrefix + emoji); });
            m_buttons.append(b);
        }
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // A layout has to ask for the height at its own width, since a narrow strip wraps onto more
    // lines than sizeHint assumes.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override
    {
        // All buttons on one line, with a gap between neighbours but none after the last. In the
        // popup that is 6 * 38 - 2 + 16 = 242 px wide and 36 + 8 = 44 high.
        const QSize b = m_buttons.first()->sizeHint();
        const int w = int(m_buttons.size()) * (b.width() + 2) - 2 + m_margins.left() + m_margins.right();
        return {w, b.height() + m_margins.top() + m_margins.bottom()};
    }

protected:
    // Measuring and placing go through the same function, so the height a layout reserved fits the
    // lines made here.
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    // Lays the buttons out in centred lines; answers the height.
    int place(int width, bool apply) const
    {
        const QSize b = m_buttons.first()->sizeHint();
        // Never narrower than one button, so a tiny width gives one button per line instead of
        // none.
        const int inner = std::max(b.width(), width - m_margins.left() - m_margins.right());
        // The last button of a line needs no gap, hence the 2 added to the width. With 44 px
        // buttons and 200 px inside, 202 / 46 gives 4 per line, and six buttons make (6 + 3) / 4 =
        // 2 lines.
        const int perLine = std::max(1, (inner + 2) / (b.width() + 2));
        const int lines = int((m_buttons.size() + perLine - 1) / perLine);
        if (apply) {
            for (int i = 0; i < m_buttons.size(); ++i) {
                const int line = i / perLine;
                // The last line may be shorter and is centred by its own width: with 4 per line
                // and 200 px inside, the remaining two take 90 px and start 55 px in.
                const int inLine = std::min<int>(perLine, int(m_buttons.size()) - line * perLine);
                const int lineWidth = inLine * (b.width() + 2) - 2;
                const int x = m_margins.left() + (inner - lineWidth) / 2 + (i % perLine) * (b.width() + 2);
                m_buttons[i]->setGeometry(x, m_margins.top() + line * (b.height() + 2), b.width(), b.height());
            }
        }
        // The 2 px gap after the last line is taken off again: two lines of 44 px buttons with 4
        // px margins above and below come to 98.
        return lines * (b.height() + 2) - 2 + m_margins.top() + m_margins.bottom();
    }

    QMargins m_margins;
    QList<QAbstractButton *> m_buttons;
};

// A hairline with 8 px of air on both sides, which makes up the fixed height of 17.
class SheetDivider : public QWidget {
public:
    explicit SheetDivider(QWidget *parent) : QWidget(parent) { setFixedHeight(17); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, 8, width(), 1), RuvoContext::of(this).ruvo().line);
    }
};

// The popup form. The strip and the rows end in the same place: the menu's route completes with
// the chosen string, which the caller awaits.
Route *openWide(QWidget *context, const QList<MessageAction> &actions, std::optional<QPoint> globalPos,
                bool reactionsOnly)
{
    auto *menu = new PopupMenu;
    menu->setObjectName(QStringLiteral("message-menu"));
    menu->setAccessibleName(reactionsOnly ? QStringLiteral("Add reaction") : QStringLiteral("Message actions"));
    menu->setItemHeight(36);
    menu->setWidthRange(256, 320);
    menu->setLabelRole(TextRole::preview);
    menu->addWidget(new ReactionStrip(true, QMargins(8, 4, 8, 4), [menu](const QString &v) { menu->choose(v); }));
    // With reactions alone there are no rows, and a divider would stand under the strip with
    // nothing below it.
    if (!actions.isEmpty())
        menu->addDivider(16);
    for (const MessageAction &a : actions) {
        const bool danger = a.value == QLatin1String("delete");
        MenuRow *row = menu->addItem(a.label, a.value,
                                     MenuItemLook{.icon = messageActionIcon(a.value),
                                                  .danger = danger,
                                                  .name = QStringLiteral("action-") + a.value});
        row->setIconSize(16);
    }
    menu->openAt(context, globalPos);
    return menu;
}

// The sheet form of the same menu, with larger rows (48 px against 36) and icons (22 against 16).
Route *openNarrow(QWidget *context, const QList<MessageAction> &actions, bool reactionsOnly)
{
    auto *content = new QWidget;
    content->setAccessibleName(reactionsOnly ? QStringLiteral("Add reaction") : QStringLiteral("Message actions"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(8, 0, 8, 16);
    column->setSpacing(0);
    // The route is looked up at the click: while the rows are being built, content has not yet
    // been handed to openSheet.
    auto closeWith = [content](const QString &value) {
        if (Route *route = Route::of(content))
            route->close(value);
    };
    column->addWidget(new ReactionStrip(false, QMargins(0, 4, 0, 4), closeWith, content));
    if (!actions.isEmpty())
        column->addWidget(new SheetDivider(content));
    for (const MessageAction &a : actions) {
        const bool danger = a.value == QLatin1String("delete");
        auto *row = new MenuRow(a.label,
                                MenuItemLook{.icon = messageActionIcon(a.value),
                                             .danger = danger,
                                             .name = QStringLiteral("action-") + a.value},
                                48, content);
        row->setIconSize(22);
        row->setLabelRole(TextRole::body);
        // The value is copied because the list of actions belongs to the caller and may be gone by
        // the time the row is clicked.
        QObject::connect(row, &QAbstractButton::clicked, content, [closeWith, value = a.value] { closeWith(value); });
        column->addWidget(row);
    }
    return openSheet(context, content, SheetOptions{.maxHeightFraction = 0.8, .name = QStringLiteral("message-menu")});
}

} // namespace

QCoro::Task<std::optional<QString>> chooseMessageAction(QWidget *context, QList<MessageAction> actions,
                                                        std::optional<QPoint> globalPos, bool reactionsOnly)
{
    // Both forms read an empty list as a strip without rows or divider.
    if (reactionsOnly)
        actions.clear();
    // The position matters to the popup alone; the sheet is not told of it.
    Route *route = isPhoneWindow(context) ? openNarrow(context, actions, reactionsOnly)
                                          : openWide(context, actions, globalPos, reactionsOnly);
    QCoro::Task<std::optional<QString>> choosing = routeResult<QString>(route);
    std::optional<QString> choice = co_await std::move(choosing);
    co_return choice;
}

void copyMessageText(QWidget *context, const Message &message, platform::Clipboard *clipboard)
{
    // A null clipboard ends the test early and is reported like a failed write.
    const bool copied = clipboard && clipboard->setText(message.body());
    // Without a snack bar host the copy still happens, only silently.
    if (SnackBarHost *bars = scopeOf<SnackBarHost>(context))
        bars->showSnackBar(copied ? kMessageCopied : kCopyFailed, std::chrono::milliseconds(4000));
}

void runMessageChoice(QWidget *context, const Message &message, const std::optional<QString> &choice,
                      const MessageActionHandlers &h, std::optional<QPoint> position)
{
    if (!choice)
        return;
    const QString &c = *choice;
    // Handlers are optional; a choice whose handler is unset does nothing.
    auto call = [&message](const std::function<void(const Message &)> &fn) {
        if (fn)
            fn(message);
    };
    // What follows the prefix is the emoji itself: "react:👍" passes on "👍". A value that matches
    // none of the branches is ignored.
    if (c.startsWith(kReactPrefix)) {
        if (h.toggleReaction)
            h.toggleReaction(message, c.mid(kReactPrefix.size()));
    } else if (c == QLatin1String("copy")) {
        copyMessageText(context, message, h.clipboard);
    } else if (c == QLatin1String("forward")) {
        call(h.forward);
    } else if (c == QLatin1String("share")) {
        // Share also takes the position, so it cannot go through call.
        if (h.share)
            h.share(message, position);
    } else if (c == QLatin1String("save")) {
        call(h.save);
    } else if (c == QLatin1String("decision")) {
        call(h.decision);
    } else if (c == QLatin1String("reply")) {
        call(h.reply);
    } else if (c == QLatin1String("edit")) {
        call(h.edit);
    } else if (c == QLatin1String("delete")) {
        call(h.remove);
    }
}

// The message, menu context and handlers are taken by value: they live in the coroutine while the
// menu is open, after the caller's own copies may have gone.
QCoro::Task<> pickReaction(QWidget *context, Message message, MessageMenuContext menu, MessageActionHandlers handlers,
                           std::optional<QPoint> position, bool reactionsOnly)
{
    // Taken before the first wait, while context is known to exist.
    const Guard alive(context);
    QList<MessageAction> actions = reactionsOnly ? QList<MessageAction>{} : messageActions(message, menu);
    QCoro::Task<std::optional<QString>> choosing = chooseMessageAction(context, actions, position, reactionsOnly);
    const std::optional<QString> choice = co_await std::move(choosing);
    // The window may have closed under the menu; context would then be a dangling pointer.
    if (!alive)
        co_return;
    runMessageChoice(context, message, choice, handlers, position);
}

} // namespace ruvo
