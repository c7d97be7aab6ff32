#pragma once
// Meetings inside a conversation: the chip under the header that announces the next meeting
// within the hour, and the card under the message that announced a meeting. Both follow the store
// and the meeting clock, and show nothing while the workspace has meetings off.

#include "meetings/meeting_clock.h"
#include "meetings/meeting_store.h"
#include "meetings/ui/meeting_details.h"
#include "platform/services.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace ruvo {

class MeetingGlyph;
class MeetingJoinButton;
class MeetingStatusMark;
class ClampedText;

// One strip: glyph, "title · 14:30", the status mark while starting soon or live, and Join; a
// click elsewhere opens the meeting.
class MeetingChip : public QWidget {
    Q_OBJECT
public:
    MeetingChip(MeetingAction onJoin, MeetingAction onOpen, double gutter, QWidget *parent = nullptr);
    void setMeeting(const MeetingPtr &meeting, const Timestamp &now);
    MeetingPtr meeting() const { return m_meeting; }
    MeetingJoinButton *joinButton() const { return m_join; }
    QString line() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    MeetingAction m_onJoin;
    MeetingAction m_onOpen;
    MeetingPtr m_meeting;
    MeetingGlyph *m_glyph;
    ClampedText *m_title;
    ClampedText *m_time;
    MeetingStatusMark *m_mark;
    MeetingJoinButton *m_join;
};

// The chip place of one conversation: reads the channel's meetings once meetings are known to be
// on, and grows a chip in or out (180 ms) as the next meeting comes within the hour or ends. Once
// grown it is as tall as the chip asks, also when the chip's type set changes (the phone's).
class MeetingChipSlot : public QWidget {
    Q_OBJECT
public:
    MeetingChipSlot(MeetingStorePtr store, QString channelId, Services services, MeetingAction onJoin,
                    MeetingAction onOpen, double gutter, QWidget *parent = nullptr);
    // A replacement store (another account on the same window): listening moves to it.
    void setStore(MeetingStorePtr store);
    MeetingChip *chip() const { return m_chip; }
    // The meeting the chip shows; null when none.
    MeetingPtr shown() const { return m_shown; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadCheck();
    void refresh();
    // Follows the chip's height while no change of height runs.
    void fit();

    MeetingStorePtr m_store;
    QString m_channelId;
    MeetingClock *m_clock;
    ChangeNotifier::Listener m_listener;
    bool m_loaded = false;
    MeetingPtr m_shown;
    MeetingChip *m_chip;
    QVariantAnimation *m_anim;
    double m_height = 0;
};

struct MeetingCardActions {
    MeetingAction onJoin{};
    MeetingAction onEdit{};
    MeetingAction onCancel{};
    MeetingAction onOpen{};
};

// The card of one meeting at a given time: glyph, title and status, when, notes, and Join, Edit
// and Cancel meeting while it is neither ended nor canceled.
class MeetingCard : public QWidget {
    Q_OBJECT
public:
    explicit MeetingCard(MeetingCardActions actions, QWidget *parent = nullptr);
    void setMeeting(const MeetingPtr &meeting, const Timestamp &now, bool readOnly, bool mayManage);
    void setActions(MeetingCardActions actions) { m_actions = std::move(actions); }
    MeetingPtr meeting() const { return m_meeting; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> askCancel();

    MeetingCardActions m_actions;
    MeetingPtr m_meeting;
    MeetingGlyph *m_glyph;
    ClampedText *m_title;
    MeetingStatusMark *m_mark;
    ClampedText *m_when;
    ClampedText *m_notes;
    QWidget *m_buttons;
    MeetingJoinButton *m_join;
    QWidget *m_edit;
    QWidget *m_cancel;
};

// The card under a "meeting" message: the store's newest copy of its meeting at the clock's time.
class MeetingMessageCard : public QWidget {
    Q_OBJECT
public:
    MeetingMessageCard(MeetingStorePtr store, MeetingPtr meeting, Services services, bool readOnly, bool mayManage,
                       MeetingCardActions actions, QWidget *parent = nullptr);
    MeetingCard *card() const { return m_card; }
    void setActions(MeetingCardActions actions) { m_card->setActions(std::move(actions)); }

private:
    void refresh();

    MeetingStorePtr m_store;
    MeetingPtr m_meeting;
    bool m_readOnly;
    bool m_mayManage;
    MeetingClock *m_clock;
    ChangeNotifier::Listener m_listener;
    MeetingCard *m_card;
};

} // namespace ruvo
