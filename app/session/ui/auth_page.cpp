/*
 * Runs the sign-in and join page: fields and buttons change member state, and refresh() carries
 * that state to the widgets of one card, which shows the sign-in form or, once m_challenge is set,
 * the second step. submit() starts runSubmit(), which validates, reads the server's configuration
 * through checkConfig(), then signs in, registers or completes the second step, and ends in
 * finishSignIn(), which hands the client to the owner's callback. If that hand-over fails,
 * m_unsaved keeps the session for the next submit. The coroutines check a guard after a wait
 * before they touch the page again.
 */
#include "session/ui/auth_page.h"

#include "base/async.h"
#include "kit/text/graphemes.h"
#include "kit/theme/ui/brand_mark.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/ruvo_segments.h"
#include "kit/ui/soft_card.h"
#include "kit/ui/text_label.h"
#include "platform/secure_storage.h"
#include "session/session_store.h"
#include "session/ui/auth_field.h"
#include "session/ui/card_screen.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVariantAnimation>

namespace ruvo {

namespace {

// A session nobody will use any more is ended on the server too, rather than left valid.
QCoro::Task<> endUnkeptSession(RuvoApiPtr api)
{
    // The task owns the client by value, so the logout can finish after the page is gone. It runs
    // detached with nobody to report to, so a failed logout is swallowed.
    try {
        auto loggingOut = api->logout();
        co_await std::move(loggingOut);
    } catch (...) {
    }
}

// A label in a text role whose size the page sets (the introduction's title).
class SizedTitle : public QLabel {
public:
    explicit SizedTitle(QWidget *parent) : QLabel(parent) { setWordWrap(true); }
    void setPixelSize(qreal size)
    {
        m_size = size;
        apply();
    }

protected:
    bool event(QEvent *e) override
    {
        // The theme decides font and colour, so both are set again when it changes. setFont() and
        // setPalette() raise other event types, so apply() does not bring itself back here.
        if (e->type() == QEvent::Polish || e->type() == RuvoThemeChangeEvent::eventType())
            apply();
        return QLabel::event(e);
    }

private:
    void apply()
    {
        const RuvoContext ctx = RuvoContext::of(this);
        QFont f = ctx.type().screenTitle.font();
        f.setPixelSize(int(m_size));
        setFont(f);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, ctx.ruvo().ink);
        setPalette(pal);
    }
    qreal m_size = 32;
};

QString firstGraphemes(const QString &text, qsizetype count)
{
    // Cuts only at grapheme boundaries, so a character made of several code units is kept or
    // dropped whole: for an e with a combining accent followed by x, a count of 1 ends at index 2.
    // When the text runs out first, the finder answers -1 and the whole text is returned.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
    }
    return text.left(end);
}

} // namespace

// ---- the page ----

WorkspaceAuthPage::WorkspaceAuthPage(const Services &services, OnSignedIn onSignedIn, std::optional<QString> notice,
                                     QWidget *parent)
    : QWidget(parent), m_services(services), m_onSignedIn(std::move(onSignedIn)), m_notice(std::move(notice))
{
    setObjectName(QStringLiteral("workspaceAuthPage"));
    // refresh() shows the notice box whenever m_notice has a value, so an empty text must count as
    // none.
    if (m_notice && m_notice->isEmpty())
        m_notice.reset();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("authScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    // No Tab stop of its own: it shows no focus, and the form inside holds the controls.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(m_scroll);

    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(inner);
    rows->setContentsMargins(24, 24, 24, 24);
    auto *centre = new QHBoxLayout;
    auto *blockWidget = new QWidget(inner);
    blockWidget->setObjectName(QStringLiteral("authContent"));
    blockWidget->setMaximumWidth(kMaxContentWidth);
    m_block = new QBoxLayout(QBoxLayout::LeftToRight, blockWidget);
    m_block->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(0);
    centre->addWidget(blockWidget, 1);
    centre->addStretch(0);
    rows->addStretch(1);
    rows->addLayout(centre);
    rows->addStretch(1);

    buildIntro(blockWidget);
    m_card = new SoftCard(blockWidget);
    m_card->setObjectName(QStringLiteral("authCard"));
    buildSignInForm();
    buildSecondStepForm();
    m_block->addWidget(m_intro);
    m_block->addWidget(m_card);
    m_scroll->setWidget(inner);

    // applyTheme() takes a non-null m_spin as the sign that the widgets it colours exist, so the
    // animation is made only after the forms.
    m_spin = new QVariantAnimation(this);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // Drawn only while busy, so a value change at rest cannot replace the icon that
        // applyTheme() put on the button.
        if (m_busy) {
            const QColor colour = RuvoContext::of(this).theme().filledButton.foreground.disabled;
            m_primary->setIcon(RuvoBusyRing::icon(16, v.toReal(), colour));
        }
    });

    m_card->setContent(m_signIn);
    // applyWide() returns when the mode is unchanged. Starting from true, the two calls both take
    // effect, so the page begins in a fully applied wide layout until a resize decides by the real
    // width.
    m_wide = true;
    applyWide(false);
    applyWide(true);
    refresh();
    // Started last: the task runs at once up to its first wait, and it reads and fills the fields
    // built above.
    detach(restoreRemembered());
}

WorkspaceAuthPage::~WorkspaceAuthPage() { dropUnsaved(); }

