/*
 * Lists the workspace's members for an admin, with a search, and lets the admin suspend or restore
 * an account and switch its guest links. load() fills m_members, the filter turns the query into
 * m_shown, a list of indexes into it, and the column asks the page to fill slots with the head,
 * those members and the foot. Changes run one at a time: m_busy names the member being changed,
 * and the rows are made again when a change starts and when it ends. Since m_shown points into
 * m_members, rebuildList() has to follow whenever that list changes.
 */
#include "admin/ui/workspace_admin_page.h"

#include "base/api_failure.h"
#include "base/api_exception.h"
#include "base/async.h"
#include "kit/theme/ui/box_decoration.h"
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
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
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
        paintOutlinedBox(p, QRectF(rect()), t.line, t.surface, 8);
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

// Suspension is tested first, so a suspended administrator reads as "Suspended".
QString roleWord(const json::Object &m)
{
    if (adminMemberSuspended(m))
        return QStringLiteral("Suspended");
    return adminMemberIsAdmin(m) ? QStringLiteral("Administrator") : QStringLiteral("Member");
}

enum RowKind { kHead, kMember, kFoot };

// One entry of the page's column: its widget in the page's centred column (the gutter on both
// sides, at most 720 wide). A member row also draws its part of the rounded group around the
// rows: the border at its sides, the top corners on the first row, the bottom corners on the
// last, and the line between rows.
class AdminSlot : public QWidget {
public:
    explicit AdminSlot(QWidget *parent) : QWidget(parent) {}

