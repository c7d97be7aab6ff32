/*
 * Shows the people page: a search field, a notice, messages for an empty list, and a virtual
 * column of group headings and member rows. A change in the roster or in the search text runs
 * rebuild(), which regroups the shown members into m_groups, flattens them into m_entries and
 * hands matching entries to the column. The column's delegate then creates rows and binds them by
 * index from those two lists. Pointer and focus over the column go back to the roster as holds, so
 * rows do not move under the user. A press on a row goes through PeoplePage::message() to the
 * roster, which opens the conversation and calls back.
 */
#include "people/ui/people_page.h"

#include "base/guard.h"
#include "kit/ui/agent_tag.h"

#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/navigator.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/text_label.h"
#include "kit/ui/virtual_column.h"
#include "kit/ui/modal.h"
#include "server/api.h"
#include "session/ui/api_photo_source.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// rebuildOnce() puts these kinds in the entries and createRow() picks the widget class by them.
// bindRow() casts by the entry's row number instead, so a heading must keep both kHeaderKind and
// row -1.
constexpr int kHeaderKind = 0;
constexpr int kMemberKind = 1;

class GroupHeader : public QWidget {
public:
    explicit GroupHeader(QWidget *parent) : QWidget(parent)
    {
        markHeading(this);
        setObjectName(QStringLiteral("people-group"));
    }
    void bind(const QString &text, bool phone)
    {
        m_text = text;
        m_above = phone ? 20 : 16;
        setAccessibleName(text);
        update();
    }
    const QString &text() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    // The gap above, one line of text and 6 px below: with a 16 px line that is 38, or 42 on a
    // phone. paintEvent() starts the text at the same m_above, so the two must change together.
    int heightForWidth(int) const override
    {
        return m_above + int(std::ceil(QFontMetricsF(typeOf(this).label.font()).lineSpacing())) + 6;
    }
    QSize sizeHint() const override { return QSize(300, heightForWidth(300)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QFont f = typeOf(this).label.font();
        const QFontMetricsF fm(f);
        p.setFont(f);
        p.setPen(tokensOf(this).inkMuted);
        p.drawText(QPointF(4, m_above + fm.ascent()), fm.elidedText(m_text, Qt::ElideRight, width() - 8));
    }

private:
    QString m_text;
    int m_above = 16;
};

// The 14 px call badge at a tile's lower right corner.
class CallBadge : public QWidget {
public:
    explicit CallBadge(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(14, 14);
        // Lets a press on the badge reach the row beneath, which opens the conversation.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.positive);
        p.drawEllipse(QRectF(rect()));
        // The 10 px glyph is inset by 2 px on each side to sit in the middle of the 14 px disc.
        RuvoGlyphPainter(RuvoGlyph::call, t.onAccent).paint(p, QRectF(2, 2, 10, 10));
    }
};

} // namespace

// One person's row, reused for different people: bind() replaces the whole state, and paintEvent()
// draws names, badges, status and failure from it. Only the tile, the call badge, the message
// actions and the busy ring are child widgets. The geometry helpers read the bound state, so they
// give the right answer only after bind() has set it.
class MemberRow : public QWidget {
public:
    MemberRow(PeoplePage *page, QWidget *parent) : QWidget(parent), m_page(page)
    {
        // Makes Qt repaint the row when the mouse enters or leaves, which the underMouse()
        // highlight in paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        m_text = new QPushButton(QStringLiteral("Message"), this);
        m_text->setObjectName(QStringLiteral("member-message"));
        setButtonKind(m_text, ButtonKind::text);
        m_icon = new QToolButton(this);
        m_icon->setObjectName(QStringLiteral("member-message-icon"));
        m_icon->setAutoRaise(true);
        m_icon->setIconSize(QSize(22, 22));
        m_busy = new RuvoBusyRing(18, this);
        m_badge = new CallBadge(this);
        // m_user is read at the time of the click, so a row bound to someone else since then
        // messages the person it now shows.
        connect(m_text, &QPushButton::clicked, this, [this] { m_page->message(m_user); });
        connect(m_icon, &QToolButton::clicked, this, [this] { m_page->message(m_user); });
    }

