#include "admin/ui/workspace_admin_page.h"

#include "base/api_failure.h"
#include "base/api_exception.h"
#include "base/async.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/modal.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/scope.h"
#include "kit/ui/settings_rows.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"
#include "kit/theme/ui/glyph.h"
#include "server/api.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ruvo {

namespace {

// The error box above the list: surface, hairline border, corner radius 8.
class AdminErrorBox : public QWidget {
public:
    explicit AdminErrorBox(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        p.setPen(QPen(t.line, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The search glyph in front of the field.
class SearchGlyph : public QWidget {
public:
    explicit SearchGlyph(QWidget *parent) : QWidget(parent) { setFixedSize(16 + 16, 16 + 16); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        RuvoGlyphPainter(RuvoGlyph::search, RuvoContext::of(this).ruvo().inkMuted).paint(p, QRectF(8, 8, 16, 16));
    }
};

QString roleWord(const json::Object &m)
{
    if (adminMemberSuspended(m))
        return QStringLiteral("Suspended");
    return adminMemberIsAdmin(m) ? QStringLiteral("Administrator") : QStringLiteral("Member");
}

} // namespace

// ---- GuestLinksSwitch ----

GuestLinksSwitch::GuestLinksSwitch(const QString &memberName, bool value, bool compact, bool startAligned,
                                   std::function<void(bool)> onChange, QWidget *parent)
    : QAbstractButton(parent), m_value(value), m_compact(compact), m_startAligned(startAligned),
      m_onChange(std::move(onChange))
{
    setCheckable(true);
    setChecked(value);
    setEnabled(bool(m_onChange));
    setText(QStringLiteral("Guest links"));
    setAccessibleName(QStringLiteral("Guest links for ") + memberName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onChange)
            m_onChange(!m_value);
    });
}

QSizeF GuestLinksSwitch::track() const { return m_compact ? QSizeF(40, 24) : QSizeF(32, 20); }

QSize GuestLinksSwitch::sizeHint() const
{
    const RuvoContext ctx = RuvoContext::of(this);
    const QFontMetricsF fm(ctx.type().meta.font());
    const qreal left = m_startAligned ? 0 : 4;
    const qreal w = left + fm.horizontalAdvance(text()) + 8 + track().width() + 4;
    const qreal h = std::max<qreal>(m_compact ? 44 : 32, fm.height());
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

bool GuestLinksSwitch::event(QEvent *e)
{
    if (e->type() == QEvent::ThemeChange || e->type() == QEvent::StyleChange)
        updateGeometry();
    return QAbstractButton::event(e);
}

void GuestLinksSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const RuvoContext ctx = RuvoContext::of(this);
    const RuvoTokens &t = ctx.ruvo();
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isEnabled() && (underMouse() || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.fillSubtle);
        p.drawRoundedRect(area, 6, 6);
    }
    if (showsFocusRing(this)) {
        p.setPen(QPen(t.emphasis, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(area.adjusted(1, 1, -1, -1), 6, 6);
    }
    const QFont font = ctx.type().meta.font();
    const QFontMetricsF fm(font);
    const qreal left = m_startAligned ? 0 : 4;
    p.setFont(font);
    p.setPen(isEnabled() ? t.inkMuted : t.line);
    const qreal textWidth = fm.horizontalAdvance(text());
    p.drawText(QRectF(left, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    const QSizeF ts = track();
    const QRectF box(left + textWidth + 8, (height() - ts.height()) / 2.0, ts.width(), ts.height());
    QColor trackColour = m_value ? t.accent : t.fillStrong;
    QColor thumbColour = m_value ? t.onAccent : t.surface;
    if (!isEnabled()) {
        trackColour = t.line;
        thumbColour = t.surface;
    }
    p.setPen(m_value ? Qt::NoPen : QPen(t.strongLine, 1));
    p.setBrush(trackColour);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const qreal d = box.height() - 6;
    const QRectF thumb(m_value ? box.right() - 3 - d : box.left() + 3, box.top() + 3, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(thumbColour);
    p.drawEllipse(thumb);
}

// ---- WorkspaceAdminPage ----

WorkspaceAdminPage::WorkspaceAdminPage(RuvoApi *api, Hooks hooks, QWidget *parent)
    : QWidget(parent), m_api(api), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("workspace-admin"));
    setFocusPolicy(Qt::ClickFocus); // holds the focus while a row's control is a spinner
    m_refresh = new RuvoHeaderButton(QStringLiteral("Refresh members"), [this] { detach(load()); }, refreshIconPaint(), this);
    m_refresh->setObjectName(QStringLiteral("admin-refresh"));

    // Everything is made inside the page, so it takes the window's theme from the start.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(0);

    column->addWidget(textLabel(QStringLiteral("A clear view of your team."), TextRole::screenTitle, Token::ink,
                                content, QStringLiteral("admin-title"), LabelKind::heading));
    column->addSpacing(4);
    column->addWidget(textLabel(QStringLiteral("Manage who can access this workspace. Suspending an account keeps its "
                                               "messages and files intact."),
                                TextRole::preview, Token::inkMuted, content));
    m_guestNote = textLabel(QStringLiteral("Guest links let the members you pick invite someone outside the workspace "
                                           "to a private browser chat."),
                            TextRole::preview, Token::inkMuted, content, QStringLiteral("admin-guest-note"));
    m_guestNote->setContentsMargins(0, 4, 0, 0);
    column->addWidget(m_guestNote);
    column->addSpacing(12);
    m_count = textLabel(QString(), TextRole::rowTitle, Token::ink, content, QStringLiteral("admin-count"));
    column->addWidget(m_count);
    column->addSpacing(12);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(0);
    searchRow->addWidget(new SearchGlyph(content));
    m_search = new QLineEdit(content);
    m_search->setObjectName(QStringLiteral("admin-search"));
    m_search->setPlaceholderText(QStringLiteral("Find a member"));
    m_search->setAccessibleName(QStringLiteral("Find a member"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &WorkspaceAdminPage::setQuery);
    searchRow->addWidget(m_search, 1);
    column->addLayout(searchRow);
    column->addSpacing(12);

    m_membersHeading = textLabel(QStringLiteral("Members"), TextRole::label, Token::inkMuted, content,
                                 QStringLiteral("admin-members-heading"), LabelKind::heading);
    m_membersHeading->setContentsMargins(0, 0, 0, 8);
    column->addWidget(m_membersHeading);

    m_errorBox = new AdminErrorBox(content);
    m_errorBox->setObjectName(QStringLiteral("admin-error"));
    auto *errorRow = new QHBoxLayout(m_errorBox);
    errorRow->setContentsMargins(12, 12, 12, 12);
    errorRow->setSpacing(12);
    m_errorText = textLabel(QString(), TextRole::preview, Token::danger, m_errorBox, QStringLiteral("admin-error-text"));
    m_errorText->setWordWrap(true);
    errorRow->addWidget(m_errorText, 1);
    auto *retry = new QPushButton(QStringLiteral("Refresh members"), m_errorBox);
    retry->setObjectName(QStringLiteral("admin-error-refresh"));
    setButtonKind(retry, ButtonKind::text);
    connect(retry, &QPushButton::clicked, this, [this] { detach(load()); });
    errorRow->addWidget(retry, 0, Qt::AlignVCenter);
    column->addWidget(m_errorBox);

    auto *spinnerBox = new QWidget(content);
    spinnerBox->setObjectName(QStringLiteral("admin-loading"));
    auto *spinnerRow = new QHBoxLayout(spinnerBox);
    spinnerRow->setContentsMargins(32, 32, 32, 32);
    spinnerRow->addStretch(1);
    spinnerRow->addWidget(new RuvoBusyRing(24, spinnerBox));
    spinnerRow->addStretch(1);
    m_spinner = spinnerBox;
    column->addWidget(m_spinner);

    m_listSlot = new QVBoxLayout;
    m_listSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_listSlot);
    m_empty = textLabel(QStringLiteral("No members match your search."), TextRole::preview, Token::inkMuted, content,
                        QStringLiteral("admin-empty"));
    m_empty->setContentsMargins(24, 24, 24, 24);
    column->addWidget(m_empty);

    m_agentsSlot = new QVBoxLayout;
    m_agentsSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_agentsSlot);
    column->addStretch(1);

    scroll->setWidget(new PageColumn(content, PageColumn::kDefaultMaxWidth));

    RuvoPage::Args page;
    page.title = QStringLiteral("Workspace members");
    page.actions = {m_refresh};
    page.body = scroll;
    auto *chrome = new RuvoPage(std::move(page), this);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(chrome);

    m_compact = compactNow();
    m_stacked = stackedNow();
    rebuildList();
    detach(load());
    detach(checkAgents());
}

WorkspaceAdminPage::~WorkspaceAdminPage() = default;

bool WorkspaceAdminPage::compactNow() const
{
    const QWidget *w = window();
    return RuvoContext::of(this).type().phone || (w && w->width() < 600);
}

bool WorkspaceAdminPage::stackedNow() const
{
    const QWidget *w = window();
    return w && w->width() < 360;
}

QStringList WorkspaceAdminPage::shownIds() const
{
    QStringList out;
    for (int i = 0; i < m_rows.size() && i < m_members.size(); ++i) {
        if (!m_rows[i]->isHidden())
            out << json::stringOr(m_members[i], "id");
    }
    return out;
}

QCoro::Task<> WorkspaceAdminPage::load()
{
    // No generation: when loads overlap, each applies on arrival and the last one wins.
    const Guard guard = m_api->guard(this);
    RuvoApi *api = m_api;
    try {
        QCoro::Task<QList<json::Object>> fetching = api->adminMembers();
        QList<json::Object> members = co_await std::move(fetching);
        if (!guard)
            co_return;
        QCoro::Task<bool> asking = api->agentsEnabled();
        const bool agents = co_await std::move(asking);
        if (!guard)
            co_return;
        m_members = arrangeAdminMembers(std::move(members), agents);
        m_error.reset();
        m_loading = false;
    } catch (...) {
        const QString text = apiMessageOr(std::current_exception(), kLoadFailed);
        if (!guard)
            co_return;
        m_error = text;
        m_loading = false;
    }
    rebuildList();
}

QCoro::Task<> WorkspaceAdminPage::checkAgents()
{
    const Guard guard = m_api->guard(this);
    QCoro::Task<bool> asking = m_api->agentsEnabled();
    const bool on = co_await std::move(asking);
    if (!guard || on == m_agentsOn)
        co_return;
    m_agentsOn = on;
    syncChrome();
}

void WorkspaceAdminPage::setQuery(const QString &query)
{
    m_query = query;
    applyFilter();
}

void WorkspaceAdminPage::syncChrome()
{
    const AdminMemberCounts counts = adminMemberCounts(m_members);
    m_count->setText(QString::number(counts.active) + QStringLiteral(" active · ") + QString::number(counts.suspended)
                     + QStringLiteral(" suspended"));
    bool anyGuestLinks = false;
    for (const json::Object &m : std::as_const(m_members)) {
        const json::Value *v = json::find(m, "guest_links");
        anyGuestLinks = anyGuestLinks || (v && v->is_bool());
    }
    m_guestNote->setVisible(anyGuestLinks);
    m_membersHeading->setVisible(m_agentsOn);
    m_errorBox->setVisible(m_error.has_value());
    m_errorText->setText(m_error.value_or(QString()));
    m_spinner->setVisible(m_loading);
    m_refresh->setEnabled(!m_busy);
    showAgents();
}

void WorkspaceAdminPage::showAgents()
{
    if (!m_agentsOn) {
        if (m_agents)
            m_agents->hide();
        return;
    }
    if (!m_agents && m_hooks.agentsSection) {
        auto *holder = new QWidget(m_listSlot->parentWidget());
        holder->setObjectName(QStringLiteral("admin-agents"));
        if (QWidget *section = m_hooks.agentsSection(holder)) {
            auto *l = new QVBoxLayout(holder);
            l->setContentsMargins(0, 32, 0, 0);
            l->addWidget(section);
            m_agentsSlot->addWidget(holder);
            m_agents = holder;
        } else {
            delete holder;
        }
    }
    if (m_agents)
        m_agents->show();
}

void WorkspaceAdminPage::rebuildList()
{
    // Keep keyboard focus on the same control when the rows are made again; while a change runs
    // its control is a spinner, so the focus comes back to it when the change ends.
    if (QWidget *f = QApplication::focusWidget(); f && m_list && m_list->isAncestorOf(f))
        m_refocus = f->objectName();

    if (m_list) {
        m_list->hide();
        m_list->deleteLater();
    }
    m_rows.clear();
    syncChrome();
    if (m_loading) {
        m_empty->hide();
        return;
    }
    const int activeAdmins = adminMemberCounts(m_members).activeAdmins;
    QList<QWidget *> rows;
    rows.reserve(m_members.size());
    for (const json::Object &m : std::as_const(m_members))
        rows.append(row(m, activeAdmins, m_compact, m_stacked));
    auto *group = new SettingsGroup(rows, m_listSlot->parentWidget());
    group->setObjectName(QStringLiteral("admin-members"));
    m_listSlot->addWidget(group);
    m_list = group;
    m_rows = rows;
    m_index.index(m_members);
    applyFilter();

    if (!m_refocus.isEmpty()) {
        if (m_error) {
            m_errorBox->findChild<QPushButton *>()->setFocus(Qt::OtherFocusReason);
            m_refocus.clear();
        } else if (auto *again = group->findChild<QWidget *>(m_refocus); again && again->isEnabled()) {
            again->setFocus(Qt::OtherFocusReason);
            m_refocus.clear();
        } else if (!m_busy) {
            m_search->setFocus(Qt::OtherFocusReason);
            m_refocus.clear();
        } else {
            setFocus(Qt::OtherFocusReason);
        }
    }
}

void WorkspaceAdminPage::applyFilter()
{
    if (m_loading || !m_list)
        return;
    const QList<int> shown = m_index.matching(m_query);
    QList<bool> visible(m_rows.size(), false);
    for (int i : shown)
        visible[i] = true;
    // Rows change under a hidden list and show once with it: showing thousands of rows one by
    // one in a shown list took seconds per keystroke.
    m_list->hide();
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setHidden(!visible[i]);
    m_list->setVisible(!shown.isEmpty());
    m_empty->setVisible(shown.isEmpty());
}

QWidget *WorkspaceAdminPage::row(const json::Object &member, int activeAdmins, bool compact, bool stacked)
{
    const QString id = json::stringOr(member, "id");
    const QString name = adminMemberName(member);
    const bool suspended = adminMemberSuspended(member);
    const bool you = m_api->meId() && id == *m_api->meId();
    const bool isProtected = adminMemberProtected(member, m_api->meId(), activeAdmins);

    auto *w = new QWidget(m_listSlot->parentWidget());
    w->setObjectName(QStringLiteral("admin-row-") + id);
    auto *outer = new QHBoxLayout(w);
    outer->setContentsMargins(12, compact ? 10 : 8, 12, compact ? 10 : 8);
    outer->setSpacing(0);
    const Qt::Alignment align = stacked ? Qt::AlignTop : Qt::AlignVCenter;

    auto *tile = new PersonTile(json::stringOr(member, "username"), name, compact ? 36 : 28, std::nullopt, nullptr,
                                std::nullopt, w);
    if (suspended) {
        auto *fade = new QGraphicsOpacityEffect(tile);
        fade->setOpacity(0.55);
        tile->setGraphicsEffect(fade);
    }
    outer->addWidget(tile, 0, align);
    outer->addSpacing(12);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    auto *title = textLabel(name + (you ? QStringLiteral(" (you)") : QString()), TextRole::rowTitle, Token::ink, w,
                            QStringLiteral("admin-name-") + id);
    texts->addWidget(title);
    texts->addWidget(textLabel(QStringLiteral("@") + json::stringOr(member, "username") + QStringLiteral(" · ")
                                   + roleWord(member),
                               TextRole::meta, Token::inkMuted, w, QStringLiteral("admin-meta-") + id));
    if (isProtected)
        texts->addWidget(textLabel(QStringLiteral("This administrator account is protected."), TextRole::meta,
                                   Token::inkMuted, w, QStringLiteral("admin-protected-") + id));

    // The action: a spinner while this member's change runs.
    QWidget *action = nullptr;
    if (m_busy && *m_busy == id) {
        action = new RuvoBusyRing(20, w);
        action->setObjectName(QStringLiteral("admin-busy-") + id);
    } else {
        auto *button = new QPushButton(suspended ? QStringLiteral("Restore") : QStringLiteral("Suspend"), w);
        button->setObjectName(QStringLiteral("admin-action-") + id);
        button->setAccessibleDescription(name);
        setButtonKind(button, ButtonKind::text);
        button->setEnabled(!m_busy && !isProtected);
        connect(button, &QPushButton::clicked, this, [this, member] { detach(change(member)); });
        action = button;
    }

    GuestLinksSwitch *guest = nullptr;
    if (adminMemberHasGuestSwitch(member)) {
        std::function<void(bool)> onChange;
        if (!m_busy)
            onChange = [this, member](bool value) { detach(setGuestLinks(member, value)); };
        guest = new GuestLinksSwitch(name, json::find(member, "guest_links")->as_bool(), compact, compact || stacked,
                                     std::move(onChange), w);
        guest->setObjectName(QStringLiteral("admin-guest-") + id);
    }

    if (stacked) {
        auto *controls = new QHBoxLayout;
        controls->setContentsMargins(0, 4, 0, 0);
        controls->setSpacing(12);
        if (guest)
            controls->addWidget(guest, 0, Qt::AlignVCenter);
        controls->addWidget(action, 0, Qt::AlignVCenter);
        controls->addStretch(1);
        texts->addLayout(controls);
    } else if (compact && guest) {
        texts->addWidget(guest, 0, Qt::AlignLeft);
    }
    outer->addLayout(texts, 1);
    if (!stacked) {
        if (guest && !compact) {
            outer->addSpacing(8);
            outer->addWidget(guest, 0, align);
        }
        outer->addSpacing(8);
        outer->addWidget(action, 0, align);
    }
    return w;
}

QCoro::Task<> WorkspaceAdminPage::setGuestLinks(json::Object member, bool value)
{
    if (m_busy)
        co_return;
    const Guard guard = m_api->guard(this);
    const QString name = adminMemberName(member);
    const QString id = json::stringOr(member, "id");
    const int open = adminMemberOpenGuestChats(member);
    if (!value && open > 0) {
        auto *panel = new DialogPanel(QStringLiteral("Turn off guest links for ") + name + QStringLiteral("?"));
        panel->setText(open == 1 ? QStringLiteral("Their 1 open guest chat will end and everything in it will be deleted.")
                                 : QStringLiteral("Their ") + QString::number(open)
                                       + QStringLiteral(" open guest chats will end and everything in them will be deleted."));
        panel->addAction(QStringLiteral("Cancel"), false, ActionLook::text, QStringLiteral("guest-links-off-cancel"));
        panel->addAction(QStringLiteral("Turn off"), true, ActionLook::danger, QStringLiteral("guest-links-off-confirm"));
        QCoro::Task<std::optional<bool>> asking = routeResult<bool>(openDialog(this, panel));
        const std::optional<bool> yes = co_await std::move(asking);
        if (!guard || !yes || !*yes || m_busy)
            co_return;
    }
    m_busy = id;
    m_error.reset();
    rebuildList();
    try {
        QCoro::Task<json::Object> sending = m_api->setMemberGuestLinks(id, value);
        const json::Object answer = co_await std::move(sending);
        if (!guard)
            co_return;
        replace(id, answer);
        snack(value ? name + QStringLiteral(" can make guest links.")
                    : name + QStringLiteral(" can no longer make guest links."));
    } catch (...) {
        const QString text = apiMessageOr(std::current_exception(), kChangeFailed);
        if (!guard)
            co_return;
        m_error = text;
    }
    m_busy.reset();
    rebuildList();
}

QCoro::Task<> WorkspaceAdminPage::change(json::Object member)
{
    if (m_busy)
        co_return;
    const Guard guard = m_api->guard(this);
    const bool wasSuspended = adminMemberSuspended(member);
    const QString name = adminMemberName(member);
    const QString id = json::stringOr(member, "id");

    DialogPanel *panel = nullptr;
    if (wasSuspended) {
        panel = new DialogPanel(QStringLiteral("Restore access for ") + name + QStringLiteral("?"));
        panel->setText(QStringLiteral("They can sign in again with their existing password and two-step verification. "
                                      "Their conversations and channel memberships will still be here."));
        panel->addAction(QStringLiteral("Cancel"), false, ActionLook::text, QStringLiteral("member-change-cancel"));
        panel->addAction(QStringLiteral("Restore access"), true, ActionLook::filled,
                         QStringLiteral("member-change-confirm"));
    } else {
        panel = new DialogPanel(QStringLiteral("Suspend ") + name + QStringLiteral("?"));
        panel->setText(QStringLiteral("They will be signed out on all devices and blocked from signing in or receiving "
                                      "notifications. Their messages, files, and profile stay in the workspace. You "
                                      "can restore access later."));
        panel->addAction(QStringLiteral("Cancel"), false, ActionLook::text, QStringLiteral("member-change-cancel"));
        panel->addAction(QStringLiteral("Suspend account"), true, ActionLook::filled,
                         QStringLiteral("member-change-confirm"));
    }
    QCoro::Task<std::optional<bool>> asking = routeResult<bool>(openDialog(this, panel));
    const std::optional<bool> yes = co_await std::move(asking);
    if (!guard || !yes || !*yes || m_busy)
        co_return;

    m_busy = id;
    m_error.reset();
    rebuildList();
    try {
        QCoro::Task<json::Object> sending = m_api->setMemberSuspended(id, !wasSuspended);
        const json::Object answer = co_await std::move(sending);
        if (!guard)
            co_return;
        replace(id, answer);
        snack(wasSuspended ? name + QStringLiteral(" can sign in again.") : name + QStringLiteral("’s access is suspended."));
    } catch (...) {
        const QString text = apiMessageOr(std::current_exception(), kChangeFailed);
        if (!guard)
            co_return;
        m_error = text;
    }
    m_busy.reset();
    rebuildList();
}

void WorkspaceAdminPage::replace(const QString &id, const json::Object &answer)
{
    m_members = mergeAdminMember(std::move(m_members), id, answer);
}

void WorkspaceAdminPage::snack(const QString &text)
{
    if (SnackBarHost *bars = scopeOf<SnackBarHost>(this))
        bars->showSnackBar(text);
}

void WorkspaceAdminPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    const bool compact = compactNow(), stacked = stackedNow();
    if (compact != m_compact || stacked != m_stacked) {
        m_compact = compact;
        m_stacked = stacked;
        rebuildList();
    }
}

} // namespace ruvo