void WorkspaceAuthPage::dropUnsaved()
{
    // The member is emptied before the logout starts, so the session is ended once however often
    // this is called; with nothing kept it does nothing.
    if (RuvoApiPtr api = std::exchange(m_unsaved, nullptr))
        ruvo::detach(endUnkeptSession(std::move(api)));
}

void WorkspaceAuthPage::buildIntro(QWidget *parent)
{
    m_intro = new QWidget(parent);
    m_intro->setObjectName(QStringLiteral("authIntro"));
    auto *col = new QVBoxLayout(m_intro);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    auto *mark = new RuvoMark(40, SlotState::off, m_intro);
    col->addWidget(mark, 0, Qt::AlignLeft);
    auto *title = new SizedTitle(m_intro);
    title->setObjectName(QStringLiteral("authIntroTitle"));
    // Must remain a SizedTitle: applyWide() casts it back without a check to set its text size.
    // The text itself also comes from there.
    m_introTitle = title;
    col->addWidget(title);
    col->addWidget(textLabel(QStringLiteral("Focused conversations. Calls when they matter.\nA private place for your "
                                            "team to get things done."),
                             TextRole::body, Token::inkMuted, m_intro, QStringLiteral("authIntroText")));
    m_features = new QWidget(m_intro);
    m_features->setObjectName(QStringLiteral("authFeatures"));
    auto *features = new QVBoxLayout(m_features);
    features->setContentsMargins(0, 8, 0, 0);
    features->setSpacing(10);
    const std::pair<RuvoGlyph, QString> lines[] = {
        {RuvoGlyph::thread, QStringLiteral("Chat and threads")},
        {RuvoGlyph::call, QStringLiteral("Voice and video calls")},
        {RuvoGlyph::people, QStringLiteral("One workspace for your team")},
    };
    for (const auto &[glyph, text] : lines) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *icon = new RuvoIcon(glyph, 16.0, std::nullopt, {}, false, m_features);
        m_featureIcons << icon;
        row->addWidget(icon);
        row->addWidget(textLabel(text, TextRole::body, Token::ink, m_features), 1);
        features->addLayout(row);
    }
    col->addWidget(m_features);
}

void WorkspaceAuthPage::buildSignInForm()
{
    m_signIn = new QWidget(m_card);
    m_signIn->setObjectName(QStringLiteral("signInForm"));
    auto *col = new QVBoxLayout(m_signIn);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);

    auto *heading = new QVBoxLayout;
    heading->setSpacing(4);
    m_title = textLabel({}, TextRole::screenTitle, Token::ink, m_signIn, QStringLiteral("authTitle"));
    m_subtitle = textLabel({}, TextRole::body, Token::inkMuted, m_signIn, QStringLiteral("authSubtitle"));
    heading->addWidget(m_title);
    heading->addWidget(m_subtitle);
    col->addLayout(heading);

    m_noticeLabel = new NoteBox(Token::fillSubtle, Token::ink, m_signIn);
    m_noticeLabel->setObjectName(QStringLiteral("authNotice"));
    m_noticeLabel->setText(m_notice.value_or(QString()));
    col->addWidget(m_noticeLabel);

    // The collapsed tile of a remembered workspace: "Workspace" over its host.
    m_tileHeader = new QPushButton(m_signIn);
    m_tileHeader->setObjectName(QStringLiteral("workspaceTile"));
    setButtonKind(m_tileHeader, ButtonKind::text);
    m_tileHeader->setAutoDefault(false);
    m_tileHeader->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *tileRow = new QHBoxLayout(m_tileHeader);
    tileRow->setContentsMargins(8, 6, 8, 6);
    auto *tileText = new QVBoxLayout;
    tileText->setSpacing(2);
    auto *tileTitle = textLabel(QStringLiteral("Workspace"), TextRole::rowTitle, Token::ink, m_tileHeader);
    m_tileSubtitle =
        textLabel({}, TextRole::preview, Token::inkMuted, m_tileHeader, QStringLiteral("workspaceTileHost"));
    m_tileSubtitle->setWordWrap(false);
    // A long host must not widen the card: the label's own width is ignored and it takes what the
    // row leaves.
    m_tileSubtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The labels lie on top of the button; letting the mouse through makes a click on them a click
    // on the tile.
    for (QLabel *l : {tileTitle, m_tileSubtitle})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    tileText->addWidget(tileTitle);
    tileText->addWidget(m_tileSubtitle);
    tileRow->addLayout(tileText, 1);
    auto *chevron = new RuvoIcon(RuvoGlyph::chevronDown, 16.0, std::nullopt, {}, false, m_tileHeader);
    chevron->setObjectName(QStringLiteral("workspaceTileChevron"));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    tileRow->addWidget(chevron);
    m_tileHeader->setMinimumHeight(52);
    connect(m_tileHeader, &QPushButton::clicked, this, [this] { setTileExpanded(!m_tileExpanded); });
    col->addWidget(m_tileHeader);

    m_workspace = new AuthField(QStringLiteral("workspaceField"), QStringLiteral("Workspace"), m_signIn);
    m_workspace->setHelp(auth_text::kWorkspaceHelp);
    m_workspace->edit->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_workspace->edit->addAction(new QAction(m_workspace->edit), QLineEdit::LeadingPosition);
    // textEdited comes only from the user's typing, textChanged also from setText(). So a restored
    // address updates the tile's host below without being treated as an edit, which would drop a
    // kept session.
    connect(m_workspace->edit, &QLineEdit::textEdited, this, [this](const QString &t) { onWorkspaceEdited(t); });
    connect(m_workspace->edit, &QLineEdit::textChanged, this,
            [this](const QString &t) { m_tileSubtitle->setText(workspaceTileHost(t)); });
    col->addWidget(m_workspace);

    m_mode = new RuvoSegments<bool>(
        {{false, QStringLiteral("Sign in")}, {true, QStringLiteral("Join workspace")}}, false,
        [this](const bool &joining) { chooseJoining(joining); }, QStringLiteral("Sign in or join"), true, m_signIn);
    m_mode->setObjectName(QStringLiteral("authMode"));
    col->addWidget(m_mode);

    m_username = new AuthField(QStringLiteral("usernameField"), QStringLiteral("Username"), m_signIn);
    m_displayName = new AuthField(QStringLiteral("displayNameField"), QStringLiteral("Your name"), m_signIn);
    m_password = new AuthField(QStringLiteral("passwordField"), QStringLiteral("Password"), m_signIn);
    m_confirm = new AuthField(QStringLiteral("confirmPasswordField"), QStringLiteral("Confirm password"), m_signIn);
    m_invite = new AuthField(QStringLiteral("inviteCodeField"), QStringLiteral("Invitation code"), m_signIn);
    for (AuthField *f : {m_password, m_confirm}) {
        f->edit->setEchoMode(QLineEdit::Password);
        f->edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                     | Qt::ImhNoAutoUppercase);
    }
    // At most 80 user-perceived characters can be typed.
    connect(m_displayName->edit, &QLineEdit::textEdited, this, [this](const QString &t) {
        // setText() does not raise textEdited, so the shortened name does not come through here a
        // second time.
        if (graphemeCount(t) > kNameMaxLength)
            m_displayName->edit->setText(firstGraphemes(t, kNameMaxLength));
    });
    m_eye = m_password->addTrailingButton(QStringLiteral("passwordVisibility"));
    connect(m_eye, &QToolButton::clicked, this, [this] {
        // One flag serves both password fields: refresh() gives the password and its confirmation
        // the same echo mode.
        m_passwordHidden = !m_passwordHidden;
        refresh();
    });
    for (AuthField *f : {m_username, m_displayName, m_password, m_confirm, m_invite})
        col->addWidget(f);
    // Another account is meant: the kept session is not it.
    connect(m_username->edit, &QLineEdit::textEdited, this, [this] { dropUnsaved(); });

    for (AuthField *f : {m_workspace, m_username, m_displayName, m_password, m_confirm, m_invite}) {
        QLineEdit *edit = f->edit;
        connect(edit, &QLineEdit::returnPressed, this, [this, edit] { focusNext(edit); });
    }

    m_errorBox = new NoteBox(Token::dangerSoft, Token::danger, m_signIn);
    m_errorBox->setObjectName(QStringLiteral("authError"));
    m_errorBox->hide();
    col->addWidget(m_errorBox);

    m_primary = new QPushButton(m_signIn);
    setButtonKind(m_primary, ButtonKind::filled);
    m_primary->setAutoDefault(false);
    m_primary->setObjectName(QStringLiteral("authPrimary"));
    m_primary->setMinimumHeight(40);
    connect(m_primary, &QPushButton::clicked, this, [this] { submit(); });
    col->addWidget(m_primary);
}