    void bind(const User &user, const PeopleGroup &group, bool lastInGroup)
    {
        const bool compact = m_page->compactLayout();
        const qreal size = compact ? 32 : 24;
        const std::optional<QSet<QString>> &inCall = m_page->m_args.peopleInCall;
        m_inCall = inCall && inCall->contains(user.id());
        // Someone in a call gets the call badge in place of the presence mark, so the tile is told
        // of a connection only when there is no call.
        const std::optional<PersonPresence> presence =
            group.connected && !m_inCall ? std::optional(PersonPresence::connected) : std::nullopt;
        // The size is given to the tile when it is made, so a switch between the 24 and 32 px
        // layouts needs a new one. Otherwise the tile is kept and just told of the new person.
        if (!m_tile || m_tile->tileSize() != size) {
            delete m_tile;
            m_tile = new PersonTile(user.username(), user.shownName(), size, presence,
                                    m_page->m_args.api ? ApiPhotoSource::of(m_page->m_args.api) : nullptr,
                                    tokensOf(this).surface, this);
            m_tile->setAttribute(Qt::WA_TransparentForMouseEvents);
            // A child added to a parent that is already visible stays hidden until it is shown.
            m_tile->show();
            // The new tile is stacked above its older siblings and would cover the badge.
            m_badge->raise();
        } else {
            m_tile->setPerson(user.username(), user.shownName());
            m_tile->setPresence(presence);
        }
        m_user = user;
        m_group = group.label;
        // Names are dimmed only when the person is known to be not connected; with presence
        // unknown they keep the full ink.
        m_muted = !group.connected && !group.unknown;
        m_last = lastInGroup;
        m_compact = compact;
        m_status = m_page->statusWords(user, group);
        PeopleRoster *r = m_page->roster();
        const std::optional<QString> me = m_page->m_args.api ? m_page->m_args.api->meId() : std::nullopt;
        m_isMe = me && *me == user.id();
        m_admin = user.role() == QLatin1String("admin");
        const bool offer = m_page->m_args.onOpenConversation && !m_isMe;
        // Two different questions: opening marks the row whose conversation is being opened and
        // shows the progress there, while anyOpening disables the actions on the other rows too,
        // since the roster takes one open at a time.
        const bool opening = r->openingId() && *r->openingId() == user.id();
        const bool anyOpening = r->openingId().has_value();
        m_offer = offer;
        m_failure = r->failedId() && *r->failedId() == user.id() ? r->failedText() : QString();
        // The pressed action is disabled while the conversation opens: its row keeps the focus
        // (the focus would otherwise move on to the next person's row).
        if (QWidget *f = window()->focusWidget(); anyOpening && (f == m_text || f == m_icon))
            setFocus(Qt::OtherFocusReason);
        m_text->setVisible(offer && !compact);
        m_text->setText(opening ? QStringLiteral("Opening\u2026") : QStringLiteral("Message"));
        m_text->setEnabled(!anyOpening);
        // The ring takes the icon's place while this row opens, so in the compact layout one of
        // the two is visible, never both.
        m_icon->setVisible(offer && compact && !opening);
        m_icon->setEnabled(!anyOpening);
        m_icon->setIcon(ruvoGlyphIcon(RuvoGlyph::chats, tokensOf(this).inkMuted));
        m_icon->setToolTip(QStringLiteral("Message ") + user.shownName());
        m_icon->setAccessibleName(m_icon->toolTip());
        m_busy->setVisible(offer && compact && opening);
        m_badge->setVisible(m_inCall);
        setEnabled(true);
        // Governs clicks and keys on the row itself. It is off for my own row, without a handler,
        // and while any conversation opens.
        m_tapEnabled = offer && !anyOpening;
        // The row paints its text rather than using labels, so a screen reader gets it from this
        // name, for example "Ana Silva, @ana, you, admin, Connected".
        QString label = user.shownName() + QStringLiteral(", @") + user.username();
        if (user.isAgent())
            label += QStringLiteral(", ") + AgentTag::kText;
        if (m_isMe)
            label += QStringLiteral(", you");
        if (m_admin)
            label += QStringLiteral(", admin");
        label += QStringLiteral(", ") + m_page->statusLabel(user, group);
        setAccessibleName(label);
        setObjectName(QStringLiteral("member-") + user.id());
        // Must follow the assignments above: the row's height depends on the layout and the
        // badges, and the button's width on whether it reads "Message" or "Opening…".
        place();
        update();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        int h = rowHeight();
        // The 4 px are the 2 px gap that failureRect() leaves above the sentence and 2 px below
        // it. A 36 px row with a 16 px sentence becomes 56 px high.
        if (!m_failure.isEmpty())
            h += int(std::ceil(failureRect(width).height())) + 4;
        return h;
    }
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }
    const User &user() const { return m_user; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Acts on release and only inside the row, so a press can be taken back by dragging off
        // before letting go.
        if (e->button() == Qt::LeftButton && m_tapEnabled && rect().contains(e->position().toPoint()))
            m_page->message(m_user);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        // With the tap disabled these keys fall through to QWidget, which leaves them for the
        // parent.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && m_tapEnabled) {
            m_page->message(m_user);
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = tokensOf(this);
        const RuvoType &type = typeOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int rowH = rowHeight();
        // Covers the row proper and not the failure sentence, so the highlight and the focus ring
        // stay around the person.
        const QRectF box(0, 0, width(), rowH);
        const bool ring = showsFocusRing(this);
        if (underMouse() || ring) {
            QPainterPath path;
            path.addRoundedRect(box.adjusted(0, 1, 0, -1), 6, 6);
            p.fillPath(path, t.fillSubtle);
        }
        if (ring) {
            p.setPen(QPen(t.accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 2, -1, -2), 6, 6);
        }
        const QColor nameColour = m_muted ? t.inkMuted : t.ink;
        const QFont nameFont = type.rowTitleSeen.font();
        const QFont metaFont = type.meta.font();
        const QFontMetricsF nfm(nameFont), mfm(metaFont);
        const qreal x = textLeft();
        // Texts stop 8 px short of whichever action is visible, or of the right margin when there
        // is none.
        const qreal end = actionLeft() - 8;
        const QString at = QStringLiteral("@") + m_user.username();
        if (m_compact) {
            p.setFont(nameFont);
            p.setPen(nameColour);
            qreal y = 8 + nfm.ascent();
            // An agent's tag stays whole after its name; the name gives way first.
            const qreal tagW = m_user.isAgent() ? AgentTag::sizeFor(this).width() + 8 : 0;
            const QString shown =
                nfm.elidedText(m_user.shownName(), Qt::ElideRight, std::max<qreal>(0, end - x - tagW));
            p.drawText(QPointF(x, y), shown);
            if (m_user.isAgent())
                AgentTag::paintAt(p,
                                  QPointF(x + nfm.horizontalAdvance(shown) + 8,
                                          y - nfm.ascent() + (nfm.height() - AgentTag::sizeFor(this).height()) / 2),
                                  this);
            // Steps from the name's baseline to that of the second line. rowHeight() repeats this
            // sum to find where the badges start, so a change here has to be made there as well.
            y += mfm.lineSpacing() + 2;
            QString second = at;
            if (m_status)
                second += QStringLiteral(" · ") + *m_status;
            p.setFont(metaFont);
            p.setPen(t.inkMuted);
            p.drawText(QPointF(x, y), mfm.elidedText(second, Qt::ElideRight, end - x));
            qreal bx = x;
            if (m_isMe)
                bx += paintBadge(p, QStringLiteral("You"), bx, y + 4) + 6;
            if (m_admin)
                paintBadge(p, QStringLiteral("Admin"), bx, y + 4);
            // The last row of a group has no line, as a heading or the end of the list follows it.
            if (!m_last)
                p.fillRect(QRectF(52, rowH - 1, width() - 52, 1), t.line);
        } else {
            const qreal cy = rowH / 2.0;
            // Name and username share what the badges and status words leave.
            const QFontMetricsF bfm(type.badge.font());
            // Must add up to the gaps drawn further down: 12 is the 6 after the name and the 6
            // after the username. The agent tag brings 2 before and 6 after it, and a badge brings
            // the 10 of padding from paintBadge() and 6 after it.
            qreal fixed = 12;
            if (m_user.isAgent())
                fixed += AgentTag::sizeFor(this).width() + 8;
            if (m_isMe)
                fixed += bfm.horizontalAdvance(QStringLiteral("You")) + 16;
            if (m_admin)
                fixed += bfm.horizontalAdvance(QStringLiteral("Admin")) + 16;
            // The same width test decides below whether the status is drawn; if the two differed,
            // room would be kept for nothing or the status would run short of space.
            if (m_status && width() >= 360)
                fixed += mfm.horizontalAdvance(*m_status) + 8;
            const auto [nameW, userW] =
                splitNameWidths(end - x - fixed, nfm.horizontalAdvance(m_user.shownName()), mfm.horizontalAdvance(at));
            p.setFont(nameFont);
            p.setPen(nameColour);
            const QString name = nfm.elidedText(m_user.shownName(), Qt::ElideRight, nameW);
            // Puts the baseline where the text is centred on cy: with an ascent of 12 and a
            // descent of 4 it lies 4 px below the centre, and the text reaches 8 px either way.
            p.drawText(QPointF(x, cy + (nfm.ascent() - nfm.descent()) / 2), name);
            // Measured from the text as elided, so the username follows directly even when the
            // name uses less than the width it was given.
            qreal bx = x + nfm.horizontalAdvance(name) + 6;
            if (m_user.isAgent()) {
                const QSize tag = AgentTag::sizeFor(this);
                bx += 2;
                AgentTag::paintAt(p, QPointF(bx, cy - tag.height() / 2.0), this);
                bx += tag.width() + 6;
            }
            p.setFont(metaFont);
            p.setPen(t.inkMuted);
            const QString user = mfm.elidedText(at, Qt::ElideRight, userW);
            p.drawText(QPointF(bx, cy + (mfm.ascent() - mfm.descent()) / 2), user);
            bx += mfm.horizontalAdvance(user) + 6;
            if (m_isMe)
                bx += paintBadge(p, QStringLiteral("You"), bx, cy - 8) + 6;
            if (m_admin)
                bx += paintBadge(p, QStringLiteral("Admin"), bx, cy - 8) + 6;
            if (m_status && width() >= 360) {
                p.setFont(metaFont);
                p.setPen(t.inkMuted);
                // The status is set against the right end and cut to what is left after the
                // badges; the inner maximum keeps the width from going negative in a narrow row.
                const qreal sw = std::min<qreal>(mfm.horizontalAdvance(*m_status), std::max<qreal>(0, end - bx));
                p.drawText(QPointF(end - sw, cy + (mfm.ascent() - mfm.descent()) / 2),
                           mfm.elidedText(*m_status, Qt::ElideRight, sw));
            }
        }
        if (!m_failure.isEmpty()) {
            p.setFont(metaFont);
            p.setPen(t.danger);
            p.drawText(failureRect(width()), Qt::TextWordWrap, m_failure);
        }
    }

