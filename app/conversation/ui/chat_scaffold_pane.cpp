// The conversation screen's right pane: a thread, the info or a decision, beside the conversation
// or in its place (the conversation then stays built but hidden), and the page route it holds
// while it stands in place of the conversation.

#include "conversation/ui/chat_scaffold.h"

#include "base/async.h"
#include "base/guard.h"
#include "conversation/ui/message_list.h"
#include "conversation/ui/thread_pane.h"
#include "kit/ui/navigator.h"
#include "kit/ui/post_frame.h"

#include <QApplication>
#include <QLayout>

namespace ruvo {

// The label becomes the accessible name of the pane's box in refreshPane(). The empty string after
// the switch answers a kind outside the enumeration.
QString rightPaneLabel(const RightPane &pane)
{
    switch (pane.kind) {
    case RightPane::Kind::info:
        return QStringLiteral("Info");
    case RightPane::Kind::decision:
        return QStringLiteral("Decision");
    case RightPane::Kind::thread:
        return QStringLiteral("Thread");
    }
    return {};
}

// The automatic mode lets the pane stand beside the conversation as long as at least 480 px remain
// for it. With a pane of 400 px, a width of 880 leaves exactly 480 and keeps both, while 879
// leaves 479 and the pane takes the whole screen.
bool rightPaneReplaces(RightPaneMode mode, double width, double paneWidth)
{
    switch (mode) {
    case RightPaneMode::replace:
        return true;
    case RightPaneMode::side:
        return false;
    case RightPaneMode::automatic:
        return width - paneWidth < 480;
    }
    return true;
}

// Nothing stores which pane is open; it is worked out from three states in a fixed order: info,
// then decision, then the engine's thread. The first one set wins, and closePane() goes through
// them in the same order, so what it closes is what was showing.
std::optional<RightPane> ChatScaffold::pane() const
{
    if (m_infoOpen)
        return RightPane{RightPane::Kind::info};
    if (m_decisionOpen)
        return RightPane{RightPane::Kind::decision, *m_decisionOpen};
    if (m_engine->threadParent())
        return RightPane{RightPane::Kind::thread};
    return std::nullopt;
}

// width() is that of the whole screen, so the answer can change on a resize alone, without any
// pane being opened or closed.
bool ChatScaffold::paneReplacing() const
{
    return paneShown() && rightPaneReplaces(m_args.rightPaneMode, width(), m_args.paneWidth);
}

void ChatScaffold::openThread(const Message &parent)
{
    if (m_engine->channelDeleted())
        return;
    m_infoOpen = false;
    // The person asked for the thread: they write in it next.
    m_focusThreadComposer = true;
    detach(m_engine->openThread(parent));
}

// A second call while the info pane is open closes it, so one control can work as a toggle. The
// phone's page leaves m_infoOpen alone, and a phone without a navigator above it falls through to
// the ordinary pane.
void ChatScaffold::openInfo()
{
    if (m_args.channel.isGuest() || !m_hooks.infoPane)
        return;
    // With the phone set the info is a page of its own whose close goes back.
    if (m_args.phone) {
        if (Navigator *nav = Navigator::of(this)) {
            if (m_engine->threadParent())
                m_engine->closeThread();
            // The close action is made inside the builder, but the route is known once push()
            // returns it, so both share this holder. The pointer in it turns null when the route
            // is gone, which makes a late close do nothing.
            auto page = std::make_shared<QPointer<Route>>();
            *page = nav->push([this, page](QWidget *parent) {
                QWidget *pane = m_hooks.infoPane(parent, infoActions([page] {
                                                     if (*page)
                                                         (*page)->close();
                                                 }));
                return pane;
            });
            return;
        }
    }
    if (m_infoOpen) {
        closePane();
        return;
    }
    m_engine->paneOpened();
    // The thread has to go here: pane() falls through to the engine's thread, so closing the info
    // later would otherwise bring the old thread back.
    if (m_engine->threadParent())
        m_engine->closeThread();
    m_decisionOpen.reset();
    m_infoOpen = true;
    rebuild();
}

InfoPaneActions ChatScaffold::infoActions(std::function<void()> close)
{
    // On the phone the info page can outlive the screen under it.
    const Guard alive(this);
    InfoPaneActions a;
    a.close = std::move(close);
    // Each action checks the guard before it touches a member, since the pane may call it after
    // this screen has been destroyed.
    a.deleted = [this, alive](const QString &) {
        if (alive)
            m_engine->handleChannelDeleted();
    };
    a.changed = [this, alive] {
        if (alive && m_hooks.onActivity)
            m_hooks.onActivity();
    };
    a.search = [this, alive] {
        if (alive)
            searchConversation();
    };
    const Channel &c = m_args.channel;
    // A call is offered in a direct conversation unless its peer is known to be an agent; a direct
    // conversation without a peer still gets it. Elsewhere the action stays empty.
    if (c.isDm() && !(c.peer() && c.peer()->isAgent()))
        a.call = [this, alive] {
            if (alive && m_hooks.onStartCall)
                m_hooks.onStartCall(m_args.channel);
        };
    return a;
}

// Opening another decision replaces the id in place; refreshPane() sees that the id differs from
// the pane it built and swaps the widget.
void ChatScaffold::openDecision(const QString &decisionId)
{
    if (!m_workbench)
        return;
    m_engine->paneOpened();
    if (m_engine->threadParent())
        m_engine->closeThread();
    m_infoOpen = false;
    m_decisionOpen = decisionId;
    rebuild();
}

// Closes one pane per call and leaves any state further down the order set. The rebuild runs even
// when nothing was open.
void ChatScaffold::closePane()
{
    if (m_infoOpen)
        m_infoOpen = false;
    else if (m_decisionOpen)
        m_decisionOpen.reset();
    else if (m_engine->threadParent())
        m_engine->closeThread();
    rebuild();
}

// Brings the pane widgets in line with pane(): it first notes whether the focus is about to be
// lost, then removes widgets that no longer fit, then builds or updates the one that does. Calling
// it again with the same state keeps the existing widgets, and with them their focus and typed
// text.
void ChatScaffold::refreshPane()
{
    const std::optional<RightPane> p = pane();
    const bool replacing = paneReplacing();
    m_escape->setEnabled(p.has_value());
    // Must come before the early return for no pane, because that is the case in which a held
    // route has to be given back.
    followRoute(replacing);
    // A pane taken away under the person's keys (its thread deleted, say) hands them to the composer.
    const auto going = [](QWidget *pane) {
        QWidget *f = QApplication::focusWidget();
        return pane && f && (pane == f || pane->isAncestorOf(f));
    };
    // The focus is looked up before any pane is hidden: Qt moves the focus away from a widget that
    // is being hidden, and the question could then no longer be answered.
    if ((!p || p->kind != RightPane::Kind::thread) && going(m_threadPane))
        m_focusComposer = true;
    if ((!p || p->kind != RightPane::Kind::info) && going(m_infoPane))
        m_focusComposer = true;
    if (m_decisionPane && (!p || p->kind != RightPane::Kind::decision || m_decisionPaneId != p->decisionId)
        && going(m_decisionPane))
        m_focusComposer = true;
    if (!p || p->kind != RightPane::Kind::thread) {
        if (m_threadPane) {
            m_threadPane->hide();
            // Deleted later rather than at once, since the pane's own closeRequested signal may
            // still be running further up the call stack.
            m_threadPane->deleteLater();
            m_threadPane = nullptr;
        }
    }
    if (!p || p->kind != RightPane::Kind::info) {
        if (m_infoPane) {
            m_infoPane->hide();
            m_infoPane->deleteLater();
            m_infoPane = nullptr;
        }
    }
    // A decision pane is also removed when another decision is asked for. With "a" showing and "b"
    // opened, the ids differ, the pane for "a" goes and the pointer becomes null, which lets the
    // block below build the one for "b".
    if (m_decisionPane && (!p || p->kind != RightPane::Kind::decision || m_decisionPaneId != p->decisionId)) {
        m_decisionPane->hide();
        m_decisionPane->deleteLater();
        m_decisionPane = nullptr;
    }
    if (!p)
        return;
    m_paneBox->setAccessibleName(rightPaneLabel(*p));
    if (p->kind == RightPane::Kind::decision && !m_decisionPane && m_workbench && m_work.decisionPane) {
        m_decisionPane = m_work.decisionPane(
            p->decisionId, [this] { closePane(); }, m_paneBox);
        m_decisionPaneId = p->decisionId;
        // The hook may return null. The pointer then stays null and the next refresh asks again.
        if (m_decisionPane) {
            m_paneBox->layout()->addWidget(m_decisionPane);
            m_decisionPane->show();
        }
    }
    if (p->kind == RightPane::Kind::thread) {
        const Message &parent = *m_engine->threadParent();
        // The pane is rebuilt only for another parent message. New replies to the same parent go
        // through setInput() below, so the composer and what is being typed in it survive them.
        if (!m_threadPane || m_threadPane->input().parent.id() != parent.id()) {
            if (m_threadPane)
                m_threadPane->deleteLater();
            MessageRowCallbacks callbacks = rowCallbacks();
            // The thread's own draft files: its composer's strip and voice messages, and drops on the pane.
            AttachmentDraftController *files = m_send ? m_send->threadFiles(parent.id()) : nullptr;
            QWidget *composer = m_hooks.composer(
                ComposerContext{m_args.channel, QStringLiteral("Reply in thread"), parent, m_engine.get(), m_send.get(),
                                files, m_send ? m_args.drafts : nullptr, m_args.services.timers},
                nullptr);
            // The thread's unsent replies show under its replies until they come back sent.
            m_threadPending = makePending(parent.id(), 16, nullptr);
            m_threadPane = new ThreadPane(m_args.photos, callbacks, files, composer, m_threadPending, m_paneBox);
            if (Route *route = Route::of(this); route && composer)
                route->addFocusFallback(composer);
            m_paneBox->layout()->addWidget(m_threadPane);
            // Focus moves after closePane(), and only to a composer that is visible by then; a
            // composer still hidden with the conversation is left alone.
            connect(m_threadPane, &ThreadPane::closeRequested, this, [this] {
                closePane();
                if (m_composer && m_composer->isVisible())
                    m_composer->setFocus(Qt::OtherFocusReason);
            });
        }
        ThreadPane::Input in;
        in.isDm = m_args.channel.isDm();
        in.parent = parent;
        in.replies = m_engine->threadReplies();
        in.label = m_args.channel.isDm() ? m_args.channel.label() : QStringLiteral("#") + m_args.channel.name();
        in.replacing = replacing;
        in.sending = m_send && m_send->sendingReply();
        if (const auto &me = m_args.api->me()) {
            in.myUsername = me->username();
            in.meId = me->id();
        }
        if (m_threadPending) {
            // An unsent reply and its sent copy share a client id. Once the replies contain that
            // id, its pending row is hidden, so the same reply is not listed twice.
            QSet<QString> sent;
            for (const Message &m : in.replies)
                if (m.clientId())
                    sent.insert(*m.clientId());
            m_threadPending->setHiddenIds(std::move(sent));
        }
        m_threadPane->setInput(std::move(in));
        m_threadPane->show();
    } else if (p->kind == RightPane::Kind::info && !m_infoPane && m_hooks.infoPane) {
        m_infoPane = m_hooks.infoPane(m_paneBox, infoActions([this] {
                                          closePane();
                                          if (m_composer && m_composer->isVisible())
                                              m_composer->setFocus(Qt::OtherFocusReason);
                                      }));
        m_paneBox->layout()->addWidget(m_infoPane);
    }
}

// While the pane stands in place of the conversation, going back should close the pane and not
// leave the page. The route is therefore told to refuse the pop, and the refusal is answered by
// closing the pane.
void ChatScaffold::followRoute(bool replacing)
{
    Route *route = m_args.pageRoute ? Route::of(this) : nullptr;
    if (!route)
        return;
    // The flag makes the hold happen once. Without it, a second refresh while replacing would read
    // back the false set here as the route's own value, and the page would stay unable to pop
    // after the pane closed.
    if (replacing && !m_routeHeld) {
        m_routeHeld = true;
        m_routeCouldPop = route->canPop();
        route->setCanPop(false);
        // Connected once and kept after the route is released; the check of paneReplacing() in the
        // slot keeps later refusals from closing a pane that stands at the side.
        if (!m_popRefused)
            m_popRefused = connect(route, &Route::popRefused, this, [this] {
                if (paneReplacing())
                    closePane();
            });
    } else if (!replacing && m_routeHeld) {
        m_routeHeld = false;
        route->setCanPop(m_routeCouldPop);
    }
}

// Tells the listener only about changes, and after the next frame, so it does not run in the
// middle of the current update. The hook is tested again then because it may have been cleared
// meanwhile.
void ChatScaffold::noticePane(bool open)
{
    if (open == m_noticeShown)
        return;
    m_noticeShown = open;
    if (m_hooks.onRightPane)
        afterNextFrame(this, [this, open] {
            if (m_hooks.onRightPane)
                m_hooks.onRightPane(open);
        });
}

// Three layouts: the conversation alone, the pane alone, or both with a 1 px rule between them.
// Each branch sets the visibility of all three widgets, so any layout can follow any other.
void ChatScaffold::place()
{
    const QRect all = m_screen->rect();
    const bool shown = paneShown();
    const bool replacing = paneReplacing();
    if (!shown) {
        m_main->setGeometry(all);
        m_main->show();
        m_rule->hide();
        m_paneBox->hide();
        return;
    }
    if (replacing) {
        // The conversation stays built (scroll and composer kept) but is hidden and unreachable.
        m_main->setGeometry(all);
        m_main->hide();
        m_rule->hide();
        m_paneBox->setGeometry(all);
        m_paneBox->show();
        m_paneBox->raise();
        // Focus left in the hidden column goes to the pane's first control.
        if (QWidget *f = QApplication::focusWidget(); f && m_main->isAncestorOf(f)) {
            // Takes the first enabled control, in child order, that the Tab key can reach.
            // isVisibleTo() asks whether it would show together with the box, which also holds
            // while the window itself is not on screen yet.
            for (QWidget *w : m_paneBox->findChildren<QWidget *>())
                if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(m_paneBox) && w->isEnabled()) {
                    w->setFocus(Qt::OtherFocusReason);
                    break;
                }
            // No control took the focus, so the box does; otherwise keys would still go to the
            // hidden conversation.
            if (m_main->isAncestorOf(QApplication::focusWidget()))
                m_paneBox->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    const int pw = int(m_args.paneWidth);
    // In a width of 1000 with a pane of 400, the conversation gets 0 to 598, the rule sits at 599
    // and the pane starts at 600. The lower bound of 0 covers a screen narrower than the pane and
    // its rule.
    m_main->setGeometry(0, 0, std::max(0, all.width() - pw - 1), all.height());
    m_main->show();
    m_rule->setGeometry(all.width() - pw - 1, 0, 1, all.height());
    m_rule->show();
    m_paneBox->setGeometry(all.width() - pw, 0, pw, all.height());
    m_paneBox->show();
}

} // namespace ruvo