void WorkspaceAuthPage::buildSecondStepForm()
{
    m_secondStep = new QWidget(m_card);
    m_secondStep->setObjectName(QStringLiteral("secondStepForm"));
    m_secondStep->hide();
    auto *col = new QVBoxLayout(m_secondStep);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    col->addWidget(new RuvoIcon(RuvoGlyph::shield, 32, Token::accent, m_secondStep), 0, Qt::AlignLeft);
    col->addWidget(textLabel(QStringLiteral("One more step"), TextRole::screenTitle, Token::ink, m_secondStep,
                             QStringLiteral("secondStepTitle")));
    m_secondText = textLabel({}, TextRole::body, Token::inkMuted, m_secondStep, QStringLiteral("secondStepText"));
    col->addWidget(m_secondText);
    m_code = new AuthField(QStringLiteral("codeField"), QStringLiteral("Authenticator code"), m_secondStep);
    connect(m_code->edit, &QLineEdit::returnPressed, this, [this] { submit(); });
    col->addWidget(m_code);
    m_secondError = textLabel({}, TextRole::body, Token::danger, m_secondStep, QStringLiteral("secondStepError"));
    m_secondError->hide();
    col->addWidget(m_secondError);
    m_verify = new QPushButton(m_secondStep);
    setButtonKind(m_verify, ButtonKind::filled);
    m_verify->setAutoDefault(false);
    m_verify->setObjectName(QStringLiteral("verifyButton"));
    m_verify->setMinimumHeight(40);
    connect(m_verify, &QPushButton::clicked, this, [this] { submit(); });
    col->addWidget(m_verify);
    m_recoveryToggle = new QPushButton(m_secondStep);
    m_recoveryToggle->setObjectName(QStringLiteral("recoveryToggle"));
    setButtonKind(m_recoveryToggle, ButtonKind::text);
    m_recoveryToggle->setAutoDefault(false);
    connect(m_recoveryToggle, &QPushButton::clicked, this, [this] { toggleRecovery(); });
    m_back = new QPushButton(QStringLiteral("Back to sign in"), m_secondStep);
    m_back->setObjectName(QStringLiteral("backToSignIn"));
    setButtonKind(m_back, ButtonKind::text);
    m_back->setAutoDefault(false);
    connect(m_back, &QPushButton::clicked, this, [this] { backToSignIn(); });
    // Side by side while they fit; a narrow card puts the second under the first, both whole.
    col->addWidget(new WrappingButtons({m_recoveryToggle, m_back}, 8, m_secondStep));
    col->addWidget(textLabel(QStringLiteral("This sign-in step expires after 5 minutes. If it expires, go back and "
                                            "sign in again."),
                             TextRole::preview, Token::inkMuted, m_secondStep, QStringLiteral("secondStepNote")));
}