private:
    // Where a failed open's sentence goes: under the name, wrapped, as many lines as it takes.
    QRectF failureRect(int width) const
    {
        const qreal x = textLeft();
        // At least 1 px, so that a very narrow row still gives the wrapping a valid width. The 1e6
        // height below leaves the number of lines open.
        const qreal w = std::max<qreal>(1, width - x - 8);
        const QRectF r =
            QFontMetricsF(typeOf(this).meta.font()).boundingRect(QRectF(0, 0, w, 1e6), Qt::TextWordWrap, m_failure);
        return QRectF(x, rowHeight() + 2, w, r.height());
    }
    // The row without a failure under it: 36 wide; compact at least 56, and tall enough for the
    // badges under the two lines of text.
    int rowHeight() const
    {
        if (!m_compact)
            return 36;
        if (!m_isMe && !m_admin)
            return 56;
        const RuvoType &type = typeOf(this);
        const QFontMetricsF nfm(type.rowTitleSeen.font()), mfm(type.meta.font()), bfm(type.badge.font());
        // The 8 px top margin, the name's ascent, the step to the second baseline and the 4 px
        // below it at which paintEvent() draws the badges. With an ascent of 15 and a line spacing
        // of 16 this is 45, and a 16 px badge with 8 px below it makes the row 69 high.
        const qreal badgeTop = 8 + nfm.ascent() + mfm.lineSpacing() + 2 + 4;
        return std::max(56, int(std::ceil(badgeTop + std::max<qreal>(16, bfm.height()) + 8)));
    }
    // QRect::right() is one less than the true edge, hence the 1. A 24 px wide tile at x 4 gives
    // 28 + 10 = 38, and a 32 px one in the compact layout gives 36 + 12 = 48.
    qreal textLeft() const { return m_tile ? m_tile->geometry().right() + 1 + (m_compact ? 12 : 10) : 40; }
    // Returns the width drawn, so the caller can place what comes next to it.
    qreal paintBadge(QPainter &p, const QString &text, qreal x, qreal top)
    {
        const RuvoTokens &t = tokensOf(this);
        const QFont f = typeOf(this).badge.font();
        const QFontMetricsF fm(f);
        const qreal w = fm.horizontalAdvance(text) + 10;
        const QRectF r(x, top, w, std::max<qreal>(16, fm.height()));
        QPainterPath path;
        path.addRoundedRect(r, 4, 4);
        p.fillPath(path, t.fillStrong);
        p.setFont(f);
        p.setPen(t.inkMuted);
        p.drawText(r, Qt::AlignCenter, text);
        return w;
    }
    // After a bind at most one of the three is visible, so the order of the tests does not matter.
    // On my own row none is, and the text may run to the 4 px margin.
    qreal actionLeft() const
    {
        if (m_text->isVisible())
            return m_text->x();
        if (m_icon->isVisible())
            return m_icon->x();
        if (m_busy->isVisible())
            return m_busy->x();
        return width() - 4;
    }
    void place()
    {
        // Everything is centred in the row proper rather than in the widget's full height, so a
        // failure sentence appearing below does not shift the tile or the action.
        const int rowH = rowHeight();
        if (m_tile) {
            const int s = int(m_tile->tileSize());
            m_tile->move(4, (rowH - s) / 2);
            // The 14 px badge overlaps the tile by 10 px and sticks out by 4: on a 24 px tile at x
            // 4 it spans 18 to 32, while the tile ends at 28.
            m_badge->move(m_tile->x() + s - 10, m_tile->y() + s - 10);
        }
        const QSize ts = m_text->sizeHint();
        m_text->setGeometry(width() - 4 - ts.width(), (rowH - ts.height()) / 2, ts.width(), ts.height());
        m_icon->setGeometry(width() - 4 - 40, (rowH - 40) / 2, 40, 40);
        // Centres the 18 px ring where the 40 px icon button was: the button's middle is 24 px
        // from the right edge, and so is the ring's, starting at 33 and 9 px from its own middle.
        m_busy->move(width() - 4 - 29, (rowH - m_busy->height()) / 2);
    }

    PeoplePage *m_page;
    PersonTile *m_tile = nullptr;
    QPushButton *m_text;
    QToolButton *m_icon;
    RuvoBusyRing *m_busy;
    CallBadge *m_badge;
    User m_user;
    QString m_group;
    std::optional<QString> m_status;
    QString m_failure;
    bool m_muted = false, m_last = false, m_compact = false, m_inCall = false, m_isMe = false, m_admin = false;
    bool m_offer = false, m_tapEnabled = false;
};

