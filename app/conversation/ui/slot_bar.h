#pragma once
// The bar over a conversation opened from the inbox: "From Inbox", the row's kind, its place and
// how long it has waited, and Done, Later and the stepper (or the word the row left with and
// "Next").

#include "base/time.h"
#include "conversation/ui/conversation_slot.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace ruvo {

class ElidedText;
class PopupMenu;

class SlotBar : public QWidget {
    Q_OBJECT
public:
    struct Args {
        ConversationSlot slot;
        Timestamp serverNow;
        double gutter = 24;
        bool showStepper = false;
        std::function<void()> onDone;
        std::function<void()> onPrevious; // none: disabled
        std::function<void()> onNext;     // none: disabled (or absent after the row left)
        std::function<void(Timestamp until, bool wakeOnReply)> onLater;
    };

    explicit SlotBar(QWidget *parent = nullptr);
    void setArgs(Args args);
    const Args &args() const { return m_args; }

    // The line as shown, and whether the waiting label is part of it (560 px and wider).
    QString lineText() const;
    bool wakeOnReply() const { return m_wakeOnReply; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void build();
    void refreshLine();
    void toggleLater(QWidget *anchor);

    Args m_args;
    QWidget *m_content = nullptr;
    ElidedText *m_lead = nullptr;
    ElidedText *m_rest = nullptr;
    ElidedText *m_waiting = nullptr;
    QPointer<PopupMenu> m_menu;
    bool m_wakeOnReply = true;
    QString m_rowKey;
};

} // namespace ruvo
