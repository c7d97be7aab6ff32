#pragma once
// Pieces every meeting view shares: a painted text line, the calendar glyph, the status mark, the
// Join button, the quiet action style, the cancel confirmation and the cancel action.

#include "kit/theme/tokens.h"
#include "kit/theme/type.h"
#include "kit/ui/clamped_text.h"
#include "meetings/meeting_store.h"
#include "server/meeting.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPushButton>
#include <QWidget>
#include <optional>

namespace ruvo {

// The calendar page glyph on a 24-unit grid, strokes 1.5 px at every size; filled: a solid page
// with its header line cut out. Rendered images are kept per size, colour, form and pixel ratio.
QImage meetingGlyphImage(int size, const QColor &colour, bool filled, qreal dpr);
class MeetingGlyph : public QWidget {
    Q_OBJECT
public:
    // No colour: the secondary text colour.
    MeetingGlyph(int size, std::optional<Token> colour, bool filled, QWidget *parent = nullptr);
    void setColour(std::optional<Token> colour);
    void setFilled(bool filled);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_size;
    std::optional<Token> m_colour;
    bool m_filled;
};

// "Upcoming", "Starting soon" (accent dot), "Live now" (green dot), "Ended", "Canceled".
QString meetingStatusLabel(MeetingStatus status);
class MeetingStatusMark : public QWidget {
    Q_OBJECT
public:
    explicit MeetingStatusMark(MeetingStatus status, QWidget *parent = nullptr);
    void setStatus(MeetingStatus status);
    MeetingStatus status() const { return m_status; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    MeetingStatus m_status;
};

// The filled "Join"; disabled while it has nothing to do.
class MeetingJoinButton : public QPushButton {
    Q_OBJECT
public:
    explicit MeetingJoinButton(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
};

// A quiet text action ("Edit", "Cancel meeting", "Dismiss") in the given colour, else the
// secondary text colour.
QPushButton *meetingQuietButton(const QString &label, const QString &name, QWidget *parent,
                                std::optional<Token> colour = std::nullopt);

// "Cancel this meeting?": true only when the user confirms.
QCoro::Task<bool> confirmCancelMeeting(QWidget *context);
// Cancels on the server and merges the answer; a failure shows "The meeting couldn’t be
// canceled." for 4 s where the screen has snack bars.
QCoro::Task<> cancelMeeting(QWidget *context, MeetingPtr meeting, MeetingStorePtr store);

inline const QString kMeetingCancelFailed = QStringLiteral("The meeting couldn’t be canceled.");

// The click cursor and focus of a tappable strip or card; Enter and Space act as a click.
void paintMeetingFocus(QWidget *widget, QPainter &p, qreal radius);

} // namespace ruvo