// Holds no data of its own: an index is looked up in the page's m_entries and from there in
// m_groups. Both must therefore match the entries last given to the column whenever a row is
// bound.
class PeopleRows : public VirtualRows {
public:
    explicit PeopleRows(PeoplePage *page) : m_page(page) {}
    QWidget *createRow(int kind, QWidget *parent) override
    {
        if (kind == kHeaderKind)
            return new GroupHeader(parent);
        return new MemberRow(m_page, parent);
    }
    void bindRow(QWidget *row, int index) override
    {
        const PeoplePage::Entry e = m_page->m_entries.at(index);
        // A copy (shared, not deep): what a bind sets off must not free the group it binds from.
        const PeopleGroup g = m_page->m_groups.at(e.group);
        // A row of -1 stands for the group's heading, which shows the label and the number of
        // members, as in "Members  12".
        if (e.row < 0) {
            static_cast<GroupHeader *>(row)->bind(g.label + QStringLiteral("  ") + QString::number(g.members.size()),
                                                  typeOf(m_page).phone);
            return;
        }
        static_cast<MemberRow *>(row)->bind(g.members.at(e.row), g, e.row == g.members.size() - 1);
    }
    int estimateHeight(int index, int) const override
    {
        if (m_page->m_entries.at(index).row < 0)
            return 40;
        // The same figures rowHeight() gives for a row without badges or a failure; such extras
        // make the real row taller than this.
        return m_page->compactLayout() ? 56 : 36;
    }

private:
    PeoplePage *m_page;
};

