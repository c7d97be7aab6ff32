/*
 * Shows and edits an account's quiet hours, and offers a short menu for pausing alerts. Two sets
 * of data live side by side: m_preferences is the last answer from the server and feeds the status
 * card, while m_enabled, m_start, m_end, m_zone and m_days are the form, which may hold unsaved
 * edits marked by m_dirty. Loads and saves both pass their answer to accept(), which decides
 * whether the form is replaced, and present() then writes everything to the widgets. A save makes
 * running loads void and blocks new ones, so an older answer cannot undo it.
 */
#include "account/ui/quiet_hours_panel.h"

#include "kit/ui/wrap_row.h"
#include "base/api_exception.h"
#include "base/api_failure.h"
#include "base/async.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/date_time_pickers.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/scope.h"
#include "kit/ui/settings_rows.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"
#include "platform/platform_settings.h"
#include "server/api.h"
#include "account/alert_pause.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <algorithm>

namespace ruvo {

namespace {

// The dialog's scroll area asks for the panel's whole height, so the dialog grows to it and
// scrolls only when the window is shorter (a plain scroll area asks for a fixed few lines, which
// left the save button out of view in a window with room for it).
class WholePanelScroll : public QScrollArea {
public:
    WholePanelScroll()
    {
        // The panel follows the area's width, so its height for that width is the height that
        // matters.
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
    }
    void setPanel(QWidget *panel)
    {
        setWidget(panel);
        // The filter tells this area when the panel's layout asks for a new size.
        panel->installEventFilter(this);
        updateGeometry();
    }
    // Layouts ask this before they call heightForWidth(), so it has to be true for the wrapped
    // texts to count.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QWidget *panel = widget();
        // The dialog is opened before setPanel() runs, so sizes may be asked for while there is no
        // panel.
        if (!panel)
            return 0;
        // Never below what the panel keeps at least: the area would make it that tall anyway.
        const int natural = panel->hasHeightForWidth() ? panel->heightForWidth(width) : panel->sizeHint().height();
        // For example, a natural height of 300 with a minimum of 340 gives 340.
        return std::max(natural, panel->minimumSizeHint().height());
    }
    QSize sizeHint() const override
    {
        const QWidget *panel = widget();
        return panel ? panel->sizeHint() : QScrollArea::sizeHint();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The panel's content changed its size (loaded, an error shown): the dialog follows.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        // The base class needs the event as well to keep its scroll range up to date.
        return QScrollArea::eventFilter(watched, event);
    }
};

// One minute. Each load also ends in present(), so the card notices when a quiet period begins or
// ends.
constexpr std::chrono::milliseconds kRefreshPeriod{60'000};

// Days are numbered 1 for Monday to 7 for Sunday, so a day's name is at index day - 1.
const QStringList kDayNames{QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"), QStringLiteral("Thu"),
                            QStringLiteral("Fri"), QStringLiteral("Sat"), QStringLiteral("Sun")};

} // namespace

// The status card: a moon or a bell, two lines, a tint while quiet that fades in and out.
class QuietStatusCard : public QWidget {
public:
    explicit QuietStatusCard(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("quiet-status-card"));
        m_anim = new QVariantAnimation(this);
        m_anim->setDuration(180);
        QEasingCurve curve(QEasingCurve::BezierSpline);
        // Rises steeply at first and then settles slowly at the end value.
        curve.addCubicBezierSegment(QPointF(0.22, 1.0), QPointF(0.36, 1.0), QPointF(1, 1));
        m_anim->setEasingCurve(curve);
        // The animation just moves m_tint and asks for a repaint; paintEvent() does the drawing.
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_tint = v.toDouble();
            update();
        });
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(12);
        m_icon = new RuvoIcon(RuvoGlyph::bell, 24, Token::ink, this);
        row->addWidget(m_icon, 0, Qt::AlignTop);
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        title = textLabel(QString(), TextRole::rowTitle, Token::ink, this);
        title->setObjectName(QStringLiteral("quiet-status-title"));
        line = textLabel(QString(), TextRole::preview, Token::inkMuted, this);
        line->setObjectName(QStringLiteral("quiet-status-line"));
        text->addWidget(title);
        text->addWidget(line);
        row->addLayout(text, 1);
    }

    // The icon changes at once and the tint fades after it. present() calls this on each refresh,
    // so an unchanged target returns early and leaves a running fade alone.
    void setQuiet(bool quiet)
    {
        m_icon->setGlyph(quiet ? RuvoGlyph::moon : RuvoGlyph::bell);
        const double target = quiet ? 1 : 0;
        if (m_target == target)
            return;
        m_target = target;
        // Stopped in each case, or an old fade would go on writing m_tint after it was set
        // directly below.
        m_anim->stop();
        // With reduced motion, or while the card is not on screen, the final tint is set without a
        // fade.
        if (reducedMotionAt(this) || !isVisible()) {
            m_tint = target;
            update();
            return;
        }
        // Starts from the tint now shown, so a fade turned round at 0.4 runs from 0.4 back to 0
        // without a jump.
        m_anim->setStartValue(m_tint);
        m_anim->setEndValue(target);
        m_anim->start();
    }
    // Reads the target, so it is already right while the tint is still fading.
    bool isQuiet() const { return m_target == 1; }

    QLabel *title = nullptr;
    QLabel *line = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // A pen one pixel wide is centred on its path. The half-pixel inset keeps it inside the
        // widget: at a width of 200 the path runs from 0.5 to 199.5 and the line covers 0 to 200.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        QColor fill = t.highlight;
        // Scales the theme's own alpha: 0.8 at a tint of 0.5 gives 0.4, and a tint of 0 leaves
        // just the outline.
        fill.setAlphaF(fill.alphaF() * m_tint);
        p.fillPath(box, fill);
        p.setPen(QPen(t.line, 1));
        p.drawPath(box);
    }

