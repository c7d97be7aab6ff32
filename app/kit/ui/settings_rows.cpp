/*
 * Builds settings pages from nested layouts: a section stacks a heading, its children and an
 * optional footer, a group frames its children with lines between the shown ones, and a row sets
 * text beside or above a trailing widget. A click, a key or assistive technology's press all reach
 * the row's callback through activate(). Section and group work their current width into
 * sizeHint() and ask for a new layout when that width changes, so wrapped text gets its height.
 * Margins that depend on the phone flag are set in the constructors and again on a theme change.
 */
#include "kit/ui/settings_rows.h"

#include "kit/ui/text_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace ruvo {

namespace {

constexpr int kHeadingGap = 8;
constexpr int kChildGap = 12;
constexpr int kFooterGap = 8;
constexpr int kRowSide = 16;
constexpr int kTrailingGap = 12;
constexpr int kStackedGap = 8;
constexpr int kSubtitleGap = 2;

// A tappable row reads as one button named by its title, described by its subtitle.
class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(SettingsRow *row) : QAccessibleWidget(row, QAccessible::Button) {}
    SettingsRow *row() const { return static_cast<SettingsRow *>(widget()); }
    QString text(QAccessible::Text t) const override
    {
        // A name set on the widget wins; the title stands in only while that is empty.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return row()->titleLabel()->text();
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty() && row()->subtitleLabel())
            return row()->subtitleLabel()->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // The press comes first in the list, and a disabled row does not offer it. doAction()
        // checks the same condition, since the row may be disabled after the names were read.
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && widget()->isEnabled())
            row()->activate();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Qt asks the factory with the object's class name and then those of its base classes. Null leaves
// the object to other factories or Qt's own interface, as for a row that is not tappable.
QAccessibleInterface *settingsAccessibleFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // The text must match the meta-object's name, namespace included; the static_cast below relies
    // on it. Renaming the class without this string would silently lose the button role.
    if (className == QLatin1String("ruvo::SettingsRow")) {
        auto *row = static_cast<SettingsRow *>(object);
        if (row->isTappable())
            return new RowAccessible(row);
    }
    return nullptr;
}

void ensureSettingsRowsAccessible()
{
    // A static local is initialised once, so building many rows installs a single factory.
    static const bool installed = [] {
        QAccessible::installFactory(settingsAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

// ---- section -----------------------------------------------------------------------------------

namespace {

// A section or group keeps to the height of its size hint, which is worked out at its preferred
// width; narrower, its lines wrap more and need more height, so the hint asks for what the width
// it has needs (never less than before). A new width asks its parent to lay it out again.
QSize hintAtWidth(const QWidget *box, QSize hint)
{
    // With a hint 80 high, a width whose wrapped lines need 110 gives 110, and one that needs 60
    // keeps 80.
    QLayout *layout = box->layout();
    if (box->width() > 0 && layout && layout->hasHeightForWidth())
        hint.setHeight(std::max(hint.height(), layout->totalHeightForWidth(box->width())));
    return hint;
}

void followWidth(QWidget *box, const QResizeEvent *e)
{
    // Height is left out on purpose: the new hint changes the height, and reacting to that as well
    // would ask for another layout each time.
    if (e->size().width() != e->oldSize().width())
        box->updateGeometry();
}

} // namespace

SettingsSection::SettingsSection(Args args, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsSection"));
    // As tall as its content, like the group and the rows in it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_column = new QVBoxLayout(this);
    m_column->setSpacing(0);
    m_heading = textLabel(args.title, TextRole::label, Token::inkMuted, this, QStringLiteral("sectionTitle"),
                          LabelKind::heading);
    m_column->addWidget(m_heading);
    m_column->addSpacing(kHeadingGap);
    bool first = true;
    for (QWidget *child : std::as_const(args.children)) {
        if (!child)
            continue;
        // The gap goes before every child but the first one added, and null entries leave no gap:
        // A, null, B gives A, 12 pixels, B.
        if (!first)
            m_column->addSpacing(kChildGap);
        first = false;
        // Adding to the layout makes the section the child's parent, and so its owner.
        m_column->addWidget(child);
        m_children.append(child);
    }
    if (!args.footer.isEmpty()) {
        m_column->addSpacing(kFooterGap);
        m_footer = textLabel(args.footer, TextRole::meta, Token::inkMuted, this, QStringLiteral("sectionFooter"));
        m_column->addWidget(m_footer);
    }
    applyMetrics();
}

void SettingsSection::applyMetrics()
{
    const bool phone = RuvoContext::of(this).type().phone;
    m_column->setContentsMargins(0, 0, 0, phone ? 24 : 32);
}

bool SettingsSection::event(QEvent *e)
{
    if (isThemeChange(e))
        applyMetrics();
    return QWidget::event(e);
}

QSize SettingsSection::sizeHint() const { return hintAtWidth(this, QWidget::sizeHint()); }

void SettingsSection::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    followWidth(this, e);
}

// ---- group -------------------------------------------------------------------------------------

SettingsDivider::SettingsDivider(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsDivider"));
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), RuvoContext::of(this).ruvo().line);
}