// ---- page ----

PeoplePage::PeoplePage(Args args, QWidget *parent) : QWidget(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("people-page"));
    m_roster = new PeopleRoster(m_args.api, m_args.channel, m_args.timers, this);
    m_rows = new PeopleRows(this);

    // Has no parent yet: rebuildChrome() hands it to the RuvoPage as its body.
    m_body = new QWidget;
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_progress = progressLine(m_body, QStringLiteral("people-progress"), true);
    body->addWidget(m_progress);

    auto *column = new QWidget;
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 16, 0, 0);
    col->setSpacing(8);
    if (m_args.channel) {
        const Channel &c = *m_args.channel;
        QLabel *heading =
            textLabel(c.isDm() ? QStringLiteral("This conversation") : QStringLiteral("#") + c.name(), TextRole::label,
                      Token::ink, column, QStringLiteral("people-heading"), LabelKind::heading);
        heading->setWordWrap(false);
        col->addWidget(heading);
        QString note =
            QStringLiteral("Connected means connected to Ruvo. It does not mean someone is viewing this conversation.");
        if (!c.isDm())
            note += QStringLiteral("\nThis channel is shared with everyone in your workspace.");
        col->addWidget(textLabel(note, TextRole::preview, Token::inkMuted, column));
    }
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(4);
    m_field = new QLineEdit(column);
    m_field->setObjectName(QStringLiteral("people-search"));
    m_field->setPlaceholderText(QStringLiteral("Filter people"));
    setGlyphIcon(m_field->addAction(QIcon(), QLineEdit::LeadingPosition), m_field, RuvoGlyph::search, Token::inkMuted);
    m_clear = new QToolButton(column);
    m_clear->setObjectName(QStringLiteral("people-search-clear"));
    m_clear->setToolTip(QStringLiteral("Clear people search"));
    m_clear->setAccessibleName(m_clear->toolTip());
    setGlyphIcon(m_clear, RuvoGlyph::close, Token::inkMuted);
    m_clear->setAutoRaise(true);
    m_clear->hide();
    fieldRow->addWidget(m_field, 1);
    fieldRow->addWidget(m_clear);
    col->addLayout(fieldRow);

    m_notice = new QFrame(column);
    m_notice->setObjectName(QStringLiteral("people-notice"));
    setSurface(static_cast<QFrame *>(m_notice), Surface::card);
    auto *notice = new QHBoxLayout(m_notice);
    notice->setContentsMargins(12, 8, 8, 8);
    m_noticeText = textLabel(QString(), TextRole::preview, Token::ink, m_notice);
    m_tryAgain = new QPushButton(QStringLiteral("Try again"), m_notice);
    m_tryAgain->setObjectName(QStringLiteral("people-try-again"));
    setButtonKind(m_tryAgain, ButtonKind::text);
    m_tryAgain->setIcon(paintedIcon(refreshIconPaint(), tokensOf(this).ink, tokensOf(this).inkFaint));
    notice->addWidget(m_noticeText, 1);
    notice->addWidget(m_tryAgain);
    col->addWidget(m_notice);

    m_message = textLabel(QString(), TextRole::body, Token::inkMuted, column, QStringLiteral("people-message"));
    m_message->setWordWrap(false);
    m_message->setAlignment(Qt::AlignCenter);
    col->addWidget(m_message);
    m_hint = textLabel(QStringLiteral("Try a display name or username."), TextRole::preview, Token::inkMuted, column,
                       QStringLiteral("people-hint"));
    m_hint->setWordWrap(false);
    m_hint->setAlignment(Qt::AlignCenter);
    col->addWidget(m_hint);
    m_showEveryone = new QPushButton(QStringLiteral("Show everyone"), column);
    m_showEveryone->setObjectName(QStringLiteral("people-show-everyone"));
    setButtonKind(m_showEveryone, ButtonKind::text);
    col->addWidget(m_showEveryone, 0, Qt::AlignHCenter);

    m_list = new VirtualColumn(m_rows, column);
    m_list->setObjectName(QStringLiteral("people-rows"));
    m_list->setPadding(0, 32);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Lets eventFilter() see the pointer enter and leave the list, which sets the roster's pointer
    // hold.
    m_list->installEventFilter(this);
    col->addWidget(m_list, 1);
    // Without the list the texts above stay together at the top, instead of being spread over
    // the page's height.
    col->addStretch();
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    body->addWidget(new PageColumn(column, PageColumn::kDefaultMaxWidth, m_body), 1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // Typing filters the members already shown and starts no load.
    connect(m_field, &QLineEdit::textChanged, this, [this] { rebuild(); });
    connect(m_clear, &QToolButton::clicked, this, [this] { clearSearch(); });
    connect(m_showEveryone, &QPushButton::clicked, this, [this] { clearSearch(); });
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { m_roster->refresh(); });
    m_rosterListener = m_roster->follow(this, [this] { rebuild(); });
    // Watches the focus of the whole application, because it can move into or out of any row, and
    // rows come and go.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusChanged(now); });
    // start() begins a load and notifies listeners at once, so the widgets that rebuild() touches,
    // the outer layout and the listener have to be in place first.
    m_roster->start();
    rebuild();
}

