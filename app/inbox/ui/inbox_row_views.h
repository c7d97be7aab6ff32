#pragma once
// The rows of the device's inbox model: messages not sent and live calls, unread direct
// conversations, channels to catch up on. They show a row and hand every open, join or retry out
// as a target; rebinding keeps the widget, so pointer and focus stay with a row that moves.

#include "inbox/inbox_model.h"
#include "inbox/ui/inbox_row_frame.h"

#include <functional>

namespace ruvo {

using InboxOpen = std::function<void(const InboxTarget &)>;

class InboxStatusRowView : public InboxRowFrame {
    Q_OBJECT
public:
    InboxStatusRowView(const InboxMetrics &metrics, InboxOpen onOpen, QWidget *parent = nullptr);
    void setRow(const InboxStatusRow &row);
    const InboxStatusRow &row() const { return *m_row; }

private:
    InboxOpen m_onOpen;
    std::optional<InboxStatusRow> m_row;
    std::optional<InboxTarget> m_actionTarget;
};

class InboxDirectRowView : public InboxRowFrame {
    Q_OBJECT
public:
    InboxDirectRowView(const InboxMetrics &metrics, InboxOpen onOpen, QWidget *parent = nullptr);
    void setRow(const InboxDirectRow &row);
    const InboxDirectRow &row() const { return m_row; }

private:
    InboxOpen m_onOpen;
    InboxDirectRow m_row;
};

class InboxCatchUpRowView : public InboxRowFrame {
    Q_OBJECT
public:
    InboxCatchUpRowView(const InboxMetrics &metrics, InboxOpen onOpen, QWidget *parent = nullptr);
    void setRow(const InboxCatchUpRow &row);
    const InboxCatchUpRow &row() const { return m_row; }

private:
    InboxOpen m_onOpen;
    InboxCatchUpRow m_row;
};

} // namespace ruvo
