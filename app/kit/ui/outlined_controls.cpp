/*
 * Wraps one child in a theme host that hands down a copy of the inherited theme with its outlines,
 * field corners and check box colours replaced. The two colour functions at the end also feed that
 * copy, so check rows painted by hand with them match the themed check boxes.
 */
#include "kit/ui/outlined_controls.h"

#include "kit/theme/ui/ruvo_theme.h"

#include <QVBoxLayout>

namespace ruvo {

OutlinedControls::OutlinedControls(QWidget *child, QWidget *parent) : RuvoThemeHost(parent), m_child(child)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (child)
        column->addWidget(child);
    refreshTheme();
}

RuvoThemePtr OutlinedControls::deriveTheme(const RuvoThemePtr &inherited)
{
    // The copy is kept while the same inherited theme comes in, so repeated calls answer one
    // object. Another inherited theme starts a fresh copy, which picks up its tokens.
    if (inherited == m_from && m_derived)
        return m_derived;
    auto theme = std::make_shared<RuvoTheme>(*inherited);
    const RuvoTokens &t = theme->tokens;
    theme->outlinedButton.border.normal = t.strongLine;
    theme->outlinedButton.border.selected = t.strongLine;
    theme->outlinedButton.border.disabled = t.line;
    theme->input.border = t.strongLine;
    theme->input.radius = 8;
    theme->toggles.checkFill = outlinedCheckFill(t, true, true);
    theme->toggles.checkFillDisabled = outlinedCheckFill(t, true, false);
    theme->toggles.side = outlinedCheckSide(t, false, true);
    theme->toggles.sideSelected = outlinedCheckSide(t, true, true);
    theme->toggles.sideDisabled = outlinedCheckSide(t, false, false);
    m_from = inherited;
    m_derived = theme;
    return m_derived;
}

QColor outlinedCheckFill(const RuvoTokens &t, bool checked, bool enabled)
{
    if (!checked)
        return Qt::transparent;
    return enabled ? t.accent : t.strongLine;
}

QColor outlinedCheckSide(const RuvoTokens &t, bool checked, bool enabled)
{
    if (checked)
        return enabled ? t.accent : t.strongLine;
    return enabled ? t.inkFaint : t.line;
}

} // namespace ruvo