PeoplePage::~PeoplePage()
{
    // Cut before the widgets go: deleting them can move the focus, and a focus change or a roster
    // notice would otherwise call into a page that is half taken down.
    m_roster->disconnect(this);
    disconnect(qApp, nullptr, this, nullptr);
    // The body (with the rows' column) goes before the rows' delegate.
    m_body->setParent(nullptr);
    delete m_body;
    delete m_page;
    m_page = nullptr;
    delete m_rows;
}

// Goes by the window's width and not the page's, so a narrow page embedded in a wide window keeps
// the wide rows. Off the phone, 599 is compact and 600 is not.
bool PeoplePage::compactLayout() const { return typeOf(this).phone || window()->width() < 600; }

// The words a row displays beside the username. A call comes before unknown presence, and nothing
// is returned when the group's heading already tells whether the person is connected.
std::optional<QString> PeoplePage::statusWords(const User &user, const PeopleGroup &group) const
{
    if (m_args.peopleInCall && m_args.peopleInCall->contains(user.id()))
        return QStringLiteral("In a call");
    // The same group reads differently while a load runs, as the answer may still be on its way.
    if (group.unknown)
        return m_roster->loading() ? QStringLiteral("Checking status\u2026") : QStringLiteral("Status unavailable");
    return std::nullopt;
}

