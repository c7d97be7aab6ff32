/*
 * Places ready-made widgets in three columns and switches which of them show. The constructor
 * parents each part to a column box and registers the boxes with ShellRegions when there is one;
 * arrange() then only hides, shows and sizes, so a change of layout moves no widget between boxes.
 * The conversation and the page share the third box, and arrange() shows at most one of them. The
 * line beside the tray is painted by the shell itself, from the m_divider flag arrange() leaves
 * behind.
 */
#include "shell/ui/ruvo_shell.h"

#include "kit/theme/ui/theme_host.h"
#include "shell/ui/shell_regions.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ruvo {

namespace {

QWidget *box(QWidget *parent, const char *name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return w;
}

void hold(QWidget *box, QWidget *child)
{
    if (child && child->parentWidget() != box) {
        child->setParent(box);
        box->layout()->addWidget(child);
    }
}

} // namespace

RuvoShell::RuvoShell(ShellRegions *regions, Parts parts, QWidget *parent)
    : QWidget(parent), m_regions(regions), m_parts(parts)
{
    setObjectName(QStringLiteral("ruvoShell"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_a = box(this, "regionA");
    m_b = box(this, "regionB");
    m_c = box(this, "regionC");
    row->addWidget(m_a);
    row->addWidget(m_b);
    row->addWidget(m_c, 1);
    hold(m_a, m_parts.sidebar);
    hold(m_b, m_parts.tray);
    hold(m_c, m_parts.conversation);
    hold(m_c, m_parts.page);
    if (m_regions) {
        m_regions->attach(ShellRegions::A, m_a);
        m_regions->attach(ShellRegions::B, m_b);
        m_regions->attach(ShellRegions::C, m_c);
    }
}

void RuvoShell::arrange(const ShellGeometry &geometry, bool pageShown, bool conversationShown, const QString &trayLabel,
                        const QString &pageLabel)
{
    // Without a page widget, a page request falls through to the normal columns instead of leaving
    // the third box empty.
    pageShown = pageShown && m_parts.page;
    m_a->setFixedWidth(int(geometry.sidebarWidth));
    m_b->setAccessibleName(trayLabel);
    m_c->setAccessibleName(pageShown ? pageLabel : QString());
    if (m_parts.page)
        m_parts.page->setVisible(pageShown);
    if (m_parts.conversation)
        m_parts.conversation->setVisible(!pageShown);

    auto *row = static_cast<QHBoxLayout *>(layout());
    m_divider = false;
    if (pageShown) {
        m_b->hide();
        // A mid layout may have hidden this column in an earlier call.
        m_c->show();
    } else if (geometry.layout == ShellLayout::desktop) {
        m_b->show();
        m_b->setMinimumWidth(0);
        m_b->setFixedWidth(int(geometry.trayWidth) + 1); // the divider on its right edge
        m_b->setContentsMargins(0, 0, 1, 0);
        row->setStretchFactor(m_b, 0);
        m_c->show();
        m_divider = true;
    } else {
        // mid: the conversation or the tray beside the sidebar, filling the rest.
        m_b->setMinimumWidth(0);
        // Lifts the fixed width a desktop call may have set, which would otherwise stop the tray
        // from filling the space.
        m_b->setMaximumWidth(QWIDGETSIZE_MAX);
        m_b->setContentsMargins(0, 0, 0, 0);
        row->setStretchFactor(m_b, 1);
        m_b->setVisible(!conversationShown);
        m_c->setVisible(conversationShown);
    }
    update();
}

QWidget *RuvoShell::regionBox(int region) const { return region == 0 ? m_a : region == 1 ? m_b : m_c; }
// isHidden() reports what arrange() asked for, so the answer holds even before the shell itself is
// on screen.
bool RuvoShell::trayShown() const { return !m_b->isHidden(); }
bool RuvoShell::conversationShown() const
{
    return !m_c->isHidden() && m_parts.conversation && !m_parts.conversation->isHidden();
}
bool RuvoShell::pageShown() const { return !m_c->isHidden() && m_parts.page && !m_parts.page->isHidden(); }

void RuvoShell::paintEvent(QPaintEvent *)
{
    if (!m_divider || m_b->isHidden())
        return;
    QPainter p(this);
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    // A trayWidth of 320 gives a box 321 wide; its last pixel column, kept clear by the right
    // margin, is the one filled here.
    p.fillRect(QRect(m_b->geometry().right(), 0, 1, height()), t.strongLine);
}

} // namespace ruvo