void WorkspaceAuthPage::applyWide(bool wide)
{
    // Every resize calls this; only crossing the width limit sets the layout up again.
    if (wide == m_wide)
        return;
    m_wide = wide;
    auto *title = static_cast<SizedTitle *>(m_introTitle);
    if (wide) {
        m_block->setDirection(QBoxLayout::LeftToRight);
        m_block->setSpacing(64);
        m_block->setStretchFactor(m_intro, 1);
        m_block->setAlignment(m_intro, Qt::AlignVCenter);
        m_block->setAlignment(m_card, Qt::AlignVCenter);
        // Fixing the width sets both the minimum and the maximum, which is why the narrow branch
        // has to lift both.
        m_card->setFixedWidth(kCardWidth);
        title->setText(QStringLiteral("A little closer.\nA lot more together."));
        title->setPixelSize(32);
        m_features->show();
    } else {
        m_block->setDirection(QBoxLayout::TopToBottom);
        m_block->setSpacing(24);
        m_block->setStretchFactor(m_intro, 0);
        m_block->setAlignment(m_intro, {});
        m_block->setAlignment(m_card, {});
        m_card->setMinimumWidth(0);
        m_card->setMaximumWidth(QWIDGETSIZE_MAX);
        title->setText(QStringLiteral("Your team, connected."));
        title->setPixelSize(22);
        m_features->hide();
    }
}

void WorkspaceAuthPage::applyTheme()
{
    // Theme events can arrive while the constructor is still building the page.
    if (!m_spin)
        return;
    const RuvoContext ctx = RuvoContext::of(this);
    const RuvoTokens &t = ctx.ruvo();
    const RuvoTheme &th = ctx.theme();
    for (RuvoIcon *icon : std::as_const(m_featureIcons))
        icon->setColor(t.inkMuted);
    if (auto *chevron = m_tileHeader->findChild<RuvoIcon *>(QStringLiteral("workspaceTileChevron")))
        chevron->setColor(t.inkMuted);
    const QList<QAction *> leading = m_workspace->edit->actions();
    if (!leading.isEmpty())
        leading.first()->setIcon(ruvoGlyphIcon(RuvoGlyph::server, t.inkMuted, t.inkFaint));
    // The glyph, like the tooltip set in refresh(), stands for what a click will do, not for the
    // present state.
    m_eye->setIcon(ruvoGlyphIcon(m_passwordHidden ? RuvoGlyph::eye : RuvoGlyph::eyeOff, t.inkMuted, t.inkFaint));
    // While busy the icon belongs to the spinning ring; setBusy(false) calls refresh(), which
    // comes back here and restores the arrow or the join glyph.
    if (!m_busy) {
        const RuvoGlyph icon = m_joining ? RuvoGlyph::personAdd : RuvoGlyph::arrowForward;
        m_primary->setIcon(ruvoGlyphIcon(icon, th.filledButton.foreground.normal, th.filledButton.foreground.disabled));
    }
}

bool WorkspaceAuthPage::event(QEvent *e)
{
    if (e->type() == QEvent::Polish || e->type() == RuvoThemeChangeEvent::eventType())
        applyTheme();
    return QWidget::event(e);
}

void WorkspaceAuthPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), RuvoContext::of(this).ruvo().canvas);
}

void WorkspaceAuthPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // A page exactly kWideAbove wide still counts as narrow.
    applyWide(e->size().width() > kWideAbove);
}

void WorkspaceAuthPage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Only the first showing places the focus, so coming back to the page leaves it where the user
    // had it. restoreRemembered() reads the same flag to tell whether this has happened.
    if (m_focusedOnce)
        return;
    m_focusedOnce = true;
    focusFirstEmpty();
}

// ---- state to view ----