// Unlike statusWords() this always gives a text, because the accessible name is read without the
// heading that would supply the rest.
QString PeoplePage::statusLabel(const User &user, const PeopleGroup &group) const
{
    if (const std::optional<QString> words = statusWords(user, group))
        return *words;
    return group.connected ? QStringLiteral("Connected") : QStringLiteral("Not connected");
}

void PeoplePage::message(const User &user)
{
    if (!m_args.onOpenConversation)
        return;
    // Without a known id of my own the comparison is false, and the message goes ahead.
    if (m_args.api && m_args.api->meId() == user.id())
        return;
    // Copied, like the handler below, because closing the route may destroy the page: after
    // route->close() the callback uses its own captures and nothing of this.
    const bool embedded = m_args.embedded;
    const Guard alive(this);
    auto open = m_args.onOpenConversation;
    m_roster->message(user, [this, alive, embedded, open](const Channel &channel) {
        // A pushed page closes before the conversation opens.
        if (!embedded && alive)
            if (Route *route = Route::of(this); route && !route->isFinished())
                route->close();
        open(channel);
    });
}

void PeoplePage::clearSearch()
{
    m_field->clear();
    rebuild();
    // The button that was pressed is hidden once the search is empty, so the focus is moved to the
    // field.
    m_field->setFocus();
}

// The first call builds the page frame with its title and refresh button; later calls just update
// the count and whether refreshing is possible.
void PeoplePage::rebuildChrome()
{
    const std::optional<QList<User>> &members = m_roster->shownMembers();
    QString meta;
    // Counts the shown members regardless of the search, and stays blank until a list has loaded.
    if (members)
        meta = QString::number(members->size())
               + (members->size() == 1 ? QStringLiteral(" member") : QStringLiteral(" members"));
    if (m_page) {
        m_refresh->setEnabled(!m_roster->loading());
        m_page->setMeta(meta);
        return;
    }
    m_refresh =
        new RuvoHeaderButton(QStringLiteral("Refresh people and availability"), [this] { m_roster->refresh(); });
    m_refresh->setObjectName(QStringLiteral("people-refresh"));
    m_refresh->setEnabled(!m_roster->loading());
    const QString title = m_args.channel ? QStringLiteral("Members") : QStringLiteral("People");
    // Made apart and then placed: built under a theme host that is still settling, the page
    // would get a theme change before its bar exists.
    m_page = new RuvoPage(
        {.title = title, .meta = meta, .actions = {m_refresh}, .body = m_body, .embedded = m_args.embedded});
    layout()->addWidget(m_page);
    m_page->show();
}

void PeoplePage::setPeopleInCall(std::optional<QSet<QString>> people)
{
    // An unchanged set causes no rebuild, so the caller may pass it as often as it likes.
    if (people == m_args.peopleInCall)
        return;
    m_args.peopleInCall = std::move(people);
    rebuild();
}

void PeoplePage::rebuild()
{
    // Binding a row can move the focus, and the focus can release the roster's hold, which asks
    // for a rebuild while the rows are being bound to the groups it would replace: that one runs
    // once this one is done.
    if (m_rebuilding) {
        // A flag and not a counter: several requests during one pass lead to a single further
        // pass, which reads the newest state anyway.
        m_rebuildAgain = true;
        return;
    }
    m_rebuilding = true;
    do {
        // Cleared before the pass, so that a request made during it is kept for the next round.
        m_rebuildAgain = false;
        rebuildOnce();
    } while (m_rebuildAgain);
    m_rebuilding = false;
}