private:
    RuvoIcon *m_icon;
    QVariantAnimation *m_anim;
    // The tint drawn at this moment, from 0 to 1; m_target is the end it is moving to.
    double m_tint = 0;
    double m_target = 0;
};

// The list is built on the first call and then shared, so the returned reference stays valid. Its
// order is the order in the combo box.
const QStringList &QuietHoursPanel::offeredTimeZones()
{
    static const QStringList zones{
        QStringLiteral("Europe/Bucharest"),    QStringLiteral("UTC"),
        QStringLiteral("Europe/London"),       QStringLiteral("Europe/Paris"),
        QStringLiteral("Europe/Berlin"),       QStringLiteral("Europe/Helsinki"),
        QStringLiteral("Europe/Athens"),       QStringLiteral("Europe/Kyiv"),
        QStringLiteral("Europe/Istanbul"),     QStringLiteral("America/New_York"),
        QStringLiteral("America/Chicago"),     QStringLiteral("America/Denver"),
        QStringLiteral("America/Los_Angeles"), QStringLiteral("America/Toronto"),
        QStringLiteral("America/Vancouver"),   QStringLiteral("America/Mexico_City"),
        QStringLiteral("America/Sao_Paulo"),   QStringLiteral("Asia/Dubai"),
        QStringLiteral("Asia/Kolkata"),        QStringLiteral("Asia/Kathmandu"),
        QStringLiteral("Asia/Bangkok"),        QStringLiteral("Asia/Singapore"),
        QStringLiteral("Asia/Hong_Kong"),      QStringLiteral("Asia/Shanghai"),
        QStringLiteral("Asia/Tokyo"),          QStringLiteral("Asia/Seoul"),
        QStringLiteral("Australia/Sydney"),    QStringLiteral("Australia/Adelaide"),
        QStringLiteral("Australia/Perth"),     QStringLiteral("Pacific/Auckland"),
        QStringLiteral("Africa/Cairo"),        QStringLiteral("Africa/Johannesburg"),
        QStringLiteral("Africa/Lagos"),
    };
    return zones;
}

// Adds the account's zone at the end when it is not among those offered, so the combo box can show
// it. With the 33 offered zones, "Europe/Rome" becomes entry 34, while "Europe/Paris" leaves the
// list as it is. present() relies on the extra zone being last.
QStringList QuietHoursPanel::zoneEntries(const QString &current)
{
    QStringList out = offeredTimeZones();
    if (!out.contains(current))
        out << current;
    return out;
}

// For display alone: "America/New_York" is shown as "America/New York". The unchanged name stays
// in the item's data and is what gets saved.
QString QuietHoursPanel::zoneLabel(const QString &zone)
{
    QString shown = zone;
    return shown.replace(u'_', u' ');
}

