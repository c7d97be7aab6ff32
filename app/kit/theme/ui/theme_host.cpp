#include "kit/theme/ui/theme_host.h"

#include "kit/theme/ui/widget_look.h"
#include "kit/ui/scope.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHash>
#include <QPointer>

namespace ruvo {

void propagateTheme(QWidget *w, const RuvoTheme &th);

namespace {

// Gives one widget (not a host) the theme, as a change of theme does.
void themeWidget(QWidget *w, const RuvoTheme &th)
{
    applyWidgetLook(w, th);
    // A control's size comes from the style, which reads the theme (the phone's sizes, say);
    // Qt keeps the size it measured until the style or the font changes.
    if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w)) {
        QEvent styleChange(QEvent::StyleChange);
        QCoreApplication::sendEvent(w, &styleChange);
    }
    RuvoThemeChangeEvent ev;
    QCoreApplication::sendEvent(w, &ev);
    w->update();
}

QWidget *topOf(QWidget *w)
{
    while (QWidget *up = w->parentWidget())
        w = up;
    return w;
}

// Widgets made on their own and placed later (a page's body, a row, a panel) read the theme of no
// host while they are being built: the fallback's light colours. The top of such a tree is
// watched, and once it stands under a host the whole tree takes the theme in force there, as on a
// change of theme; otherwise a page built in dark mode kept light text on its dark ground.
class UnplacedTrees : public QObject {
public:
    using QObject::QObject;

    static void watch(QWidget *top)
    {
        static QPointer<UnplacedTrees> trees;
        if (!trees)
            trees = new UnplacedTrees(QCoreApplication::instance());
        // Asked on every read of the theme while the tree is being built: one look-up.
        if (trees->m_watched.contains(top))
            return;
        trees->m_watched.insert(top, connect(top, &QObject::destroyed, trees,
                                             [t = trees.data()](QObject *gone) { t->m_watched.remove(gone); }));
        top->installEventFilter(trees);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::ParentChange)
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!w->parentWidget())
            return false;
        w->removeEventFilter(this);
        disconnect(m_watched.take(w));
        // Placed in another tree that stands on its own: that tree is the one to watch now.
        if (!scopeOf<RuvoThemeHost>(w->parentWidget())) {
            watch(topOf(w));
            return false;
        }
        const RuvoThemePtr th = RuvoContext::themeOf(w);
        const RuvoThemePtr read = fallbackTheme();
        if (th->tokens == read->tokens && th->type == read->type)
            return false; // what the tree read is what is in force
        themeWidget(w, *th);
        propagateTheme(w, *th);
        return false;
    }

private:
    QHash<const QObject *, QMetaObject::Connection> m_watched;
};

} // namespace

void propagateTheme(QWidget *w, const RuvoTheme &th)
{
    const QObjectList kids = w->children();
    for (QObject *o : kids) {
        auto *child = qobject_cast<QWidget *>(o);
        if (!child)
            continue;
        if (auto *host = qobject_cast<RuvoThemeHost *>(child)) {
            host->refreshTheme();
            continue;
        }
        themeWidget(child, th);
        propagateTheme(child, th);
    }
}

QEvent::Type RuvoThemeChangeEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

RuvoThemeHost::RuvoThemeHost(QWidget *parent) : QWidget(parent) {}

RuvoThemeHost::~RuvoThemeHost() = default;

RuvoThemePtr RuvoThemeHost::theme() const
{
    if (!m_refreshing) {
        const RuvoThemePtr inherited = parentWidget() ? RuvoContext::themeOf(parentWidget()) : fallbackTheme();
        if (!m_theme || inherited != m_inherited)
            const_cast<RuvoThemeHost *>(this)->refreshTheme();
    }
    return m_theme;
}

RuvoThemePtr RuvoThemeHost::deriveTheme(const RuvoThemePtr &inherited) { return inherited; }

void RuvoThemeHost::refreshTheme()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    const RuvoThemePtr inherited = parentWidget() ? RuvoContext::themeOf(parentWidget()) : fallbackTheme();
    m_inherited = inherited;
    RuvoThemePtr mine = deriveTheme(inherited);
    if (!mine)
        mine = inherited;
    const bool changed = mine != m_theme;
    if (changed) {
        m_theme = mine;
        setPalette(mine->palette);
        setFont(mine->type.body.font());
        propagateTheme(this, *mine);
    }
    m_refreshing = false;
    if (changed)
        emit themeChanged();
}

bool RuvoThemeHost::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::ParentChange:
        refreshTheme();
        break;
    case QEvent::Polish:
    case QEvent::Show:
        theme(); // catches a move of an ancestor into another window
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

RuvoThemePtr RuvoContext::themeOf(const QWidget *widget)
{
    const RuvoThemeHost *host = scopeOf<RuvoThemeHost>(widget);
    if (!host) {
        if (widget)
            UnplacedTrees::watch(topOf(const_cast<QWidget *>(widget)));
        return fallbackTheme();
    }
    if (RuvoThemePtr t = host->theme())
        return t;
    // A host in the middle of deriving its first theme answers what it inherits.
    return themeOf(host->parentWidget());
}

RuvoContext RuvoContext::of(const QWidget *widget) { return RuvoContext(themeOf(widget)); }

} // namespace ruvo