    // Whether it holds the row made under `tag` (a member and the page's row generation).
    bool holds(const QString &tag) const { return m_child && !m_tag.isEmpty() && m_tag == tag; }
    // Holds child; an owned child goes with the next hold, a kept one goes back to `home`.
    void hold(QWidget *child, bool owned, QWidget *home, QString tag = {})
    {
        // A slot that already has the head or the foot is often bound to it again; returning here
        // leaves it in place, so the search field is not reparented while someone types in it.
        if (m_child == child)
            return;
        drop();
        m_tag = std::move(tag);
        m_child = child;
        m_owned = owned;
        m_home = home;
        if (child) {
            child->setParent(this);
            child->show();
            child->installEventFilter(this);
        }
        updateGeometry();
        place();
    }
    // Also what unbindRow() calls. Kept widgets, the head and the foot, go back to the page
    // hidden, so they live on while no slot holds them.
    void drop()
    {
        m_tag.clear();
        if (!m_child)
            return;
        m_child->removeEventFilter(this);
        m_child->hide();
        if (m_owned) {
            // Out of the page at once (a row on its way out is no longer found by its name); deleted
            // later, as its own button may be the one whose click got here.
            m_child->setParent(nullptr);
            m_child->deleteLater();
        } else
            m_child->setParent(m_home);
        m_child = nullptr;
    }
    // Called on every bind; equal flags end it early, so rows that keep their place in the group
    // are not laid out and painted again for it.
    void setCard(bool card, bool first, bool last)
    {
        if (m_card == card && m_first == first && m_last == last)
            return;
        m_card = card;
        m_first = first;
        m_last = last;
        updateGeometry();
        place();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    // Measures the child at the width place() will give it, then adds the border lines: with a
    // child 51 high, the last row of the group needs 53, the others 52, and the head or foot no
    // more than the child itself.
    int heightForWidth(int width) const override
    {
        if (!m_child)
            return 0;
        const int w = std::max(0, span(width).second - 2 * frame());
        const int h = m_child->hasHeightForWidth() ? m_child->heightForWidth(w) : m_child->sizeHint().height();
        return h + top() + bottom();
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // A child whose content changed asks for a new layout; this tells the slot's own parent
        // that the slot's height may have changed too. The event itself still goes on to the
        // child.
        if (watched == m_child && e->type() == QEvent::LayoutRequest)
            updateGeometry();
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_card)
            return;
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        QPainter p(this);
        const auto [left, inner] = span(width());
        if (!m_first && !m_last) {
            // A row inside the group: its fill, the group's sides and the line above, all straight
            // (stroking the rounded outline for every row cost more than the row's text).
            p.fillRect(QRect(left, 0, inner, height()), t.surface);
            p.fillRect(QRect(left, 0, 1, height()), t.line);
            p.fillRect(QRect(left + inner - 1, 0, 1, height()), t.line);
            p.fillRect(QRect(left + 1, 0, inner - 2, 1), t.line);
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        // The group's outline, reaching past the rows that go on with it, cut to this row.
        const qreal r = SettingsGroup::kRadius - 0.5;
        const qreal over = 2 * SettingsGroup::kRadius;
        // Past an edge where the group goes on, the outline runs on by twice the radius, so its
        // corners and its border there fall outside the clip. A first row 52 high with others
        // below goes from 0.5 to 52 plus that overhang; a single row goes from 0.5 to 51.5 and
        // shows all four corners.
        const qreal y0 = m_first ? 0.5 : -over, y1 = m_last ? height() - 0.5 : height() + over;
        QPainterPath outline;
        outline.addRoundedRect(QRectF(left + 0.5, y0, inner - 1, y1 - y0), r, r);
        p.setClipRect(rect());
        p.fillPath(outline, t.surface);
        p.setPen(QPen(t.line, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline);
        if (!m_first)
            p.fillRect(QRectF(left + 1, 0, inner - 2, 1), t.line);
    }

private:
    int frame() const { return m_card ? 1 : 0; }
    // The border above the first row, the line above the others, the border below the last.
    int top() const { return m_card ? 1 : 0; }
    int bottom() const { return m_card && m_last ? 1 : 0; }
    // Gives the left edge and the width of the centred column. With a gutter of 16 and a maximum
    // of 720, a width of 1000 gives an outer 752, so left 140 and inner 720; a width of 400 gives
    // left 16 and inner 368.
    std::pair<int, int> span(int width) const
    {
        const qreal g = pageGutter(this);
        const qreal outer = std::min<qreal>(width, PageColumn::kDefaultMaxWidth + 2 * g);
        const qreal inner = std::max<qreal>(0, outer - 2 * g);
        return {int(std::lround((width - outer) / 2 + g)), int(std::lround(inner))};
    }
    // Runs after a resize, a new child or new flags, as each can change the child's rectangle. The
    // child stays inside the border lines, which the slot paints itself and the child would
    // otherwise cover.
    void place()
    {
        if (!m_child)
            return;
        const auto [left, inner] = span(width());
        m_child->setGeometry(left + frame(), top(), std::max(0, inner - 2 * frame()),
                             std::max(0, height() - top() - bottom()));
    }

    QPointer<QWidget> m_child;
    QPointer<QWidget> m_home;
    QString m_tag;
    bool m_owned = false;
    bool m_card = false, m_first = false, m_last = false;
};

} // namespace

// ---- GuestLinksSwitch ----

GuestLinksSwitch::GuestLinksSwitch(const QString &memberName, bool value, bool compact, bool startAligned,
                                   std::function<void(bool)> onChange, QWidget *parent)
    : QAbstractButton(parent), m_value(value), m_compact(compact), m_startAligned(startAligned),
      m_onChange(std::move(onChange))
{
    setCheckable(true);
    setChecked(value);
    // No callback means no change is possible now; row() leaves it out while another change runs.
    setEnabled(bool(m_onChange));
    setText(QStringLiteral("Guest links"));
    setAccessibleName(QStringLiteral("Guest links for ") + memberName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Asks for the opposite of the value it was made with. The click does not touch m_value, which
    // paintEvent() draws: the switch moves when the page makes the row again from the changed
    // list.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onChange)
            m_onChange(!m_value);
    });
}

QSizeF GuestLinksSwitch::track() const { return m_compact ? QSizeF(40, 24) : QSizeF(32, 20); }

