/*
 * Draws the marks and rows that show a channel is shared with people from outside: an arrow
 * leaving a box beside the channel name, a tag, a centred join line and the rows of a people list.
 * Two of these stay live. The channel name rechecks its mark when the shared channels store
 * notifies it, and the join line rebuilds its sentence when the photo source reports a directory
 * change. A person's row is built once from the data handed in. The join line measures and paints
 * through one elision helper, so both passes must use the same font, width and line limit.
 */
#include "shared/ui/shared_marks.h"

#include "kit/theme/ui/person_tile.h"
#include "kit/ui/profile_photo_decode.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/text_label.h"
#include "server/api.h"
#include "session/ui/api_photo_source.h"
#include "workspace/external_tag.h"
#include "shared/shared_marks.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

namespace ruvo {

namespace {

// Breaks the text as a wrapping painter would, keeps the lines before the last allowed one whole,
// and elides what remains into that last one. The result has no line breaks of its own, so the
// caller must wrap it again at the same width. The count stored in lines is at least 1, which
// keeps a row's height for empty text.
QString elideJoinText(const QString &text, const QFont &font, qreal width, int maxLines, int *lines = nullptr)
{
    const QFontMetricsF fm(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QString out;
    int used = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before textLength() is read, since setting it is what decides
        // where the line breaks.
        line.setLineWidth(width);
        ++used;
        if (used == maxLines) {
            // Takes everything from this line's start to the end of the text, not just this line,
            // so the ellipsis stands for all that did not fit. Text that fits comes back
            // unchanged.
            out += fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        out += text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (lines)
        *lines = std::max(1, used);
    return out;
}

} // namespace

void paintOutsideLink(QPainter &painter, const QRectF &box, const QColor &colour)
{
    // Coordinates are on a 24 by 24 grid, and the box's width scales both axes, so the box should
    // be square. At 16 pixels wide, grid point 18 lands 12 pixels from the left.
    const qreal u = box.width() / 24.0;
    const auto at = [&](qreal x, qreal y) { return QPointF(box.left() + x * u, box.top() + y * u); };
    // Quarter circles of radius 2 through the box's rounded corners.
    const auto arc = [&](QPainterPath &path, QPointF centre, qreal startDeg) {
        const QRectF r(box.left() + (centre.x() - 2) * u, box.top() + (centre.y() - 2) * u, 4 * u, 4 * u);
        // Qt counts angles counter-clockwise from three o'clock, so -90 sweeps clockwise. arcTo
        // first draws a straight line to the arc's start if the path is elsewhere, so each lineTo
        // before a call must end at the point that startDeg names.
        path.arcTo(r, startDeg, -90);
    };
    // The outline starts at (18,13) and ends at (11,6) without closing, which leaves the top right
    // corner open for the arrow.
    QPainterPath boxPath(at(18, 13));
    boxPath.lineTo(at(18, 19));
    arc(boxPath, QPointF(16, 19), 0); // (18,19) → (16,21)
    boxPath.lineTo(at(5, 21));
    arc(boxPath, QPointF(5, 19), 270); // (5,21) → (3,19)
    boxPath.lineTo(at(3, 8));
    arc(boxPath, QPointF(5, 8), 180); // (3,8) → (5,6)
    boxPath.lineTo(at(11, 6));
    QPainterPath arrow(at(15, 3));
    arrow.lineTo(at(21, 3));
    arrow.lineTo(at(21, 9));
    arrow.moveTo(at(10, 14));
    arrow.lineTo(at(21, 3));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(boxPath);
    painter.drawPath(arrow);
    painter.restore();
}

// ---- glyph and name ----

SharedChannelGlyph::SharedChannelGlyph(int size, std::optional<QColor> colour, QWidget *parent)
    : QWidget(parent), m_size(size), m_colour(colour)
{
    setObjectName(QStringLiteral("shared-channel-glyph"));
    setAccessibleName(QStringLiteral("Shared with people from outside"));
    setFixedSize(size, size);
}

void SharedChannelGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Without a fixed colour the theme's muted ink is looked up at each paint, so a repaint after
    // a theme change uses the new one.
    paintOutsideLink(p, QRectF(0, 0, m_size, m_size), m_colour.value_or(RuvoContext::of(this).ruvo().inkMuted));
}

SharedName::SharedName(RuvoApi *api, const Channel &channel, QWidget *name, int markSize,
                       std::optional<QColor> markColour, QWidget *parent)
    : QWidget(parent), m_name(name)
{
    setObjectName(QStringLiteral("shared-name"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    name->setParent(this);
    // Ignoring the name's width hint, with no minimum width, lets a long name give way so that the
    // mark beside it keeps its space.
    name->setSizePolicy(QSizePolicy::Ignored, name->sizePolicy().verticalPolicy());
    name->setMinimumWidth(0);
    row->addWidget(name, 1);
    // Channels that are not shared, and direct messages, get no mark and no listener; m_mark then
    // stays null, which the methods below check for.
    if (!channel.shared() || channel.isDm())
        return;
    m_mark = new SharedChannelGlyph(markSize, markColour, this);
    row->addWidget(m_mark, 0, Qt::AlignVCenter);
    m_store = sharedChannelsFor(api);
    if (m_store)
        m_listener = m_store->listen(this, [this] { sync(); });
    // Sets the starting visibility. It also hides the mark when there is no store, a case where no
    // listener would call sync().
    sync();
}

// Tests isHidden() rather than isVisible(), so the answer holds even before the window is shown.
bool SharedName::showsMark() const { return m_mark && !m_mark->isHidden(); }

void SharedName::sync()
{
    if (m_mark)
        m_mark->setVisible(m_store && m_store->enabled());
}

// ---- tag and join line ----

ExternalTag::ExternalTag(const User &user, QWidget *parent) : TagChip(externalTagLabel(user), parent)
{
    setObjectName(QStringLiteral("external-tag"));
}

JoinLine::People JoinLine::peopleOf(RuvoApi *api)
{
    People people;
    people.names = api ? ApiPhotoSource::of(api) : nullptr;
    // The lookup may be called after the api is gone, so it holds a guarded pointer. A missing
    // api, a directory not there yet and an unknown username all give no user.
    QPointer<RuvoApi> guarded(api);
    people.person = [guarded](const QString &username) -> std::optional<User> {
        if (!guarded)
            return std::nullopt;
        const ProfileDirectory dir = guarded->profiles().value();
        if (!dir)
            return std::nullopt;
        const auto it = dir->constFind(username);
        return it == dir->constEnd() ? std::nullopt : std::optional<User>(*it);
    };
    return people;
}

JoinLine::JoinLine(const Message &message, RuvoApi *api, int insetLeft, int insetRight, QWidget *parent)
    : JoinLine(message, peopleOf(api), insetLeft, insetRight, parent)
{}

JoinLine::JoinLine(const Message &message, People people, int insetLeft, int insetRight, QWidget *parent)
    : QWidget(parent), m_people(std::move(people)), m_left(insetLeft), m_right(insetRight)
{
    setObjectName(QStringLiteral("join-line"));
    if (m_people.names)
        connect(m_people.names, &ProfilePhotoSource::directoryChanged, this, [this] { refresh(); });
    setMessage(message);
}

void JoinLine::refresh()
{
    setAccessibleName(text());
    // A new name or company can move the text between one line and two, so the layout must ask for
    // the height again, not just repaint.
    updateGeometry();
    update();
}

void JoinLine::setMessage(const Message &message)
{
    m_username = message.username();
    refresh();
}

void JoinLine::setInsets(int left, int right)
{
    if (left == m_left && right == m_right)
        return;
    m_left = left;
    m_right = right;
    refresh();
}

QString JoinLine::text() const
{
    // Built afresh on each call, so measuring and painting see the current directory. Without a
    // photo source the bare username stands in for the name.
    const QString name = m_people.names ? m_people.names->nameOf(m_username) : m_username;
    const std::optional<User> user = m_people.person ? m_people.person(m_username) : std::nullopt;
    return joinLineText(name, user ? user->company() : QString());
}

int JoinLine::heightForWidth(int width) const
{
    const RuvoTextStyle &meta = RuvoContext::of(this).type().meta;
    int lines = 1;
    elideJoinText(text(), meta.font(), std::max(1, width - m_left - m_right), 2, &lines);
    // The 16 is the 8 pixels above and below the text in paintEvent. With a line height of 18, two
    // lines need 36 + 16 = 52.
    return int(std::ceil(meta.lineHeight() * lines)) + 16;
}

void JoinLine::paintEvent(QPaintEvent *)
{
    const RuvoContext ctx = RuvoContext::of(this);
    const QFont font = ctx.type().meta.font();
    const qreal width = std::max(1, this->width() - m_left - m_right);
    QPainter p(this);
    p.setFont(font);
    p.setPen(ctx.ruvo().inkMuted);
    p.drawText(QRectF(m_left, 8, width, height() - 16), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               elideJoinText(text(), font, width, 2));
}

// ---- rows ----

SharedRowButton::SharedRowButton(const QString &label, std::function<void()> action, bool destructive, QWidget *parent)
    : QPushButton(label, parent), m_destructive(destructive)
{
    setButtonKind(this, ButtonKind::text);
    setTextRole(this, TextRole::button, destructive ? Token::danger : Token::accent);
    setMinimumWidth(0);
    setMinimumHeight(RuvoContext::of(parent ? parent : this).type().phone ? 44 : 28);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Must come before the connect below, which moves the action away. A button without an action
    // stays disabled.
    setEnabled(bool(action));
    if (action)
        connect(this, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
}

QString ExternalPersonRow::displayName(const ExternalPerson &person)
{
    const QString name = person.user().displayName().trimmed();
    return name.isEmpty() ? person.user().username() : name;
}

QString ExternalPersonRow::secondLine(const ExternalPerson &person, const QDateTime &now)
{
    // The company recorded with the membership wins over the one in the user's profile. Empty
    // parts are dropped along with the separator, so a person with neither company nor date yields
    // an empty string and the row leaves out its second line.
    QString company = person.company().trimmed();
    if (company.isEmpty())
        company = person.user().company().trimmed();
    const QString date = sharedDate(person.joinedAt(), now);
    QStringList parts;
    if (!company.isEmpty())
        parts << company;
    if (!date.isEmpty())
        parts << QStringLiteral("Joined ") + date;
    return parts.join(QStringLiteral(" · "));
}

// Takes ownership of the button: it becomes a child of the row, or is deleted at once when the
// person has been removed. Callers must not touch the pointer afterwards for a removed person.
ExternalPersonRow::ExternalPersonRow(const ExternalPerson &person, RuvoApi *api, SharedRowButton *button, bool online,
                                     QWidget *parent)
    : QWidget(parent), m_removed(person.removedAt().has_value())
{
    const bool phone = RuvoContext::of(parent ? parent : this).type().phone;
    setMinimumHeight(phone ? 56 : 44);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(0);
    const User &user = person.user();
    m_avatar = new PersonTile(user.username(), user.displayName(), 28,
                              online ? std::optional(PersonPresence::connected) : std::nullopt,
                              api ? ApiPhotoSource::of(api) : nullptr, std::nullopt, this);
    if (m_removed) {
        auto *dim = new QGraphicsOpacityEffect(m_avatar);
        dim->setOpacity(0.6);
        m_avatar->setGraphicsEffect(dim);
    }
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->setContentsMargins(0, 0, 0, 0);
    QLabel *name = textLabel(displayName(person), TextRole::rowTitleSeen, m_removed ? Token::inkMuted : Token::ink,
                             this, QStringLiteral("external-name"));
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name);
    const QString second = secondLine(person, QDateTime::currentDateTime());
    if (!second.isEmpty()) {
        QLabel *line = textLabel(second, TextRole::meta, Token::inkMuted, this, QStringLiteral("external-detail"));
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(line);
    }
    row->addLayout(texts, 1);
    if (m_removed) {
        row->addSpacing(8);
        row->addWidget(textLabel(QStringLiteral("Removed"), TextRole::meta, Token::inkMuted, this,
                                 QStringLiteral("external-removed")),
                       0, Qt::AlignVCenter);
        delete button;
    } else if (button) {
        row->addSpacing(8);
        button->setParent(this);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    setAccessibleName(displayName(person));
}

} // namespace ruvo
