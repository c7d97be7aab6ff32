#pragma once
// The content of a dialog that moves on in place (a form, then what it made): one DialogPanel at
// a time, the dialog sized by the panel it shows.

#include "kit/ui/modal.h"

#include <QWidget>

class QVBoxLayout;

namespace ruvo {

class StagedDialog : public QWidget {
    Q_OBJECT
public:
    explicit StagedDialog(QWidget *parent = nullptr);

    DialogPanel *panel() const { return m_panel; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    // Shows panel in place of the one before, which goes once idle (this may run in its click).
    void setPanel(DialogPanel *panel);

private:
    QVBoxLayout *m_layout;
    DialogPanel *m_panel = nullptr;
};

} // namespace ruvo