// The same sum paintEvent() lays out: lead, text, gap of 8, track, 4 at the end. For text 60 wide
// that is 4 + 60 + 8 + 32 + 4 = 108, or 0 + 60 + 8 + 40 + 4 = 112 when compact and start aligned.
// Change the two together.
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
    // The size comes from the theme's font, so a new theme or style may need another size.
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
    // A disabled switch loses its colours but keeps the thumb on its side, so the value can still
    // be read.
    if (!isEnabled()) {
        trackColour = t.line;
        thumbColour = t.surface;
    }
    p.setPen(m_value ? Qt::NoPen : QPen(t.strongLine, 1));
    p.setBrush(trackColour);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    // The thumb keeps 3 clear of the track's edge: in the 40 by 24 track it is 18 wide and sits at
    // 19 to 37 when on, at 3 to 21 when off.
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
    m_refresh = new RuvoHeaderButton(
        QStringLiteral("Refresh members"), [this] { detach(load()); }, refreshIconPaint(), this);
    m_refresh->setObjectName(QStringLiteral("admin-refresh"));

    // Everything is made inside the page, so it takes the window's theme from the start.
    m_column = new VirtualColumn(this, this);
    m_column->setObjectName(QStringLiteral("admin-members"));
    m_column->setPadding(16, 16);
    // The head and the foot start hidden as children of the page and are shown when a slot holds
    // them. They are made once, so the search text and the agents section last through every
    // rebuild.
    auto *content = new QWidget(this);
    content->hide();
    m_head = content;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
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
    m_errorText =
        textLabel(QString(), TextRole::preview, Token::danger, m_errorBox, QStringLiteral("admin-error-text"));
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

    m_foot = new QWidget(this);
    m_foot->hide();
    auto *foot = new QVBoxLayout(m_foot);
    foot->setContentsMargins(0, 0, 0, 0);
    foot->setSpacing(0);
    m_empty = textLabel(QStringLiteral("No members match your search."), TextRole::preview, Token::inkMuted, m_foot,
                        QStringLiteral("admin-empty"));
    m_empty->setContentsMargins(24, 24, 24, 24);
    foot->addWidget(m_empty);
    m_agentsSlot = new QVBoxLayout;
    m_agentsSlot->setContentsMargins(0, 0, 0, 0);
    foot->addLayout(m_agentsSlot);

    RuvoPage::Args page;
    page.title = QStringLiteral("Workspace members");
    page.actions = {m_refresh};
    page.body = m_column;
    auto *chrome = new RuvoPage(std::move(page), this);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(chrome);

    // Both are needed before the first rebuildList(), since rows and height estimates read them;
    // resizeEvent() compares with them later.
    m_compact = compactNow();
    m_stacked = stackedNow();
    rebuildList();
    // Neither waits for the other. load() asks about agents as well, but only to arrange the
    // members; m_agentsOn is set by checkAgents().
    detach(load());
    detach(checkAgents());
}

WorkspaceAdminPage::~WorkspaceAdminPage() = default;

// A phone theme is compact at any width, other windows below 600. It goes by the window's width,
// not the page's, which may be narrower.
bool WorkspaceAdminPage::compactNow() const
{
    const QWidget *w = window();
    return RuvoContext::of(this).type().phone || (w && w->width() < 600);
}

// Below 360 the window is below 600 too, so a stacked row is also compact.
bool WorkspaceAdminPage::stackedNow() const
{
    const QWidget *w = window();
    return w && w->width() < 360;
}

QStringList WorkspaceAdminPage::shownIds() const
{
    QStringList out;
    if (m_loading)
        return out;
    for (const int i : m_shown)
        out << json::stringOr(m_members[i], "id");
    return out;
}

// Assigns only after both answers have arrived, so a failure in either leaves the old members on
// screen under the error box. It never sets m_loading back to true: after the first result, good
// or bad, a refresh runs without the spinner and keeps the rows up.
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
        const QString text = failureMessageOr(std::current_exception(), kLoadFailed);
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

// Filters what is already loaded, without a request and without a new row generation, so rows that
// still match can keep their widgets. The query is stored for rebuildList(), which applies it
// again to a changed list.
void WorkspaceAdminPage::setQuery(const QString &query)
{
    m_query = query;
    applyFilter();
}

