#pragma once
// Outlined buttons below it take the hairline colour while disabled and the outline colour
// otherwise; text fields an outline border with corner radius 8; check boxes the accent colours.

#include "kit/theme/tokens.h"
#include "kit/theme/ui/theme_host.h"

#include <QColor>

namespace ruvo {

class OutlinedControls : public RuvoThemeHost {
    Q_OBJECT
public:
    explicit OutlinedControls(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

protected:
    RuvoThemePtr deriveTheme(const RuvoThemePtr &inherited) override;

private:
    QWidget *m_child;
    RuvoThemePtr m_from;
    RuvoThemePtr m_derived;
};

// The check box colours under it, for check rows painted by hand.
QColor outlinedCheckFill(const RuvoTokens &tokens, bool checked, bool enabled);
QColor outlinedCheckSide(const RuvoTokens &tokens, bool checked, bool enabled);

} // namespace ruvo
