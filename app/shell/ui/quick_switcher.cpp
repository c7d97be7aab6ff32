/*
 * Finds a conversation or a person among lists held in memory and returns the pick as the result
 * of a dialog route. Typing in the field runs rebuild(), which fills the list widget and m_picks
 * side by side, so a row number is the index of its pick. Return or a click leads to
 * pickSelected(), which closes the route with that pick and so resumes askQuickSwitch(). The
 * dialog opens with the conversations alone; loadPeople() adds the people later through
 * setPeople(), which filters again by the text typed so far.
 */
#include "shell/ui/quick_switcher.h"

#include "base/async.h"
#include "base/guard.h"
#include "kit/text/diacritics.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/text_label.h"
#include "server/api.h"

#include <QFrame>
#include <algorithm>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace ruvo {

namespace {

QString folded(const QString &text) { return foldDiacritics(text).toCaseFolded(); }

// The query must already be folded, as rebuild() does once per run; the names are folded here. A
// hit anywhere in a name counts, so "era" finds "General".
bool matches(const QString &query, std::initializer_list<QString> names)
{
    if (query.isEmpty())
        return true;
    for (const QString &n : names)
        if (folded(n).contains(query))
            return true;
    return false;
}

constexpr int kFirstRows = 8; // with an empty field: the first conversations and people

} // namespace

QuickSwitcher::QuickSwitcher(QList<Channel> channels, QList<User> people, QuickSwitchScope scope, QWidget *parent)
    : QWidget(parent), m_channels(std::move(channels)), m_people(std::move(people)), m_scope(scope)
{
    setObjectName(QStringLiteral("quickSwitcher"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("quickSwitcherField"));
    m_field->setClearButtonEnabled(true);
    m_field->setAccessibleName(scope == QuickSwitchScope::channels ? kFindChannel : kSearchWide);
    m_field->installEventFilter(this);
    column->addWidget(m_field);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("quickSwitcherResults"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFocusPolicy(Qt::NoFocus); // the field keeps the keys; arrows move the selection
    m_list->setUniformItemSizes(true);
    column->addWidget(m_list, 1);
    connect(m_list, &QListWidget::itemActivated, this, [this] { pickSelected(); });
    connect(m_list, &QListWidget::itemClicked, this, [this] { pickSelected(); });

    m_empty = new QWidget(this);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 24, 0, 24);
    m_emptyTitle = textLabel(QString(), TextRole::rowTitle, Token::ink, m_empty, QStringLiteral("quickSwitcherEmpty"));
    m_emptyNote = textLabel(QString(), TextRole::preview, Token::inkMuted, m_empty);
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    m_emptyNote->setAlignment(Qt::AlignHCenter);
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyNote);
    empty->addStretch(1);
    column->addWidget(m_empty, 1);

    connect(m_field, &QLineEdit::textChanged, this, &QuickSwitcher::rebuild);
    connect(m_field, &QLineEdit::returnPressed, this, &QuickSwitcher::pickSelected);
    rebuild();
}

void QuickSwitcher::setPeople(QList<User> people)
{
    m_people = std::move(people);
    rebuild();
}