// Must run through rebuild() and not directly, since it replaces the groups and entries that a
// bind in progress may be reading.
void PeoplePage::rebuildOnce()
{
    rebuildChrome();
    const bool loading = m_roster->loading();
    m_progress->setVisible(loading);
    m_tryAgain->setEnabled(!loading);
    m_clear->setVisible(!m_field->text().isEmpty());
    const std::optional<QString> &notice = m_roster->notice();
    m_notice->setVisible(notice.has_value());
    m_noticeText->setText(notice.value_or(QString()));
    const std::optional<QList<User>> &members = m_roster->shownMembers();
    const QString query = m_field->text().trimmed();
    // Without a loaded list the groups are empty, which also hides the column below.
    m_groups = members ? peopleGroups(*members, m_roster->shownPresence(), m_field->text()) : QList<PeopleGroup>();
    m_hint->hide();
    m_showEveryone->hide();
    if (!members) {
        m_message->setText(QStringLiteral("Loading people\u2026"));
        // After a failed first load the notice speaks instead. The roster keeps that notice while
        // it tries again, so this text stays hidden then and the progress line shows the activity.
        m_message->setVisible(!notice);
    } else if (m_groups.isEmpty()) {
        m_message->setText(query.isEmpty() ? QStringLiteral("No members to show")
                                           : QStringLiteral("No teammates found"));
        m_message->show();
        // Advice on searching and the way back to everyone make sense only if a search emptied the
        // list.
        m_hint->setVisible(!query.isEmpty());
        m_showEveryone->setVisible(!query.isEmpty());
    } else {
        m_message->hide();
    }
    // m_entries and entries are filled in step, so that an index means the same row in both.
    // Groups of 2 and 1 members give (0,-1), (0,0), (0,1), (1,-1), (1,0).
    m_entries.clear();
    QList<VirtualEntry> entries;
    for (int g = 0; g < m_groups.size(); ++g) {
        m_entries.append({g, -1});
        entries.append({QStringLiteral("group-") + m_groups[g].label, kHeaderKind});
        for (int i = 0; i < m_groups[g].members.size(); ++i) {
            m_entries.append({g, i});
            // The key is built from the person's id and not the position, so it stays the same
            // when someone moves between the groups.
            entries.append({QStringLiteral("member-") + m_groups[g].members[i].id(), kMemberKind});
        }
    }
    m_list->setVisible(!m_groups.isEmpty());
    m_list->setEntries(entries);
    // An entry carries just a key and a kind, so a new status, a failure or an opening
    // conversation leaves the entries equal; the refresh covers such changes.
    m_list->refresh();
}

// Describes the page as lines of text, such as "group:Connected now  2" and "row:ana · In a call".
// It lists the members of the groups, whether or not the column has made a widget for them.
QStringList PeoplePage::shown() const
{
    QStringList out;
    // Asks whether the notice would be visible if the page were, so the answer holds even before
    // the page is on screen.
    if (m_notice->isVisibleTo(this))
        out << QStringLiteral("notice:") + m_noticeText->text();
    if (m_message->isVisibleTo(this))
        out << QStringLiteral("text:") + m_message->text();
    for (const PeopleGroup &g : m_groups) {
        out << QStringLiteral("group:") + g.label + QStringLiteral("  ") + QString::number(g.members.size());
        for (const User &u : g.members) {
            QString row = QStringLiteral("row:") + u.username();
            if (const std::optional<QString> w = statusWords(u, g))
                row += QStringLiteral(" · ") + *w;
            out << row;
        }
    }
    return out;
}

bool PeoplePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list) {
        // Moving onto a row inside the list sends the list no Leave, so the hold lasts while the
        // pointer is anywhere over it.
        if (event->type() == QEvent::Enter)
            m_roster->setPointerHold(true);
        else if (event->type() == QEvent::Leave)
            m_roster->setPointerHold(false);
    }
    // The events are only observed; the list still receives them.
    return QWidget::eventFilter(watched, event);
}

void PeoplePage::focusChanged(QWidget *now)
{
    // The focus widget is null when the application loses the focus, which ends the hold as well.
    m_roster->setFocusHold(now && (now == m_list || m_list->isAncestorOf(now)));
}

void PeoplePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Width decides how a failure sentence wraps and, through the window, whether rows are
    // compact, so the column is refreshed; the groups do not depend on it and are left as they
    // are.
    m_list->refresh();
}

} // namespace ruvo
