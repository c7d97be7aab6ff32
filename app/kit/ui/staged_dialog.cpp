#include "kit/ui/staged_dialog.h"

#include <QVBoxLayout>

namespace ruvo {

StagedDialog::StagedDialog(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void StagedDialog::setPanel(DialogPanel *panel)
{
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_panel = panel;
    m_layout->addWidget(panel);
    // Shown now rather than on the layout's later turn: no frame without a panel, and the focus the
    // caller gives one of its buttons takes at once.
    panel->show();
    updateGeometry();
}

int StagedDialog::heightForWidth(int width) const { return m_panel ? m_panel->heightForWidth(width) : 0; }

QSize StagedDialog::sizeHint() const { return m_panel ? m_panel->sizeHint() : QSize(); }

} // namespace ruvo
