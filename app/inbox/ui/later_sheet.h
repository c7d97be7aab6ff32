#pragma once
// Putting a needs-you item off: the Later sheet (a bottom sheet of quick choices, "Pick a time…"
// and the wake-on-reply switch) and the same choices as entries of a Later menu. Both answer a
// LaterAnswer; every wait is awaited, never a nested loop, and an answer that arrives after its
// sheet or screen is gone is dropped.

#include "inbox/later_choices.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <functional>
#include <optional>

class QCheckBox;

namespace ruvo {

class PopupMenu;

// A date (today to 29 days on), then a time on the 24-hour clock (09:00 first); none when either
// is cancelled, the screen behind context went away, or the time is not after now.
QCoro::Task<std::optional<QDateTime>> pickLaterTime(QWidget *context, QDateTime now);

// Opens the sheet over the window of context; none when it is dismissed.
QCoro::Task<std::optional<LaterAnswer>> showLaterSheet(QWidget *context, QDateTime now);

// Adds the Later entries to menu: the choices, "Pick a time…", a divider and the wake-on-reply
// check item (which leaves the menu open). onPick hears the answer once the menu has closed on a
// choice, or once a hand-picked time comes back while context is still shown.
void laterMenuItems(PopupMenu *menu, QWidget *context, const QDateTime &now,
                    std::function<void(const LaterAnswer &)> onPick, std::function<void(bool)> onWakeOnReplyChanged,
                    bool wakeOnReply);

// One row of the sheet: glyph, label and the time at the end.
class LaterSheetRow : public QAbstractButton {
    Q_OBJECT
public:
    LaterSheetRow(const QString &label, const QString &detail, QWidget *parent = nullptr);
    const QString &detail() const { return m_detail; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    QString m_detail;
};

// The sheet's content; its switch starts on each time it is made.
class LaterSheet : public QWidget {
    Q_OBJECT
public:
    LaterSheet(const QDateTime &now, QWidget *parent = nullptr);
    bool wakeOnReply() const;
    const QList<LaterChoice> &choices() const { return m_choices; }
    QCheckBox *wakeSwitch() const { return m_wake; }

signals:
    void chosen(const ruvo::LaterAnswer &answer);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QDateTime m_now;
    QList<LaterChoice> m_choices;
    QCheckBox *m_wake = nullptr;
};

} // namespace ruvo