void QuickSwitcher::rebuild()
{
    // Trimmed and folded once for all rows: "  General " is searched as "general", and a field of
    // spaces counts as empty.
    const QString query = folded(m_field->text().trimmed());
    // Both are cleared and then filled in step; adding a row without its pick would make
    // pickSelected() answer with the wrong one.
    m_list->clear();
    m_picks.clear();
    int channelsShown = 0;
    for (const Channel &c : m_channels) {
        if (m_scope == QuickSwitchScope::channels && c.isDm())
            continue;
        if (!matches(query, {c.label(), c.name()}))
            continue;
        // The cap holds only while nothing is typed and people are offered too: of 20
        // conversations the first 8 are listed, while a typed query or the channels scope lists
        // every match.
        if (query.isEmpty() && m_scope == QuickSwitchScope::everything && channelsShown >= kFirstRows)
            break;
        ++channelsShown;
        m_picks.append(QuickSwitchPick::ofConversation(c));
        m_list->addItem((c.isDm() ? QStringLiteral("@ ") : QStringLiteral("# ")) + c.label());
    }
    if (m_scope == QuickSwitchScope::everything) {
        int peopleShown = 0;
        for (const User &u : m_people) {
            if (!matches(query, {u.displayName(), u.username()}))
                continue;
            if (query.isEmpty() && peopleShown >= kFirstRows)
                break;
            ++peopleShown;
            m_picks.append(QuickSwitchPick::ofPerson(u));
            const QString name = u.displayName().isEmpty() ? u.username() : u.displayName();
            m_list->addItem(name + QStringLiteral("  ·  @") + u.username());
        }
    }
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setSizeHint(QSize(0, 36));
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    const bool none = m_list->count() == 0;
    m_list->setVisible(!none);
    m_empty->setVisible(none);
    if (none) {
        const bool channels = m_scope == QuickSwitchScope::channels;
        // Typed text decides first: "zzz" without a hit gives kNoMatches in either scope. With an
        // empty field the title is kNoChannels or kWhat, by scope.
        m_emptyTitle->setText(!query.isEmpty() ? kNoMatches : channels ? kNoChannels : kWhat);
        m_emptyNote->setText(channels ? kTryChannel : kTryAnything);
    }
}

void QuickSwitcher::pickSelected()
{
    // An empty list has the current row -1, so Return on no results does nothing and the dialog
    // stays open.
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_picks.size())
        return;
    if (Route *route = Route::of(this))
        route->close(m_picks.at(row));
}

bool QuickSwitcher::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The selection is clamped, not wrapped: with 3 rows, Down on row 2 stays on 2 and Up on
        // row 0 stays on 0. With no rows the key goes on to the field.
        if ((key == Qt::Key_Down || key == Qt::Key_Up) && m_list->count() > 0) {
            const int row = std::clamp(m_list->currentRow() + (key == Qt::Key_Down ? 1 : -1), 0, m_list->count() - 1);
            m_list->setCurrentRow(row);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QuickSwitcher::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Measured on the window, not on this widget: at 599 the short placeholder is used, at 600 the
    // wide one. The channels scope has one text for both.
    const bool narrow = window() && window()->width() < 600;
    m_field->setPlaceholderText(m_scope == QuickSwitchScope::channels ? kFindChannel
                                : narrow                              ? kSearchNarrow
                                                                      : kSearchWide);
}

namespace {

// meId is taken by value because the coroutine runs on after the caller's statement has ended; a
// reference could dangle once it is suspended.
QCoro::Task<> loadPeople(QuickSwitcher *switcher, RuvoApi *api, QString meId)
{
    const Guard alive(switcher);
    try {
        QCoro::Task<QList<User>> loading = api->users();
        const QList<User> users = co_await std::move(loading);
        // The dialog can close during the request, taking the switcher with it, so the guard is
        // asked before the pointer is used again.
        if (!alive)
            co_return;
        QList<User> people;
        for (const User &u : users)
            if (u.id() != meId)
                people.append(u);
        switcher->setPeople(std::move(people));
    } catch (...) {
        // Conversations still switch without the people.
    }
}

} // namespace

QCoro::Task<std::optional<QuickSwitchPick>> askQuickSwitch(QWidget *host, RuvoApi *api, QList<Channel> channels,
                                                           QString meId, QuickSwitchScope scope)
{
    auto *switcher = new QuickSwitcher(std::move(channels), {}, scope);
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("quickSwitcherPanel"));
    auto *box = new QVBoxLayout(panel);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(switcher);
    DialogOptions options;
    options.width = 620;
    options.heightFraction = 0.76;
    const int edge = host && host->window()->width() < 600 ? 16 : 48;
    options.inset = QMargins(edge, edge, edge, edge);
    options.name = QStringLiteral("quickSwitcherRoute");
    Route *route = openDialog(host, panel, options);
    switcher->field()->setFocus(Qt::OtherFocusReason);
    if (api && scope == QuickSwitchScope::everything)
        detach(loadPeople(switcher, api, meId));
    // The type named here has to match what pickSelected() gives to Route::close().
    QCoro::Task<std::optional<QuickSwitchPick>> asking = routeResult<QuickSwitchPick>(route);
    auto pick = co_await std::move(asking);
    co_return pick;
}

} // namespace ruvo