// Gives the end of the quiet time in the device's zone, which can differ from the schedule's zone;
// the closing words say so. 22:30 is passed to hhmm() as 22 * 60 + 30 = 1350. An end on another
// day gets its date in place of "today".
QString QuietHoursPanel::untilLabel(const Timestamp &t, const QDateTime &now)
{
    const QDateTime local = t.toLocal();
    QString label = hhmm(local.time().hour() * 60 + local.time().minute()) + u' ';
    if (local.date() == now.toLocalTime().date())
        label += QStringLiteral("today");
    else
        label += QLocale::c().toString(local.date(), QStringLiteral("MMM d, yyyy"));
    return label + QStringLiteral(" on this device");
}

// Builds the pages, connects the events that call for a reload and then starts the first load. The
// settings, timer and api may each be null, and the reloads that depend on them are then left out.
QuietHoursPanel::QuietHoursPanel(RuvoApi *api, const Services &services, QWidget *parent)
    : QWidget(parent), m_api(api), m_services(services)
{
    setObjectName(QStringLiteral("quiet-hours-panel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *group = new QWidget(this);
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *title = textLabel(QStringLiteral("Quiet hours"), TextRole::paneTitle, Token::ink, group);
    title->setAccessibleName(title->text());
    column->addWidget(title);
    column->addWidget(textLabel(QStringLiteral("Choose when Ruvo should stay quiet across your account."),
                                TextRole::preview, Token::inkMuted, group));

    m_body = new QStackedWidget(group);
    // 0: first load, 1: first load failed, 2: the panel.
    auto *loading = new QWidget(m_body);
    auto *loadingRow = new QHBoxLayout(loading);
    loadingRow->setContentsMargins(0, 8, 0, 8);
    loadingRow->addWidget(new RuvoBusyRing(16, loading));
    loadingRow->addWidget(
        textLabel(QStringLiteral("Checking your quiet hours…"), TextRole::body, Token::inkMuted, loading), 1);
    m_body->addWidget(loading);

    auto *failed = new QWidget(m_body);
    auto *failedColumn = new QVBoxLayout(failed);
    failedColumn->setContentsMargins(0, 8, 0, 8);
    m_failedText = textLabel(QString(), TextRole::body, Token::ink, failed);
    m_failedText->setObjectName(QStringLiteral("quiet-load-failed"));
    failedColumn->addWidget(m_failedText);
    auto *retry = new QPushButton(QStringLiteral("Try again"), failed);
    setButtonKind(retry, ButtonKind::outlined);
    connect(retry, &QPushButton::clicked, this, [this] { load(); });
    failedColumn->addWidget(retry, 0, Qt::AlignLeft);
    m_body->addWidget(failed);
    // Has to be added third, because present() selects this page by index 2.
    m_body->addWidget(buildContent());
    column->addWidget(m_body);
    column->addWidget(textLabel(QStringLiteral("Ruvo silences call invitations and message alerts. Messages still "
                                               "arrive. This does not change your phone’s Do Not Disturb setting."),
                                TextRole::meta, Token::inkMuted, group));
    outer->addWidget(new SettingsGroup({group}, this));

    if (m_services.settings)
        m_lifecycle = connect(m_services.settings, &platform::PlatformSettings::lifecycleChanged, this,
                              [this](platform::LifecycleState state) {
                                  // Preferences may have changed while the app was in the
                                  // background, and timers may not have run, so coming back
                                  // reloads them.
                                  if (state == platform::LifecycleState::resumed)
                                      load();
                              });
    // A pause set from the alerts control or another device must not leave this card behind.
    if (m_api)
        m_preferencesChanged = connect(m_api, &RuvoApi::accountEnvelopes, this, [this](const json::Object &event) {
            // This signal carries other account events too, so the type is checked, and an event
            // with no type or one that is not a string is ignored.
            const json::Value *type = json::find(event, "type");
            if (type && type->is_string() && type->get_string() == "notification_preferences")
                load();
        });
    load();
    if (m_services.timers)
        m_refresh = m_services.timers->startPeriodic(kRefreshPeriod, [this] { load(); });
    // Chooses the page to show while the first answer is still on its way.
    present();
}

// Stops each source that could start a load or finish one, since their callbacks use this panel.
QuietHoursPanel::~QuietHoursPanel()
{
    m_loads.invalidate(); // a late answer finds nothing to apply
    m_refresh.cancel();
    QObject::disconnect(m_lifecycle);
    QObject::disconnect(m_preferencesChanged);
}

// Makes the controls and their connections but gives them no values; present() fills them in once
// preferences exist. Called once, as m_dayChips is appended to here.
QWidget *QuietHoursPanel::buildContent()
{
    auto *content = new QWidget(m_body);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(12);

    m_card = new QuietStatusCard(content);
    m_statusTitle = m_card->title;
    m_statusLine = m_card->line;
    column->addWidget(m_card);

    // Wraps where the row is narrow (a phone's width at its larger sizes) instead of widening the page.
    auto *pauseRow = new WrapRow(8, 8, Qt::AlignVCenter);
    m_pauseButton = new QPushButton(QStringLiteral("Pause notifications"), content);
    m_pauseButton->setObjectName(QStringLiteral("quiet-pause"));
    m_pauseButton->setToolTip(QStringLiteral("Pause notifications"));
    m_pauseButton->setLayoutDirection(Qt::RightToLeft); // the chevron after the label
    setButtonKind(m_pauseButton, ButtonKind::outlined);
    connect(m_pauseButton, &QPushButton::clicked, this, [this] {
        auto *menu = new PopupMenu;
        menu->setObjectName(QStringLiteral("quiet-pause-menu"));
        // The second text is the value handed back on a choice: a number of minutes, up to 1440
        // for a full day, which toInt() reads below.
        menu->addItem(QStringLiteral("For 30 minutes"), QStringLiteral("30"));
        menu->addItem(QStringLiteral("For 1 hour"), QStringLiteral("60"));
        menu->addItem(QStringLiteral("For 8 hours"), QStringLiteral("480"));
        menu->addItem(QStringLiteral("For 24 hours"), QStringLiteral("1440"));
        if (!menu->openBelow(m_pauseButton))
            return;
        // The guard goes along because the choice comes later, when the panel may be gone.
        onMenuChoice(menu, Guard(this), [this](const QString &minutes) { pause(minutes.toInt()); });
    });
    pauseRow->addWidget(m_pauseButton);
    m_endPause = new QPushButton(QStringLiteral("End pause"), content);
    setButtonKind(m_endPause, ButtonKind::outlined);
    // No minutes means the pause ends now.
    connect(m_endPause, &QPushButton::clicked, this, [this] { pause(std::nullopt); });
    pauseRow->addWidget(m_endPause);
    m_refreshButton = new QPushButton(QStringLiteral("Refresh"), content);
    m_refreshButton->setObjectName(QStringLiteral("quiet-refresh"));
    setButtonKind(m_refreshButton, ButtonKind::text);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { load(); });
    pauseRow->addWidget(m_refreshButton);
    column->addLayout(pauseRow);
    m_pauseHint = textLabel(QStringLiteral("Ending a pause keeps your scheduled quiet hours in place."), TextRole::meta,
                            Token::inkMuted, content);
    column->addWidget(m_pauseHint);

    auto *sw = new QCheckBox(content);
    sw->setObjectName(QStringLiteral("quiet-schedule-switch"));
    sw->setAccessibleName(QStringLiteral("Scheduled quiet hours"));
    setSwitchLook(sw);
    m_switch = sw;
    // clicked comes from the user, whereas toggled would also come from setChecked() in present()
    // and would mark a form just loaded as edited.
    connect(sw, &QCheckBox::clicked, this, [this](bool on) { setFormEnabled(on); });
    column->addWidget(new SettingsRow({.title = QStringLiteral("Scheduled quiet hours"),
                                       .subtitle = QStringLiteral("Make a regular space for rest."),
                                       .trailing = sw}));

    auto *times = new QHBoxLayout;
    times->setSpacing(8);
    m_from = new QPushButton(content);
    m_from->setObjectName(QStringLiteral("quiet-from"));
    setButtonKind(m_from, ButtonKind::outlined);
    connect(m_from, &QPushButton::clicked, this, [this] { pickTime(true); });
    m_until = new QPushButton(content);
    m_until->setObjectName(QStringLiteral("quiet-until"));
    setButtonKind(m_until, ButtonKind::outlined);
    connect(m_until, &QPushButton::clicked, this, [this] { pickTime(false); });
    times->addWidget(m_from);
    times->addWidget(m_until);
    times->addStretch(1);
    column->addLayout(times);

    auto *zoneLabelText = textLabel(QStringLiteral("Schedule time zone"), TextRole::label, Token::inkMuted, content);
    column->addWidget(zoneLabelText);
    m_zoneBox = new QComboBox(content);
    m_zoneBox->setObjectName(QStringLiteral("quiet-zone"));
    m_zoneBox->setAccessibleName(QStringLiteral("Schedule time zone"));
    // The width is set by the 18 characters below and not by the longest zone name, so a long name
    // does not widen the panel.
    m_zoneBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_zoneBox->setMinimumContentsLength(18);
    zoneLabelText->setBuddy(m_zoneBox);
    // Like clicked above, activated is sent for a user's choice and not when present() sets the
    // index.
    connect(m_zoneBox, &QComboBox::activated, this,
            [this](int index) { setFormZone(m_zoneBox->itemData(index).toString()); });
    column->addWidget(m_zoneBox, 0, Qt::AlignLeft);

    column->addWidget(textLabel(QStringLiteral("Start on these days"), TextRole::label, Token::inkMuted, content));
    auto *days = new WrapRow(6);
    // Chips are appended in day order, so the chip of a day is at m_dayChips[day - 1].
    for (int day = 1; day <= 7; ++day) {
        auto *chip = new QPushButton(kDayNames[day - 1], content);
        chip->setCheckable(true);
        chip->setFocusPolicy(Qt::StrongFocus);
        chip->setObjectName(QStringLiteral("quiet-day-%1").arg(day));
        setButtonKind(chip, ButtonKind::chip);
        connect(chip, &QPushButton::clicked, this, [this, day] { toggleDay(day); });
        m_dayChips << chip;
        days->addWidget(chip);
    }
    column->addLayout(days);

    m_hint = textLabel(QString(), TextRole::meta, Token::inkMuted, content);
    column->addWidget(m_hint);
    m_notice = textLabel(QString(), TextRole::body, Token::danger, content);
    m_notice->setObjectName(QStringLiteral("quiet-notice"));
    column->addWidget(m_notice);

    auto *saveRow = new QHBoxLayout;
    m_save = new QPushButton(content);
    m_save->setObjectName(QStringLiteral("quiet-save"));
    setButtonKind(m_save, ButtonKind::filled);
    connect(m_save, &QPushButton::clicked, this, [this] { saveSchedule(); });
    m_saveRing = new RuvoBusyRing(16, content);
    saveRow->addWidget(m_save);
    saveRow->addWidget(m_saveRing);
    saveRow->addStretch(1);
    column->addLayout(saveRow);
    return content;
}

// Copies the state to the widgets and is called after each change to it. The upper part shows the
// saved preferences and the lower part the form, so an unsaved edit never changes what the card
// says about now.
void QuietHoursPanel::present()
{
    // Until an answer has been accepted, just the loading or the failure page is shown. Later
    // failures keep the content page and appear in the notice.
    if (!m_preferences) {
        m_body->setCurrentIndex(m_loading ? 0 : 1);
        m_failedText->setText(m_error.value_or(QStringLiteral("Couldn’t load quiet hours.")));
        return;
    }
    m_body->setCurrentIndex(2);
    // Icons in the present theme's ink.
    const QColor ink = RuvoContext::of(this).ruvo().ink;
    m_pauseButton->setIcon(ruvoGlyphIcon(RuvoGlyph::chevronDown, ink));
    m_refreshButton->setIcon(paintedIcon(refreshIconPaint(), ink, RuvoContext::of(this).ruvo().inkFaint));
    m_from->setIcon(ruvoGlyphIcon(RuvoGlyph::moon, ink));
    m_until->setIcon(ruvoGlyphIcon(RuvoGlyph::bell, ink));
    const QuietHoursPreferences &prefs = *m_preferences;
    // Taken once, so that the quiet state, its end and the pause are all judged at the same
    // instant.
    const Timestamp now = m_services.clock->now();
    const bool quiet = prefs.isQuietAt(now);
    const std::optional<Timestamp> until = prefs.quietUntilAt(now);
    // A pause whose end has been reached counts as none, even if the server still lists it.
    const bool paused = prefs.pausedUntil() && *prefs.pausedUntil() > now;
    m_card->setQuiet(quiet);
    m_statusTitle->setText(quiet ? QStringLiteral("A little room to switch off")
                                 : QStringLiteral("You’re open to notifications"));
    // Quiet time with no known end falls back to the general text.
    m_statusLine->setText(quiet && until
                              ? QStringLiteral("Quiet until ") + untilLabel(*until, now.toLocal()) + u'.'
                              : QStringLiteral("Your saved schedule and pauses apply across signed-in devices."));

    m_pauseButton->setEnabled(!m_saving);
    m_endPause->setVisible(paused);
    m_endPause->setEnabled(!m_saving);
    m_refreshButton->setEnabled(!m_saving);
    // Uses the saved schedule and not the switch, because the hint speaks of hours that are really
    // in force after the pause.
    m_pauseHint->setVisible(paused && prefs.enabled());

    m_switch->setChecked(m_enabled);
    m_switch->setEnabled(!m_saving);
    m_from->setText(QStringLiteral("From ") + hhmm(m_start));
    m_until->setText(QStringLiteral("Until ") + hhmm(m_end));
    m_from->setEnabled(!m_saving);
    m_until->setEnabled(!m_saving);

    const QStringList zones = zoneEntries(m_zone);
    // Two lists can differ just in the extra zone at the end, so the count and the last entry are
    // enough to compare. Going from one unlisted zone to another keeps 34 entries but changes the
    // last. Skipping the rebuild leaves the box alone on ordinary refreshes.
    if (m_zoneBox->count() != zones.size() || m_zoneBox->itemData(m_zoneBox->count() - 1).toString() != zones.last()) {
        const QSignalBlocker block(m_zoneBox);
        m_zoneBox->clear();
        for (const QString &z : zones)
            m_zoneBox->addItem(zoneLabel(z), z);
    }
    {
        const QSignalBlocker block(m_zoneBox);
        // The zone is always found, as zoneEntries() has added it if needed.
        m_zoneBox->setCurrentIndex(zones.indexOf(m_zone));
    }
    m_zoneBox->setEnabled(!m_saving);
    for (int day = 1; day <= 7; ++day) {
        // The chip switched itself on the click; setting it from m_days keeps the two in step.
        m_dayChips[day - 1]->setChecked(m_days.contains(day));
        m_dayChips[day - 1]->setEnabled(!m_saving);
    }
    // An end before the start means the next morning: 22:00 to 07:00 is 1320 to 420, and 420 is
    // less than 1320.
    m_hint->setText(m_end < m_start ? QStringLiteral("Overnight hours finish the following morning. Times follow the "
                                                     "selected zone, including daylight saving.")
                                    : QStringLiteral("Times follow the selected zone, including daylight saving."));
    m_notice->setVisible(m_error.has_value());
    m_notice->setText(m_error.value_or(QString()));
    m_save->setText(m_dirty ? QStringLiteral("Save quiet hours") : QStringLiteral("Quiet hours saved"));
    m_save->setIcon(m_saving ? QIcon() : ruvoGlyphIcon(RuvoGlyph::done, RuvoContext::of(this).ruvo().onEmphasis));
    // Needs an unsaved edit and no save under way, so a second click cannot send the schedule
    // twice.
    m_save->setEnabled(m_dirty && !m_saving);
    m_saveRing->setVisible(m_saving);
}

bool QuietHoursPanel::event(QEvent *e)
{
    // Without preferences the page shown does not depend on the time, so nothing needs redoing.
    if (e->type() == QEvent::Show && m_preferences)
        present(); // the status card follows the present instant
    return QWidget::event(e);
}

// The common way in for the timer, the resume event, the account event and both reload buttons.
// Skipped during a save, whose own answer brings the current preferences.
void QuietHoursPanel::load()
{
    if (m_saving)
        return;
    detach(runLoad());
}

QCoro::Task<> QuietHoursPanel::runLoad()
{
    // Makes the guards of earlier loads false, so when several overlap just the newest answer is
    // applied.
    const Guard guard = m_loads.next(this);
    if (!m_api)
        co_return;
    std::optional<json::Object> answer;
    // The exception is swallowed on purpose: an answer left empty is what marks the failure below.
    try {
        QCoro::Task<json::Object> fetch = m_api->notificationPreferences();
        answer = co_await std::move(fetch);
    } catch (...) {
    }
    if (!guard)
        co_return;
    m_loading = false;
    if (answer) {
        try {
            // An answer that cannot be read throws here and is then treated like one that never
            // came. The form keeps unsaved edits, as resetForm is false.
            accept(*answer, false);
            m_error.reset();
        } catch (...) {
            answer.reset();
        }
    }
    // Earlier preferences are kept, so a failed refresh adds a notice and does not blank the
    // panel.
    if (!answer)
        m_error = kLoadFailed;
    present();
}

// Takes over an answer from the server. The saved preferences are always replaced, but the form is
// replaced only if it has no unsaved edits or if resetForm is set. So a user who has moved the
// start time and then pauses sees the new pause on the card and keeps the edited time.
void QuietHoursPanel::accept(const json::Object &answer, bool resetForm)
{
    // Parsed into a local first, so an answer that throws leaves both the preferences and the form
    // untouched.
    QuietHoursPreferences prefs = QuietHoursPreferences::fromJson(answer);
    m_preferences = prefs;
    if (m_dirty && !resetForm)
        return; // unsaved edits survive refreshes and pauses
    m_enabled = prefs.enabled();
    m_start = int(prefs.startMinute());
    m_end = int(prefs.endMinute());
    m_zone = prefs.timezone();
    m_days.clear();
    for (qint64 d : prefs.weekdays())
        m_days.insert(int(d));
    m_dirty = false;
}

// Sends either the schedule or a pause; schedule tells which. It decides the message shown and
// whether the form is reset from the answer. One save runs at a time, and a second call returns
// without sending anything.
QCoro::Task<> QuietHoursPanel::runSave(json::Object body, bool schedule)
{
    if (m_saving || !m_api)
        co_return;
    m_loads.invalidate(); // a load in flight answers into nothing
    // Set before present(), which disables the form and so keeps edits from being made while the
    // answer is awaited.
    m_saving = true;
    m_error.reset();
    present();
    const Guard alive(this);
    std::exception_ptr failure;
    std::optional<json::Object> answer;
    try {
        QCoro::Task<json::Object> saving = m_api->updateNotificationPreferences(std::move(body));
        answer = co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (answer) {
        try {
            // After a schedule save the form takes the server's values and counts as saved. After
            // a pause, unsaved edits are kept.
            accept(*answer, schedule);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // An answer that could not be read ends here too, even though the request itself came
        // back. Edits stay in the form and can be sent again.
        m_error = failureMessageOf(failure).value_or(kSaveFailed);
    } else if (SnackBarHost *bars = scopeOf<SnackBarHost>(this)) {
        bars->showSnackBar(schedule ? QStringLiteral("Quiet hours saved for your account")
                                    : QStringLiteral("Notification pause updated"));
    }
    // Cleared before present(), which enables the controls again and shows the notice that
    // receives the focus next.
    m_saving = false;
    present();
    if (failure)
        m_notice->setFocus(Qt::OtherFocusReason);
}

// Checks the form here before sending it, and a form that fails shows its message without a
// request. Both checks also apply when the schedule is switched off, since days and times are sent
// either way.
void QuietHoursPanel::saveSchedule()
{
    if (m_saving)
        return;
    if (m_days.isEmpty()) {
        m_error = kNoDay;
        present();
        return;
    }
    // Equal times would leave open whether the quiet time lasts no time at all or the whole day.
    if (m_start == m_end) {
        m_error = kSameTimes;
        present();
        return;
    }
    // Sorted so that the request lists the days from Monday on, whatever order m_days gives them
    // in.
    QList<int> days(m_days.begin(), m_days.end());
    std::sort(days.begin(), days.end());
    json::Array list;
    for (int d : days)
        list.push_back(json::Value(std::int64_t(d)));
    json::Object body;
    body["enabled"] = m_enabled;
    body["start_minute"] = std::int64_t(m_start);
    body["end_minute"] = std::int64_t(m_end);
    body["timezone"] = json::value(m_zone);
    body["weekdays"] = std::move(list);
    detach(runSave(std::move(body), true));
}

// Sends the pause alone, with none of the schedule's keys, so unsaved edits in the form are not
// sent along.
void QuietHoursPanel::pause(std::optional<int> minutes)
{
    json::Object body;
    if (minutes) {
        const Timestamp now = m_services.clock->now();
        // Microseconds: 30 minutes is 1,800,000,000. The multiplication is done in 64 bits,
        // because 60 minutes already makes 3,600,000,000, more than a 32-bit int can hold.
        body["paused_until"] = json::value(Timestamp::fromUs(now.us + qint64(*minutes) * 60'000'000).toIso8601());
    } else {
        // An explicit null, so that the key is present and ends the pause.
        body["paused_until"] = json::Value(nullptr);
    }
    detach(runSave(std::move(body), false));
}

void QuietHoursPanel::pickTime(bool start)
{
    if (!m_saving)
        detach(runPickTime(start));
}

QCoro::Task<> QuietHoursPanel::runPickTime(bool start)
{
    const int minute = start ? m_start : m_end;
    // The picker can stay open for long, so the panel may be gone when it closes.
    const Guard alive(this);
    // Minute 1350 opens the picker at 22:30. The remainder by 24 turns 1440 into 0:00, as QTime
    // has no hour 24.
    QCoro::Task<std::optional<QTime>> picking =
        pickTimeTitled(this, QTime(minute / 60 % 24, minute % 60),
                       start ? QStringLiteral("Quiet hours begin") : QStringLiteral("Quiet hours end"));
    const std::optional<QTime> picked = co_await std::move(picking);
    // Closing the picker without a choice leaves the form as it was, and not marked as edited.
    if (!alive || !picked)
        co_return;
    setFormMinute(start, picked->hour() * 60 + picked->minute());
}

void QuietHoursPanel::setFormEnabled(bool enabled)
{
    m_enabled = enabled;
    // Each form setter marks the form as edited, which enables Save and protects the form from
    // refreshes.
    m_dirty = true;
    present();
}

void QuietHoursPanel::setFormZone(const QString &zone)
{
    m_zone = zone;
    m_dirty = true;
    present();
}

void QuietHoursPanel::toggleDay(int day)
{
    if (m_days.contains(day))
        m_days.remove(day);
    else
        m_days.insert(day);
    // Switching a day off and on again still counts as an edit, because the form is not compared
    // with the saved values.
    m_dirty = true;
    present();
}

void QuietHoursPanel::setFormMinute(bool start, int minute)
{
    (start ? m_start : m_end) = minute;
    m_dirty = true;
    present();
}

// ---- the pause menu ----

QCoro::Task<> showPauseAlertsMenu(QWidget *context, RuvoApi *api, QRect position, QuietHoursPreferences current,
                                  Services services)
{
    // Opens the menu, waits for a choice and then either shows the full panel in a dialog or
    // applies the pause and reports the result in the snack bar.
    if (!context || !api)
        co_return;
    // Both the widget and the api are watched, as either can disappear while the menu is open.
    const Guard alive(context);
    const QPointer<RuvoApi> account(api);
    const Clock &clock = *services.clock;
    // Read before the menu opens; the same instant is later passed to applyAlertPause().
    const Timestamp now = clock.now();
    // A pause that has run out does not offer Resume.
    const bool paused = current.pausedUntil() && *current.pausedUntil() > now;

    auto *menu = new PopupMenu;
    menu->setObjectName(QStringLiteral("pause-alerts-menu"));
    menu->setItemHeight(isPhoneWindow(context) ? 44 : 32);
    menu->addItem(kPauseForAnHour, QStringLiteral("hour"));
    menu->addItem(kPauseUntilTomorrow, QStringLiteral("tomorrow"));
    if (paused)
        menu->addItem(kResumeAlerts, QStringLiteral("resume"));
    menu->addDivider();
    menu->addItem(QStringLiteral("Quiet hours…"), QStringLiteral("quietHours"));
    QWidget *window = context->window();
    // The position is in the window's coordinates. A rectangle at y 10 with height 32 has its
    // bottom row at 41, so the menu opens at 45.
    if (!menu->openAt(context, window->mapToGlobal(position.bottomLeft() + QPoint(0, 4))))
        co_return;
    QCoro::Task<std::optional<QString>> choosing = routeResult<QString>(menu);
    const std::optional<QString> choice = co_await std::move(choosing);
    // Ends here if the menu was closed without a choice or if the widget or api has gone; *api
    // must not be used after that.
    if (!choice || !alive || !account)
        co_return;

    if (*choice == QStringLiteral("quietHours")) {
        auto *scroll = new WholePanelScroll;
        scroll->setObjectName(QStringLiteral("quiet-hours-dialog"));
        Route *route = openDialog(context, scroll,
                                  {.inset = QMargins(16, 16, 16, 16),
                                   .width = 560,
                                   .maxWidth = 560,
                                   .name = QStringLiteral("quiet-hours-dialog")});
        // Made in place, so its labels take the dialog's theme from the start.
        scroll->setPanel(new QuietHoursPanel(api, services, scroll));
        // The result is not used; waiting just keeps this coroutine going until the dialog closes.
        QCoro::Task<std::optional<bool>> closing = routeResult<bool>(route);
        co_await std::move(closing);
        co_return;
    }

    // The quiet hours choice has returned above, so the last case can only be "resume".
    const AlertPause pauseChoice = *choice == QStringLiteral("hour")       ? AlertPause::hour
                                   : *choice == QStringLiteral("tomorrow") ? AlertPause::tomorrow
                                                                           : AlertPause::resume;
    const QDateTime nowLocal = now.toLocal();
    QCoro::Task<QString> applying = applyAlertPause(*api, pauseChoice, nowLocal);
    const QString notice = co_await std::move(applying);
    if (!alive)
        co_return;
    if (SnackBarHost *bars = scopeOf<SnackBarHost>(context))
        bars->showSnackBar(notice);
}

} // namespace ruvo
