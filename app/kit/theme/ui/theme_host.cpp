#include "kit/theme/ui/theme_host.h"

#include "kit/theme/ui/widget_look.h"
#include "kit/ui/scope.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>

namespace ruvo {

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
        applyWidgetLook(child, th);
        // A control's size comes from the style, which reads the theme (the phone's sizes, say);
        // Qt keeps the size it measured until the style or the font changes.
        if (qobject_cast<QAbstractButton *>(child) || qobject_cast<QComboBox *>(child)
            || qobject_cast<QAbstractSpinBox *>(child)) {
            QEvent styleChange(QEvent::StyleChange);
            QCoreApplication::sendEvent(child, &styleChange);
        }
        RuvoThemeChangeEvent ev;
        QCoreApplication::sendEvent(child, &ev);
        child->update();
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
    if (!host)
        return fallbackTheme();
    if (RuvoThemePtr t = host->theme())
        return t;
    // A host in the middle of deriving its first theme answers what it inherits.
    return themeOf(host->parentWidget());
}

RuvoContext RuvoContext::of(const QWidget *widget) { return RuvoContext(themeOf(widget)); }

} // namespace ruvo