// Sets the head and the foot from the page's state. It makes no member rows, so checkAgents() can
// call it by itself.
void WorkspaceAdminPage::syncChrome()
{
    const AdminMemberCounts counts = adminMemberCounts(m_members);
    m_count->setText(QString::number(counts.active) + QStringLiteral(" active · ") + QString::number(counts.suspended)
                     + QStringLiteral(" suspended"));
    bool anyGuestLinks = false;
    for (const json::Object &m : std::as_const(m_members)) {
        // One member with guest_links as a bool is enough to show the note. A false counts too,
        // since the field's presence matters here and not its value.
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

// Makes the section the first time agents are on and afterwards only shows or hides it, so the
// same widget stays. If the hook returns no widget, the holder goes and the next syncChrome() asks
// the hook again.
void WorkspaceAdminPage::showAgents()
{
    if (!m_agentsOn) {
        if (m_agents)
            m_agents->hide();
        return;
    }
    if (!m_agents && m_hooks.agentsSection) {
        auto *holder = new QWidget(m_foot);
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

// Needed after a change to m_members, m_busy, m_error or the compact and stacked flags, because
// rows take these in only when they are made. The new generation, the admin count and the index
// have to be in place before applyFilter(), which leads to the slots being bound.
void WorkspaceAdminPage::rebuildList()
{
    // Keep keyboard focus on the same control when the rows are made again; while a change runs
    // its control is a spinner, so the focus comes back to it when the change ends.
    if (QWidget *f = QApplication::focusWidget();
        f && m_column->viewport()->isAncestorOf(f) && !m_head->isAncestorOf(f) && !m_foot->isAncestorOf(f))
        m_refocus = f->objectName();

    syncChrome();
    // bindRow() puts this number in each row's tag, so raising it puts every row out of date and
    // none is reused.
    ++m_rowGeneration;
    m_activeAdmins = adminMemberCounts(m_members).activeAdmins;
    m_index.index(m_members);
    applyFilter();
    if (m_loading)
        return;

    // When a change ends, the control is looked up by its old name and focused; with an error the
    // focus goes to the error box's button, and if the control is gone or disabled, to the search
    // field. While the change still runs, the page itself takes the focus and m_refocus is kept
    // for the next call.
    if (!m_refocus.isEmpty()) {
        if (m_error) {
            m_errorBox->findChild<QPushButton *>()->setFocus(Qt::OtherFocusReason);
            m_refocus.clear();
        } else if (auto *again = m_column->viewport()->findChild<QWidget *>(m_refocus); again && again->isEnabled()) {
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

// m_shown holds indexes into m_members and goes out of date with it; setEntries() reads it, so it
// is set first. An empty result shows the no-match line, but not while loading, when there is
// nothing to search yet.
void WorkspaceAdminPage::applyFilter()
{
    m_shown = m_loading ? QList<int>() : m_index.matching(m_query);
    m_empty->setVisible(!m_loading && m_shown.isEmpty());
    setEntries();
}

// Each entry has a key: "head", one "member-" key for each shown member, "foot". Two shown members
// make four entries at 0 to 3, the positions bindRow() and estimateHeight() count on.
void WorkspaceAdminPage::setEntries()
{
    QList<VirtualEntry> entries;
    entries.reserve(m_shown.size() + 2);
    entries.append({QStringLiteral("head"), kHead});
    for (const int i : std::as_const(m_shown))
        entries.append({QStringLiteral("member-") + json::stringOr(m_members[i], "id"), kMember});
    entries.append({QStringLiteral("foot"), kFoot});
    // Rows that stay are bound again: their member may have changed.
    m_column->setEntries(std::move(entries));
}

// Every entry gets the same empty slot; bindRow() decides what goes in it.
QWidget *WorkspaceAdminPage::createRow(int, QWidget *parent) { return new AdminSlot(parent); }

// Entry 0 is the head, the last one the foot, and entry i between them is m_shown[i - 1]. With
// three members shown, last is 4; entry 1 gets the top corners and entry 3 the bottom ones. A
// single member gets both.
void WorkspaceAdminPage::bindRow(QWidget *row, int index)
{
    auto *slot = static_cast<AdminSlot *>(row);
    const int last = int(m_shown.size()) + 1;
    if (index == 0) {
        slot->setCard(false, false, false);
        slot->hold(m_head, false, this);
    } else if (index == last) {
        slot->setCard(false, false, false);
        slot->hold(m_foot, false, this);
    } else {
        slot->setCard(true, index == 1, index == last - 1);
        // A row made since the members last changed stays (the filter moved it, nothing more).
        const json::Object &member = m_members[m_shown[index - 1]];
        // For an id of 7 in the third generation this is "7#3". After a rebuild the same member
        // has "7#4", which does not match, so the row is made again.
        QString tag = json::stringOr(member, "id") + QLatin1Char('#') + QString::number(m_rowGeneration);
        if (!slot->holds(tag))
            slot->hold(this->row(member, m_activeAdmins, m_compact, m_stacked), true, this, std::move(tag));
    }
}

void WorkspaceAdminPage::unbindRow(QWidget *row) { static_cast<AdminSlot *>(row)->drop(); }

int WorkspaceAdminPage::estimateHeight(int index, int) const
{
    if (index == 0)
        return 240;
    if (index == int(m_shown.size()) + 1)
        return m_shown.isEmpty() ? 70 : 0;
    return m_compact ? 64 : 52;
}

// Builds one member's row for the present state; the row is not updated later, only replaced after
// a rebuild. There are three layouts: wide puts the switch and the action at the right, compact
// moves the switch under the texts, and stacked puts both there on one line.
QWidget *WorkspaceAdminPage::row(const json::Object &member, int activeAdmins, bool compact, bool stacked)
{
    const QString id = json::stringOr(member, "id");
    const QString name = adminMemberName(member);
    const bool suspended = adminMemberSuspended(member);
    const bool you = m_api->meId() && id == *m_api->meId();
    const bool isProtected = adminMemberProtected(member, m_api->meId(), activeAdmins);

    auto *w = new QWidget(this);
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
    texts->addWidget(
        textLabel(QStringLiteral("@") + json::stringOr(member, "username") + QStringLiteral(" · ") + roleWord(member),
                  TextRole::meta, Token::inkMuted, w, QStringLiteral("admin-meta-") + id));
    if (isProtected)
        texts->addWidget(textLabel(QStringLiteral("This administrator account is protected."), TextRole::meta,
                                   Token::inkMuted, w, QStringLiteral("admin-protected-") + id));

    // Made before the action: Tab reaches the switch first, as it stands left of the action.
    GuestLinksSwitch *guest = nullptr;
    if (adminMemberHasGuestSwitch(member)) {
        std::function<void(bool)> onChange;
        if (!m_busy)
            onChange = [this, member](bool value) { detach(setGuestLinks(member, value)); };
        // The pointer is used without a test, relying on adminMemberHasGuestSwitch() to answer yes
        // only when guest_links is there as a bool.
        guest = new GuestLinksSwitch(name, json::find(member, "guest_links")->as_bool(), compact, compact || stacked,
                                     std::move(onChange), w);
        guest->setObjectName(QStringLiteral("admin-guest-") + id);
    }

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
        // Off in every row while any change runs and, change or not, for a protected account.
        button->setEnabled(!m_busy && !isProtected);
        // Takes a copy of the member: the click can lead to a rebuild that deletes this button
        // while change() is still waiting.
        connect(button, &QPushButton::clicked, this, [this, member] { detach(change(member)); });
        action = button;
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

// Turning links on, or off with no guest chat open, goes straight through; only a switch-off that
// would end chats asks first. The member comes by value, as the row and the list it came from may
// be replaced while this waits.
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
        panel->setText(
            open == 1 ? QStringLiteral("Their 1 open guest chat will end and everything in it will be deleted.")
                      : QStringLiteral("Their ") + QString::number(open)
                            + QStringLiteral(" open guest chats will end and everything in them will be deleted."));
        panel->addAction(QStringLiteral("Cancel"), false, ActionLook::text, QStringLiteral("guest-links-off-cancel"));
        panel->addAction(QStringLiteral("Turn off"), true, ActionLook::danger,
                         QStringLiteral("guest-links-off-confirm"));
        QCoro::Task<std::optional<bool>> asking = routeResult<bool>(openDialog(this, panel));
        const std::optional<bool> yes = co_await std::move(asking);
        // Closing the dialog without an answer counts as no. m_busy is asked again because the
        // question may have been open for a while and another change may have started in the
        // meantime.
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
        const QString text = failureMessageOr(std::current_exception(), kChangeFailed);
        if (!guard)
            co_return;
        m_error = text;
    }
    // Reached after success and failure alike. It is cleared before the rebuild, since rows made
    // with m_busy still set would show the spinner and have their controls disabled.
    m_busy.reset();
    rebuildList();
}

// Suspends or restores, depending on the member as the row showed it, and asks first either way.
// wasSuspended is fixed before the dialog opens, so what the admin agreed to is what gets sent,
// even if the list is loaded again meanwhile.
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
        snack(wasSuspended ? name + QStringLiteral(" can sign in again.")
                           : name + QStringLiteral("’s access is suspended."));
    } catch (...) {
        // A failed request leaves m_members as it was, so the row comes back in its former state
        // and the error box says why.
        const QString text = failureMessageOr(std::current_exception(), kChangeFailed);
        if (!guard)
            co_return;
        m_error = text;
    }
    m_busy.reset();
    rebuildList();
}

// The list is moved into the merge and taken back from it. m_shown and the rows are out of date
// until rebuildList() runs, which both callers do next.
void WorkspaceAdminPage::replace(const QString &id, const json::Object &answer)
{
    m_members = mergeAdminMember(std::move(m_members), id, answer);
}

// Without a host around the page there is no message, and the change still stands.
void WorkspaceAdminPage::snack(const QString &text)
{
    if (SnackBarHost *bars = scopeOf<SnackBarHost>(this))
        bars->showSnackBar(text);
}

// Makes the rows again only when a limit is crossed: off a phone, a window going from 610 to 590
// turns compact, while one going from 590 to 580 changes nothing.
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