void WorkspaceAuthPage::refresh()
{
    // An invitation is asked for only when joining a server whose configuration says so.
    // validate() and focusNext() use the same condition, and the three must agree or a hidden
    // field could block the form.
    const bool inviteShown = m_joining && m_config.inviteOnly;
    m_title->setText(m_joining ? QStringLiteral("Join your team") : QStringLiteral("Welcome back"));
    m_subtitle->setText(!m_joining    ? QStringLiteral("Your conversations, all in one place.")
                        : inviteShown ? QStringLiteral("Use the invitation from your workspace admin.")
                                      : QStringLiteral("Create your account to start collaborating."));
    m_noticeLabel->setVisible(m_notice.has_value());
    m_tileHeader->setVisible(m_remembered);
    m_tileHeader->setAccessibleName(QStringLiteral("Workspace, ") + workspaceTileHost(m_workspace->text()));
    if (auto *chevron = m_tileHeader->findChild<RuvoIcon *>(QStringLiteral("workspaceTileChevron")))
        chevron->setGlyph(m_tileExpanded ? RuvoGlyph::chevronUp : RuvoGlyph::chevronDown);
    m_workspace->setVisible(!m_remembered || m_tileExpanded);
    m_mode->setSelected(m_joining);
    m_displayName->setVisible(m_joining);
    m_password->setHelp(m_joining ? auth_text::passwordHelp(m_config.passwordMinimum) : QString());
    const QLineEdit::EchoMode echo = m_passwordHidden ? QLineEdit::Password : QLineEdit::Normal;
    m_password->edit->setEchoMode(echo);
    m_confirm->edit->setEchoMode(echo);
    m_eye->setToolTip(m_passwordHidden ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
    m_eye->setAccessibleName(m_eye->toolTip());
    m_confirm->setVisible(m_joining);
    m_invite->setVisible(inviteShown);

    const QString errorText = m_error.value_or(QString());
    const bool formError = m_error.has_value() && !m_challenge.has_value();
    const bool stepError = m_error.has_value() && m_challenge.has_value();
    // Text and visibility are compared first, so a refresh that changes nothing here does not
    // announce the error again. isVisibleTo() asks about the label's state within its own form, so
    // it can answer while the card shows the other form.
    if (m_errorBox->text() != errorText || m_errorBox->isVisibleTo(m_signIn) != formError) {
        m_errorBox->setText(errorText);
        m_errorBox->setVisible(formError);
        announceAlert(m_errorBox);
    }
    if (m_secondError->text() != errorText || m_secondError->isVisibleTo(m_secondStep) != stepError) {
        m_secondError->setText(errorText);
        m_secondError->setVisible(stepError);
        announceAlert(m_secondError);
    }

    if (m_busy) {
        m_primary->setText(QStringLiteral("Connecting…"));
    } else {
        m_primary->setText(m_joining ? QStringLiteral("Join workspace") : QStringLiteral("Sign in"));
    }
    m_signIn->setEnabled(!m_busy);
    m_mode->setEnabled(!m_busy);

    // Second step.
    const QString who = m_username->text().trimmed();
    m_secondText->setText(m_recovery
                              ? QStringLiteral("Enter an unused recovery code for %1. Each code works once.").arg(who)
                              : QStringLiteral("Enter the 6-digit code from your authenticator app for %1.").arg(who));
    m_code->label->setText(m_recovery ? QStringLiteral("Recovery code") : QStringLiteral("Authenticator code"));
    m_code->edit->setAccessibleName(m_code->label->text());
    m_verify->setText(m_busy ? QStringLiteral("Verifying…") : QStringLiteral("Verify and sign in"));
    m_recoveryToggle->setText(m_recovery ? QStringLiteral("Use authenticator app")
                                         : QStringLiteral("Use a recovery code"));
    m_secondStep->setEnabled(!m_busy);

    // m_challenge alone decides which form is on the card, so setting or resetting it, followed by
    // a refresh, is how the page moves between the steps.
    m_card->setContent(m_challenge ? m_secondStep : m_signIn);
    applyTheme();
    emit stateChanged();
}

void WorkspaceAuthPage::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    QWidget *focused = QApplication::focusWidget();
    // Set before the animation starts, because its handler draws the ring only while m_busy holds.
    m_busy = busy;
    if (busy) {
        m_spin->start();
    } else {
        m_spin->stop();
    }
    refresh();
    if (!busy && focused && focused->isVisible() && isAncestorOf(focused) && !QApplication::focusWidget())
        focused->setFocus();
}

void WorkspaceAuthPage::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    refresh();
}

void WorkspaceAuthPage::setTileExpanded(bool expanded)
{
    m_tileExpanded = expanded;
    // The field has to be shown by refresh() before it can take the focus.
    refresh();
    if (expanded)
        m_workspace->edit->setFocus();
}

// ---- actions ----

std::optional<QString> WorkspaceAuthPage::typedOrigin() const
{
    // Callers compare origins, not typed text, so an edit that still names the same server keeps
    // its configuration and does not void a running read.
    try {
        return parseWorkspaceEntry(m_workspace->text()).origin;
    } catch (const WorkspaceEntryError &) {
        // A remembered address the rules refuse may still name a server.
        return RuvoApi::originOf(m_workspace->text());
    }
}

void WorkspaceAuthPage::onWorkspaceEdited(const QString &text)
{
    // What another workspace asks for does not hold here: the starting values stand until this
    // address's configuration is read.
    if (m_configOrigin && typedOrigin() != m_configOrigin) {
        m_config = AuthConfig{};
        m_configOrigin.reset();
        refresh();
    }
    // What was said about the old address does not hold for the new one, nor may it stand
    // beside a message about it.
    if (m_error && m_errorAboutAddress && !m_challenge) {
        m_error.reset();
        refresh();
    }
    m_workspace->setProblem({});
    // A submit with a kept session skips the form entirely, so an edited address must end that
    // session or the old server would be used.
    dropUnsaved();
    try {
        // An invitation link carries both address and code: the code is put in its field,
        // remembered for resetForm(), and the page turns to joining. A plain address returns early
        // and leaves the mode alone.
        const WorkspaceEntry entry = parseWorkspaceEntry(text);
        if (!entry.inviteCode)
            return;
        m_invite->edit->setText(*entry.inviteCode);
        m_linkInvite = entry.inviteCode;
        if (!m_joining) {
            m_joining = true;
            refresh();
        }
    } catch (const WorkspaceEntryError &) {
        // Not an address yet: nothing changes while the user types.
    }
}