SettingsGroup::SettingsGroup(QList<QWidget *> children, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsGroup"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    // The border takes one pixel all round.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    for (QWidget *child : std::as_const(children)) {
        if (!child)
            continue;
        // The line above child i is m_dividers[i - 1], so three children have two lines.
        // syncDivider() depends on this pairing.
        if (!m_children.isEmpty()) {
            auto *divider = new SettingsDivider(this);
            column->addWidget(divider);
            m_dividers.append(divider);
        }
        column->addWidget(child);
        // The filter is how the group learns that a child was shown or hidden later on.
        child->installEventFilter(this);
        // Taken before the append, the size is the child's own position in m_children.
        m_index.insert(child, int(m_children.size()));
        m_children.append(child);
    }
    updateDividers();
}

QSize SettingsGroup::sizeHint() const { return hintAtWidth(this, QWidget::sizeHint()); }

void SettingsGroup::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    followWidth(this, e);
}

QPainterPath SettingsGroup::contentShape() const
{
    QPainterPath path;
    // One pixel in from the edge, with the radius one smaller, follows the inside of the border,
    // so a row's fill does not cover it.
    const QRectF inner = QRectF(rect()).adjusted(1, 1, -1, -1);
    path.addRoundedRect(inner, kRadius - 1, kRadius - 1);
    return path;
}

// A line only between two children that show, none at the top or the bottom: the line above a
// shown child shows unless no child before it shows.
void SettingsGroup::updateDividers()
{
    m_firstShown = -1;
    // isHidden() tells whether the child itself is hidden. isVisible() would be false for every
    // child until the group is on screen.
    for (int i = 0; i < m_children.size() && m_firstShown < 0; ++i)
        if (!m_children[i]->isHidden())
            m_firstShown = i;
    for (int i = 1; i < m_children.size(); ++i)
        syncDivider(i);
}

void SettingsGroup::syncDivider(int index)
{
    // With child 0 hidden and 1 and 2 shown, m_firstShown is 1: the line above 1 is off and the
    // one above 2 is on. Index 0 has no line above it, so it is passed over.
    if (index >= 1)
        m_dividers[index - 1]->setVisible(!m_children[index]->isHidden() && m_firstShown >= 0 && index > m_firstShown);
}

// Only the lines that can change: the child's own and those of the old and new first shown child,
// so filtering a long group stays linear.
void SettingsGroup::childShownOrHidden(int index)
{
    const int before = m_firstShown;
    if (!m_children[index]->isHidden()) {
        if (m_firstShown < 0 || index < m_firstShown)
            m_firstShown = index;
    } else if (index == m_firstShown) {
        // Nothing before the old first child was shown, so the search can start just after it. If
        // it finds none, -1 stays.
        m_firstShown = -1;
        for (int i = index + 1; i < m_children.size(); ++i)
            if (!m_children[i]->isHidden()) {
                m_firstShown = i;
                break;
            }
    }
    syncDivider(index);
    // Hiding child 0 of three shown ones moves the first from 0 to 1, and the line above 1 goes.
    // Showing it again moves the first back to 0, and syncing the old first, 1, brings that line
    // back.
    if (before != m_firstShown) {
        if (before >= 0)
            syncDivider(before);
        if (m_firstShown >= 0)
            syncDivider(m_firstShown);
    }
}

bool SettingsGroup::eventFilter(QObject *watched, QEvent *e)
{
    // These two events tell of the child's own show or hide, even while the group is off screen.
    // The event still goes on to the child.
    if (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent) {
        const auto it = m_index.constFind(watched);
        if (it != m_index.constEnd())
            childShownOrHidden(*it);
    }
    return QWidget::eventFilter(watched, e);
}

