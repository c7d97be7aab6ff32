/*
 * Turns a device's notification status into a headline, a detail text, marked lines, up to three
 * buttons and a guidance text. The constructor builds the fixed widgets once and then calls set()
 * with no status, so the panel starts in a defined state. From then on set() derives everything
 * from one NotificationSummary and shows, hides or disables the widgets to match. The buttons
 * change nothing here themselves: they call the owner's Actions, and the panel changes when set()
 * is called again.
 */
#include "account/ui/notification_diagnostics.h"

#include "account/account_rules.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ruvo {

NotificationDiagnostics::NotificationDiagnostics(Actions actions, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("notificationDiagnostics"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    m_progress = progressLine(this, QStringLiteral("notificationProgress"));
    col->addWidget(m_progress);
    m_headline = textLabel({}, TextRole::rowTitle, Token::ink, this, QStringLiteral("notificationHeadline"));
    m_headline->setWordWrap(true);
    col->addWidget(m_headline);
    m_detail = textLabel({}, TextRole::preview, Token::inkMuted, this, QStringLiteral("notificationDetail"));
    m_detail->setWordWrap(true);
    col->addWidget(m_detail);
    m_lines = new QWidget(this);
    // Holds just the rows that set() makes, which is why set() may empty it completely.
    m_linesColumn = new QVBoxLayout(m_lines);
    m_linesColumn->setContentsMargins(0, 4, 0, 4);
    m_linesColumn->setSpacing(4);
    col->addWidget(m_lines);

    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_setup = new QPushButton(notification_text::kSetup, this);
    m_setup->setObjectName(QStringLiteral("notificationSetupButton"));
    setButtonKind(m_setup, ButtonKind::filled);
    m_setup->setIcon(ruvoGlyphIcon(RuvoGlyph::bell, t.onAccent, t.inkFaint));
    m_settings = new QPushButton(notification_text::kOpenSettings, this);
    m_settings->setObjectName(QStringLiteral("notificationSettingsButton"));
    setButtonKind(m_settings, ButtonKind::outlined);
    m_settings->setIcon(ruvoGlyphIcon(RuvoGlyph::openInNew, t.accent, t.inkFaint));
    m_check = new QPushButton(notification_text::kCheckAgain, this);
    m_check->setObjectName(QStringLiteral("notificationCheckAgain"));
    setButtonKind(m_check, ButtonKind::text);
    for (QPushButton *b : {m_setup, m_settings, m_check})
        buttons->addWidget(b);
    buttons->addStretch(1);
    col->addLayout(buttons);
    // An empty std::function throws when called, so each of the three handlers tests its action
    // first and an action left out makes the button do nothing.
    connect(m_setup, &QPushButton::clicked, this, [this] {
        if (m_actions.onSetup)
            m_actions.onSetup();
    });
    connect(m_settings, &QPushButton::clicked, this, [this] {
        if (m_actions.onOpenSettings)
            m_actions.onOpenSettings();
    });
    connect(m_check, &QPushButton::clicked, this, [this] {
        if (m_actions.onCheckAgain)
            m_actions.onCheckAgain();
    });

    m_guidance = textLabel(notification_text::kGuidance, TextRole::preview, Token::inkMuted, this,
                           QStringLiteral("notificationGuidance"));
    m_guidance->setWordWrap(true);
    col->addWidget(m_guidance);
    set(std::nullopt, false, false);
}

// The progress line follows refreshing alone, while either flag disables the buttons.
void NotificationDiagnostics::set(const std::optional<json::Object> &status, bool refreshing, bool acting)
{
    const NotificationSummary s = NotificationSummary::of(status);
    const bool busy = refreshing || acting;
    m_progress->setVisible(refreshing);
    // Compared before setText(), because afterwards the two texts would be equal.
    const bool headlineChanged = m_headline->text() != s.headline;
    m_headline->setText(s.headline);
    m_detail->setText(s.detail);
    // A hidden panel announces nothing, which also keeps the constructor's first call silent.
    if (headlineChanged && isVisible())
        announceAlert(m_headline);

    QStringList texts;
    for (const NotificationLine &line : s.lines)
        texts << line.text();
    // Rows are rebuilt when their texts differ, so a refresh with the same answer leaves them in
    // place. The icon is chosen during a rebuild too, so a changed value has to show in
    // line.text() to reach the screen.
    if (texts != m_lineTexts) {
        m_lineTexts = texts;
        // takeAt() hands over the layout item but not its widget, so both are deleted. It returns
        // null once the layout is empty, which ends the loop.
        while (QLayoutItem *item = m_linesColumn->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const RuvoContext context = RuvoContext::of(this);
        const int mark = context.type().phone ? 18 : 16;
        for (const NotificationLine &line : s.lines) {
            auto *row = new QWidget(m_lines);
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(8);
            QLabel *icon = pictureLabel(row);
            // Any value other than true gets the muted info mark.
            const bool on = line.value == true;
            icon->setPixmap(ruvoGlyphIcon(on ? RuvoGlyph::done : RuvoGlyph::info,
                                          on ? context.ruvo().positive : context.ruvo().inkMuted)
                                .pixmap(mark, mark));
            icon->setFixedSize(mark, mark);
            h->addWidget(icon, 0, Qt::AlignTop);
            QLabel *text = textLabel(line.text(), TextRole::preview, Token::ink, row);
            text->setWordWrap(true);
            h->addWidget(text, 1);
            m_linesColumn->addWidget(row);
        }
    }
    // Hidden when empty so that its margins leave no gap; lineTexts() reads this flag as well.
    m_lines->setVisible(!s.lines.isEmpty());
    m_setup->setVisible(s.offerSetup);
    m_settings->setVisible(s.offerSettings);
    m_guidance->setVisible(s.guidance);
    for (QPushButton *b : {m_setup, m_settings, m_check})
        b->setEnabled(!busy);
}

// isHidden() reports the explicit hiding done in set(), so the answer is right even while the
// panel itself is not on screen yet.
QStringList NotificationDiagnostics::lineTexts() const { return m_lines->isHidden() ? QStringList() : m_lineTexts; }

} // namespace ruvo