void WorkspaceAuthPage::chooseJoining(bool joining)
{
    if (m_busy)
        return;
    // The other mode is another way in; the same one chosen again keeps the session.
    if (joining != m_joining)
        dropUnsaved();
    // Choosing the present mode again still empties the form and the error; only the kept session
    // survives, and the next submit completes it without asking for the fields.
    m_joining = joining;
    m_error.reset();
    resetForm();
    refresh();
}

void WorkspaceAuthPage::resetForm()
{
    // The address outlives the reset. setText() raises textChanged but not textEdited, so putting
    // it back updates the tile's host without running onWorkspaceEdited(), which would drop the
    // kept session. The code of an invitation link comes back from m_linkInvite.
    const QString address = m_workspace->text();
    for (AuthField *f : {m_workspace, m_username, m_displayName, m_password, m_confirm, m_invite, m_code}) {
        f->edit->clear();
        f->setProblem({});
    }
    m_invite->edit->setText(m_linkInvite.value_or(QString()));
    m_workspace->edit->setText(address);
}

bool WorkspaceAuthPage::validate()
{
    // In the second step only the code counts; the sign-in form is off the card.
    if (m_challenge) {
        const QString problem = secondStepCodeProblem(m_code->text(), m_recovery);
        m_code->setProblem(problem);
        return problem.isEmpty();
    }
    QString workspaceProblem;
    try {
        parseWorkspaceEntry(m_workspace->text());
    } catch (const WorkspaceEntryError &e) {
        workspaceProblem = e.message();
    }
    m_workspace->setProblem(workspaceProblem);
    m_username->setProblem(usernameProblem(m_username->text(), m_joining));
    m_password->setProblem(passwordProblem(m_password->text(), m_joining, m_config.passwordMinimum));
    // Fields the present mode does not use get an empty problem, so a message left from joining
    // cannot stop a sign-in.
    m_confirm->setProblem(m_joining ? confirmationProblem(m_confirm->text(), m_password->text()) : QString());
    m_invite->setProblem(m_joining && m_config.inviteOnly ? inviteCodeProblem(m_invite->text()) : QString());
    m_displayName->setProblem({});
    // The messages are all set by now, so the user sees them together; the loop only picks the
    // first failing field in form order for the focus.
    for (AuthField *f : {m_workspace, m_username, m_password, m_confirm, m_invite}) {
        if (!f->problem().isEmpty()) {
            if (f == m_workspace && m_remembered && !m_tileExpanded)
                setTileExpanded(true);
            if (f->isVisible())
                f->edit->setFocus();
            return false;
        }
    }
    return true;
}

void WorkspaceAuthPage::focusNext(QLineEdit *from)
{
    // Follows the fields shown: signing in goes workspace, username, password and then submits;
    // joining adds the display name, the confirmation and, where one is asked for, the invitation
    // code, and submits from the last of these.
    const bool inviteShown = m_joining && m_config.inviteOnly;
    if (from == m_workspace->edit) {
        m_username->edit->setFocus();
    } else if (from == m_username->edit) {
        (m_joining ? m_displayName : m_password)->edit->setFocus();
    } else if (from == m_displayName->edit) {
        m_password->edit->setFocus();
    } else if (from == m_password->edit) {
        if (m_joining)
            m_confirm->edit->setFocus();
        else
            submit();
    } else if (from == m_confirm->edit) {
        if (inviteShown)
            m_invite->edit->setFocus();
        else
            submit();
    } else if (from == m_invite->edit) {
        submit();
    }
}

void WorkspaceAuthPage::focusFirstEmpty()
{
    AuthField *first = nullptr;
    for (AuthField *f : {m_workspace, m_username, m_displayName, m_password, m_confirm, m_invite}) {
        // isHidden() looks at the field's own flag, so this also works before the window is on
        // screen. With a collapsed address the search starts at the username.
        if (f->isHidden())
            continue;
        if (!first)
            first = f;
        if (f->text().isEmpty()) {
            f->edit->setFocus();
            return;
        }
    }
    if (first)
        first->edit->setFocus();
}

void WorkspaceAuthPage::focusAfterFailure(FailureSubject subject)
{
    // While a challenge is open the sign-in form is off the card, so whatever failed, the code
    // field is the one to return to.
    if (m_challenge) {
        m_code->edit->setFocus();
        return;
    }
    switch (subject) {
    case FailureSubject::address:
        // A collapsed remembered address is reached through its tile.
        if (!m_workspace->isHidden())
            m_workspace->edit->setFocus();
        else
            m_tileHeader->setFocus();
        return;
    case FailureSubject::password:
        m_password->edit->setFocus();
        return;
    case FailureSubject::code:
    case FailureSubject::none:
        // No field is singled out: the focus goes to the address when it is shown, otherwise to
        // the username.
        break;
    }
    (m_workspace->isHidden() ? m_username : m_workspace)->edit->setFocus();
}

void WorkspaceAuthPage::toggleRecovery()
{
    if (m_busy)
        return;
    // A code typed for one kind means nothing to the other, so text, message and error are all
    // cleared with the switch. Recovery codes are masked like a password; authenticator digits
    // stay readable.
    m_recovery = !m_recovery;
    m_code->edit->clear();
    m_code->setProblem({});
    m_error.reset();
    // The field is set up afresh for the other kind of code.
    if (m_recovery) {
        m_code->edit->setEchoMode(QLineEdit::Password);
        m_code->edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                          | Qt::ImhNoAutoUppercase);
    } else {
        m_code->edit->setEchoMode(QLineEdit::Normal);
        m_code->edit->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    }
    refresh();
    m_code->edit->setFocus();
}