void SettingsGroup::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // A one-pixel pen reaches half a pixel to each side of its path, so the half-pixel inset puts
    // the stroke exactly on the outermost pixels.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
    p.fillPath(outline, t.surface);
    p.setPen(QPen(t.line, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
}

// ---- row ---------------------------------------------------------------------------------------

SettingsRow::SettingsRow(Args args, QWidget *parent)
    : QWidget(parent), m_trailing(args.trailing), m_onTap(std::move(args.onTap)), m_stacked(args.stacked)
{
    // Done before anything else, so the factory is in place by the time this row's interface can
    // be asked for.
    ensureSettingsRowsAccessible();
    setObjectName(QStringLiteral("settingsRow"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto *text = new QWidget(this);
    text->setObjectName(QStringLiteral("rowText"));
    auto *lines = new QVBoxLayout(text);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    // The text block is as tall as its lines, centred beside the trailing control.
    lines->addStretch(1);
    m_title = textLabel(args.title, TextRole::rowTitleSeen, Token::ink, text, QStringLiteral("rowTitle"));
    lines->addWidget(m_title);
    if (!args.subtitle.isEmpty()) {
        lines->addSpacing(kSubtitleGap);
        m_subtitle = textLabel(args.subtitle, TextRole::meta, Token::inkMuted, text, QStringLiteral("rowSubtitle"));
        lines->addWidget(m_subtitle);
    }
    lines->addStretch(1);

    m_outer = new QHBoxLayout(this);
    m_outer->setSpacing(0);
    // Index 0: the least height of the content, set by applyMetrics.
    m_outer->addSpacerItem(new QSpacerItem(0, 24, QSizePolicy::Fixed, QSizePolicy::Fixed));
    if (m_stacked) {
        auto *column = new QVBoxLayout;
        column->setSpacing(0);
        column->addWidget(text);
        if (m_trailing) {
            column->addSpacing(kStackedGap);
            // A trailing widget whose policy has the expand flag, such as Expanding, takes the
            // full width. Others, such as Preferred, keep to their own width at the left.
            const bool fills = m_trailing->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
            column->addWidget(m_trailing, 0, fills ? Qt::Alignment() : Qt::AlignLeft);
        }
        m_outer->addLayout(column, 1);
    } else {
        m_outer->addWidget(text, 1);
        if (m_trailing) {
            m_outer->addSpacing(kTrailingGap);
            m_outer->addWidget(m_trailing, 0, Qt::AlignVCenter);
        }
    }

    // Without a callback the row stays out of the tab order and has no hover or hand cursor.
    // TabFocus means a click does not take the focus.
    if (m_onTap) {
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }
    applyMetrics();
}

void SettingsRow::applyMetrics()
{
    const bool phone = RuvoContext::of(this).type().phone;
    const int vertical = phone ? 12 : 10;
    m_outer->setContentsMargins(kRowSide, vertical, kRowSide, vertical);
    // This spacer sets the least row height: 24 plus twice 10 makes 44, or 32 plus twice 12 makes
    // 56 on a phone. It must stay the first item in m_outer.
    if (QSpacerItem *least = m_outer->itemAt(0)->spacerItem()) {
        least->changeSize(0, phone ? 32 : 24, QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Changing a spacer's size does not tell the layout, which would go on using its cached
        // sizes.
        m_outer->invalidate();
    }
}

bool SettingsRow::isHighlighted() const
{
    if (!m_onTap || !isEnabled())
        return false;
    return underMouse() || m_pressed || hasFocus();
}

void SettingsRow::activate()
{
    // Mouse, keys and assistive technology all come through here, so this check covers each of
    // them.
    if (!m_onTap || !isEnabled())
        return;
    // The action may replace the page holding this row: call it last, from a copy.
    auto action = m_onTap;
    action();
}

void SettingsRow::paintEvent(QPaintEvent *)
{
    if (!isHighlighted())
        return;
    const RuvoTheme &th = RuvoContext::of(this).theme();
    // Keyboard focus shows the theme's focus colour; hover and press the subtle fill.
    const QColor fill = hasFocus() && !underMouse() && !m_pressed ? th.tokens.fillStrong : th.tokens.fillSubtle;
    // contentShape() is in the group's coordinates, and moving it by minus pos() brings it into
    // the row's. For a row at (1, 45) it moves by (-1, -45), so only a row that touches a rounded
    // corner is cut.
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    // Inside a group the fill keeps to the group's rounded corners.
    if (auto *group = qobject_cast<SettingsGroup *>(parentWidget()))
        shape = shape.intersected(group->contentShape().translated(-QPointF(pos())));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape, fill);
}

bool SettingsRow::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::EnabledChange:
        // Each of these changes an input of isHighlighted() or of the fill colour chosen in
        // paintEvent().
        update();
        break;
    default:
        if (isThemeChange(e))
            applyMetrics();
        break;
    }
    return QWidget::event(e);
}

void SettingsRow::mousePressEvent(QMouseEvent *e)
{
    if (m_onTap && e->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

void SettingsRow::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_onTap && e->button() == Qt::LeftButton && m_pressed) {
        // The pressed state is cleared and the event accepted before activate(), because the
        // action may replace the page; nothing touches the row after it.
        m_pressed = false;
        update();
        e->accept();
        // Letting go outside the row cancels the tap.
        if (rect().contains(e->position().toPoint()))
            activate();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

void SettingsRow::keyPressEvent(QKeyEvent *e)
{
    // Auto-repeat is left out so that holding the key down runs the action once.
    if (m_onTap && !e->isAutoRepeat()
        && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
        e->accept();
        activate();
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace ruvo