void WorkspaceAuthPage::backToSignIn()
{
    if (m_busy)
        return;
    // Going back gives up this sign-in: a kept session is ended, and the challenge and its client
    // are dropped so that refresh() shows the first form.
    dropUnsaved();
    m_challenge.reset();
    m_secondStepClient.reset();
    m_code->edit->clear();
    m_code->setProblem({});
    m_error.reset();
    // toggleRecovery() puts the code field back to authenticator digits for the next time. It also
    // moves the focus to that field, so the password is focused after it.
    if (m_recovery)
        toggleRecovery();
    refresh();
    m_password->edit->setFocus();
}

// Buttons and the Return key both come here; runSubmit() itself turns a second call away while one
// is running.
void WorkspaceAuthPage::submit() { detach(runSubmit()); }

// ---- asynchronous work ----

QCoro::Task<> WorkspaceAuthPage::restoreRemembered()
{
    const Guard guard(this);
    const SessionStore sessions(*m_services.secureStorage);
    std::optional<QString> origin;
    try {
        auto rememberedWorkspaceTask = sessions.rememberedWorkspace();
        origin = co_await std::move(rememberedWorkspaceTask);
    } catch (...) {
        // Unreadable: the page starts empty.
    }
    // Text already in the field is the user's own and is not overwritten by the remembered
    // address.
    if (!guard || !origin || origin->isEmpty() || !m_workspace->text().isEmpty())
        co_return;
    // The field is about to fold into its tile: focus there (or nowhere) moves on.
    QWidget *focused = QApplication::focusWidget();
    // Worked out before refresh() hides the field, which can change the focus. Before the first
    // showing nothing is moved, since showEvent() will place the focus.
    const bool moveFocus = m_focusedOnce && (!focused || focused == m_workspace->edit);
    m_workspace->edit->setText(*origin);
    m_remembered = true;
    refresh();
    if (moveFocus)
        focusFirstEmpty();
    RuvoApiPtr api;
    try {
        api = makeRuvoApi(*origin, *m_services.timers);
    } catch (...) {
        co_return; // an address the client cannot use is left for the user to correct
    }
    // The result is not used: a failure here is not shown, and runSubmit() reads the configuration
    // again before anything is sent.
    auto checkConfigTask = checkConfig(api);
    co_await std::move(checkConfigTask);
}

QCoro::Task<bool> WorkspaceAuthPage::checkConfig(RuvoApiPtr api)
{
    // The result is true only if the server replied, the address still stands and the
    // configuration could be applied. The origin is copied because it is compared after the wait
    // with what is typed by then.
    const QString origin = api->origin();
    // The answer counts only while its address is still the one typed.
    const Guard guard = m_configReads.next(this).also([this, origin] { return typedOrigin() == origin; });
    json::Object config;
    try {
        auto configTask = api->config();
        config = co_await std::move(configTask);
    } catch (...) {
        co_return false;
    }
    if (!guard)
        co_return false;
    bool ok = true;
    try {
        applyAuthConfig(config, m_config);
    } catch (...) {
        ok = false;
    }
    // Noted even when the configuration could not be applied, so that moving to another address
    // still resets m_config.
    m_configOrigin = origin;
    refresh();
    co_return ok;
}

QCoro::Task<> WorkspaceAuthPage::runSubmit()
{
    // A collapsed address that does not parse is unfolded here even when a kept session skips
    // validate(), so the user can see and correct it. The second step does not use the address
    // field.
    if (!m_challenge && m_remembered && !m_tileExpanded) {
        try {
            parseWorkspaceEntry(m_workspace->text());
        } catch (const WorkspaceEntryError &) {
            setTileExpanded(true);
        }
    }
    // m_busy is tested first, so a second submit neither runs the checks nor moves the focus. A
    // kept session needs no valid form: it is already issued and only has to be handed over.
    if (m_busy || (!m_unsaved && !validate()))
        co_return;
    m_error.reset();
    setBusy(true);

    const Guard guard(this);
    std::optional<QString> failure;
    FailureSubject subject = FailureSubject::none;
    // True only around login(), so a 401 there points to the password, while a 401 from
    // registering or from the second step does not. When login() throws, the flag is still set as
    // the handlers read it.
    bool signingIn = false;
    try {
        // The kept session goes first, ahead of an open challenge: if the hand-over failed after
        // the second step, the next press retries just the hand-over and does not send the spent
        // code again.
        if (m_unsaved) {
            // Held by the try alone while it runs: the page may end with it, the session not.
            RuvoApiPtr api = std::exchange(m_unsaved, nullptr);
            auto finishSignInTask = finishSignIn(std::move(api), m_unsavedJoined);
            co_await std::move(finishSignInTask);
        } else if (!m_challenge) {
            const WorkspaceEntry entry = parseWorkspaceEntry(m_workspace->text());
            if (entry.inviteCode) {
                const bool wasJoining = m_joining;
                m_invite->edit->setText(*entry.inviteCode);
                m_linkInvite = entry.inviteCode;
                m_joining = true;
                refresh();
                // The join form asks for more than sign-in did: nothing is sent until it holds.
                if (!wasJoining) {
                    // The form is enabled again for validate(), since a disabled field cannot take
                    // the focus. If the join form is incomplete, the attempt ends here with the
                    // page ready for input and nothing sent.
                    setBusy(false);
                    if (!validate())
                        co_return;
                    setBusy(true);
                }
            }
            RuvoApiPtr api = makeRuvoApi(entry.origin, *m_services.timers);
            // The configuration is read before any credentials go out, so a server that gives no
            // usable answer ends the attempt without the password being sent.
            auto checkConfigTask = checkConfig(api);
            const bool reached = co_await std::move(checkConfigTask);
            if (!guard)
                co_return;
            // The username is trimmed; the password is taken exactly as typed, spaces included.
            const QString username = m_username->text().trimmed();
            const QString password = m_password->text();
            if (!reached) {
                failure = auth_text::kUnreachable;
                subject = FailureSubject::address;
            } else if (m_joining) {
                QString displayName = m_displayName->text().trimmed();
                // The display name is optional: blanks alone trim to nothing and the username
                // stands in.
                if (displayName.isEmpty())
                    displayName = username;
                auto registerAccountTask =
                    api->registerAccount(username, password, displayName, m_invite->text().trimmed());
                co_await std::move(registerAccountTask);
                if (!guard)
                    co_return;
                auto finishSignInTask3 = finishSignIn(api, true);
                co_await std::move(finishSignInTask3);
            } else {
                signingIn = true;
                auto loginTask = api->login(username, password);
                const std::optional<QString> challenge = co_await std::move(loginTask);
                signingIn = false;
                if (!guard)
                    co_return;
                // A challenge means the login is not finished. The password is cleared, and this
                // client is kept because it is the one that completes the login; refresh() at the
                // end swaps the card.
                if (challenge) {
                    m_password->edit->clear();
                    m_challenge = challenge;
                    m_secondStepClient = api;
                    m_code->edit->clear();
                    m_code->setProblem({});
                } else {
                    auto finishSignInTask2 = finishSignIn(api, false);
                    co_await std::move(finishSignInTask2);
                }
            }
        } else {
            // Local copies taken before the wait: the client stays alive if the page goes, and the
            // mark set below tells which kind of code was sent.
            const RuvoApiPtr api = m_secondStepClient;
            const bool recovery = m_recovery;
            auto completeMfaLoginTask = api->completeMfaLogin(*m_challenge, m_code->text());
            co_await std::move(completeMfaLoginTask);
            api->setRecoveryCodeUsed(recovery);
            if (!guard)
                co_return;
            m_code->edit->clear();
            auto finishSignInTask = finishSignIn(api, m_joining);
            co_await std::move(finishSignInTask);
        }
    } catch (const ApiException &e) {
        failure = e.message();
        // No answer at all is about the address; a refused sign-in about the password.
        if (e.status() == 0)
            subject = FailureSubject::address;
        else if (signingIn && e.status() == 401)
            subject = FailureSubject::password;
    } catch (const WorkspaceEntryError &e) {
        failure = e.message();
        subject = FailureSubject::address;
    } catch (const StoreUnavailableError &e) {
        // The keyring is locked or silent: said as such, with what to do. Nothing else keeps the
        // session in its place.
        failure = e.message();
    } catch (...) {
        failure = auth_text::kSignInFailed;
    }
    if (!guard)
        co_return;
    if (failure) {
        m_error = failure;
        // Remembered so that onWorkspaceEdited() can withdraw the message as soon as the address
        // is edited.
        m_errorAboutAddress = subject == FailureSubject::address;
    }
    // The form must be enabled before the focus is placed, as a disabled field cannot take it.
    setBusy(false);
    refresh();
    if (failure)
        focusAfterFailure(subject);
    else if (m_challenge)
        m_code->edit->setFocus();
}

QCoro::Task<> WorkspaceAuthPage::finishSignIn(RuvoApiPtr api, bool joined)
{
    const Guard guard(this);
    const SessionStore sessions(*m_services.secureStorage);
    // The person asked to sign in: a locked keyring may ask to be unlocked, though it was
    // dismissed before.
    m_services.secureStorage->askToUnlockAgain();
    try {
        // The inner try lets sign-in continue when the address could not be remembered; what it
        // rethrows, and whatever the callback throws, reaches the outer handler, which keeps the
        // session.
        try {
            auto rememberWorkspaceTask = sessions.rememberWorkspace(api->origin());
            co_await std::move(rememberWorkspaceTask);
        } catch (const StoreUnavailableError &) {
            // The session goes to the same store: asking it again could not end otherwise.
            throw;
        } catch (...) {
            // Remembering is a convenience; sign-in goes on without it.
        }
        if (!guard)
            co_return;
        // The copy lives with the coroutine: the callback may close the page, and m_onSignedIn
        // with it, while it is still running.
        const OnSignedIn callback = m_onSignedIn;
        if (callback) {
            auto callbackTask = callback(api, joined);
            co_await std::move(callbackTask);
        }
    } catch (...) {
        // The server issued this session: it is kept for the next try, never thrown away because
        // the device could not store it (a recovery code is spent, an account made).
        if (guard) {
            // The next submit finishes this session; an edited address or username, a change of
            // mode or going back ends it instead.
            m_unsaved = api;
            m_unsavedJoined = joined;
        } else {
            // A handler cannot co_await, so the logout is detached. The page is gone, so nobody is
            // left to try again.
            ruvo::detach(endUnkeptSession(api));
        }
        // While the page exists, runSubmit() turns this into the message the user sees.
        throw;
    }
}

} // namespace ruvo
