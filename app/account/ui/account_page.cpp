/*
 * Builds the scrolling account page once, section by section, then keeps it in step with the
 * appearance controller, the notification checks and the signed-in user. Section builders store
 * widgets in m_anchors, which the chips and the opening jump use as scroll targets. Saving the
 * name and changing the password are coroutines that share m_running, so one runs at a time: it is
 * set before the request, shown by applyRunning and reset after it. Since the page can be
 * destroyed while a request is pending, each coroutine tests a Guard before it touches a member
 * again. The real work is done by callbacks in m_args.
 */
#include "account/ui/account_page.h"

#include "account/account_rules.h"
#include "account/notification_checks.h"
#include "account/ui/account_form_fields.h"
#include "account/ui/account_security_panel.h"
#include "account/ui/notification_diagnostics.h"
#include "account/ui/workspace_invites_panel.h"
#include "kit/text/graphemes.h"
#include "kit/ui/focus_path.h"
#include "kit/ui/grapheme_fields.h"
#include "kit/ui/wrap_row.h"
#include "base/api_failure.h"
#include "base/async.h"
#include "base/guard.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/ruvo_segments.h"
#include "kit/ui/settings_rows.h"
#include "kit/ui/clamped_text.h"
#include "kit/ui/text_label.h"
#include "server/api.h"
#include "session/appearance.h"
#include "session/session_store.h"
#include "session/ui/api_photo_source.h"

#include <QApplication>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// Uses the same margins as the profile form and accountPanel, so a widget without padding of its
// own lines up with them. The child is reparented to the new wrapper.
QWidget *padded(QWidget *child)
{
    auto *w = new QWidget;
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(16, 14, 16, 16);
    col->addWidget(child);
    return w;
}

QLabel *forwardMark(QWidget *context)
{
    QLabel *mark = pictureLabel(nullptr);
    // The colour is read from the context passed in, because the label has no parent yet from
    // which to find a theme.
    mark->setPixmap(ruvoGlyphIcon(RuvoGlyph::forward, RuvoContext::of(context).ruvo().inkMuted).pixmap(16, 16));
    return mark;
}

} // namespace

// The order of steps matters: m_appearance is set before the chips and the appearance section read
// it, and every control exists before a listener or applyRunning touches it.
AccountPage::AccountPage(AccountPageArgs args, QWidget *parent) : QWidget(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("accountPage"));
    m_appearance = m_args.appearance;
    NotificationChecks::Ops ops;
    ops.setup = m_args.onSetupNotifications;
    ops.configurePush = m_args.onConfigurePush;
    ops.notice = [this](QString text) { accountNotice(this, text); };
    // The timers pointer is dereferenced here, so the args must carry one, while the api and the
    // appearance controller may be absent.
    m_checks = new NotificationChecks(m_args.notify, *m_args.timers, std::move(ops), this);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("accountContent"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, compact() ? 12 : 24, 0, 32);
    col->setSpacing(16);
    col->addWidget(makeHeader());
    col->addWidget(makeChips());
    col->addWidget(makeProfile());
    col->addWidget(makeAlerts());
    m_appearanceSection = makeAppearance();
    col->addWidget(m_appearanceSection);
    col->addWidget(makeSecurity());
    col->addWidget(makeWorkspace());

    m_signOut = new QPushButton(QStringLiteral("Sign out of Ruvo"), content);
    m_signOut->setObjectName(QStringLiteral("signOutOfRuvo"));
    setButtonKind(m_signOut, ButtonKind::outlined);
    setGlyphIcon(m_signOut, RuvoGlyph::arrowForward, Token::accent, Token::inkFaint);
    connect(m_signOut, &QPushButton::clicked, this, [this] {
        // A sign-out during a save would drop the session in the middle of the request.
        // applyRunning disables the button for that time, and this test holds the same rule at the
        // click.
        if (m_running == Running::none && m_args.onSignOut)
            m_args.onSignOut();
    });
    col->addWidget(m_signOut, 0, compact() ? Qt::AlignHCenter : Qt::AlignLeft);
    col->addStretch(1);

    auto *column = new PageColumn(content, 680);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("accountScroll"));
    // Tab goes to the controls it holds, and it follows the one focused: as a stop of its own it
    // drew a ring round the whole page.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(column);
    RuvoPage::Args page;
    page.title = QStringLiteral("You");
    page.barTitle = QStringLiteral("Account & security");
    page.body = m_scroll;
    page.embedded = m_args.embedded;
    m_page = new RuvoPage(std::move(page), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_page);

    // Connected only now, because refreshAppearance replaces a section that must already sit in
    // the column.
    if (m_appearance)
        m_appearanceListener = m_appearance->listen(this, [this] { refreshAppearance(); });
    // Device permissions can be changed in the system settings while the app is in the background,
    // so the checks run again whenever it becomes active.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            detach(m_checks->refresh());
    });
    // Follows after makeAlerts, since the callback writes to m_diagnostics, and before the first
    // refresh below, so that the progress of that refresh reaches the panel too.
    m_checksListener = m_checks->follow(
        this, [this] { m_diagnostics->set(m_checks->status(), m_checks->refreshing(), m_checks->acting()); });
    applyRunning();
    detach(m_checks->refresh());
    if (m_args.security) {
        // The jump needs final positions, and the new widgets have no proper layout until a frame
        // has passed. The page may be gone by then, which the guard tests.
        const Guard alive(this);
        afterNextFrame(this, [this, alive] {
            if (alive)
                jumpTo(Section::security);
        });
    }
}

AccountPage::~AccountPage() = default;

bool AccountPage::compact() const
{
    const QWidget *w = window();
    // A page without a parent is its own window, and its width before it is shown says nothing
    // about the final layout, so it counts as wide. The answer is taken when widgets are built:
    // the page margins keep it, while the appearance section asks again at each rebuild.
    return w && w != this && w->width() < kCompactBelow;
}

bool AccountPage::event(QEvent *e) { return QWidget::event(e); }

void AccountPage::setNotificationsReady(bool ready)
{
    // Only a change starts a new check, in either direction; a repeated value costs nothing.
    if (ready == m_args.notificationsReady)
        return;
    m_args.notificationsReady = ready;
    detach(m_checks->refresh());
}

namespace {

// The name the header shows: the display name, or the username when there is none.
QString shownName(const std::optional<User> &me)
{
    const QString username = me ? me->username() : QString();
    // Without a signed-in user both candidates are empty, and so is the result.
    return me && !me->displayName().isEmpty() ? me->displayName() : username;
}

} // namespace

// The header follows the signed-in user: a saved display name shows at once, here as in the shell.
void AccountPage::refreshIdentity()
{
    // Reads the user afresh from the api and updates the widgets makeHeader left in m_headerName
    // and m_headerAvatar. The username line is left alone, because this page changes only the
    // display name. An empty name is passed to the avatar as no name at all, just as makeHeader
    // does.
    const std::optional<User> me = m_args.api ? m_args.api->me() : std::nullopt;
    const QString shown = shownName(me);
    m_headerName->setText(shown);
    m_headerAvatar->setPerson(me ? me->username() : QString(),
                              shown.isEmpty() ? std::nullopt : std::optional<QString>(shown));
}

QWidget *AccountPage::makeHeader()
{
    const std::optional<User> me = m_args.api ? m_args.api->me() : std::nullopt;
    const QString username = me ? me->username() : QString();
    const QString shown = shownName(me);
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto *avatarButton = new QToolButton(header);
    avatarButton->setObjectName(QStringLiteral("edit-profile-photo"));
    avatarButton->setToolTip(QStringLiteral("Edit profile photo"));
    avatarButton->setAccessibleName(QStringLiteral("Edit profile photo"));
    avatarButton->setAutoRaise(true);
    avatarButton->setFocusPolicy(Qt::StrongFocus);
    auto *avatarBox = new QHBoxLayout(avatarButton);
    avatarBox->setContentsMargins(2, 2, 2, 2);
    PersonTile *avatar = userAvatar(username, 48, m_args.api ? ApiPhotoSource::of(m_args.api) : nullptr,
                                    shown.isEmpty() ? std::nullopt : std::optional<QString>(shown));
    // The tile covers the button, so presses and hover have to pass through it to the button
    // beneath.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatarBox->addWidget(avatar);
    m_headerAvatar = avatar;
    // The 48-pixel avatar plus the 2-pixel margin on both sides.
    avatarButton->setFixedSize(52, 52);
    connect(avatarButton, &QToolButton::clicked, this, [this] { jumpTo(Section::profile, true); });
    row->addWidget(avatarButton, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    // Both at most two lines, a long word broken where it must be, the rest cut with an ellipsis.
    auto *name = new ClampedText(TextRole::screenTitle, Token::ink, header);
    markHeading(name);
    name->setObjectName(QStringLiteral("accountName"));
    name->setMaxLines(2);
    name->setText(shown);
    text->addWidget(name);
    m_headerName = name;
    QString handle = QStringLiteral("@") + username;
    if (m_args.isAdmin)
        handle += QStringLiteral(" · Workspace admin");
    auto *at = new ClampedText(TextRole::preview, Token::inkMuted, header);
    at->setObjectName(QStringLiteral("accountUsername"));
    at->setMaxLines(2);
    at->setText(handle);
    text->addWidget(at);
    row->addLayout(text, 1);
    return header;
}

QWidget *AccountPage::makeChips()
{
    auto *chips = new QWidget;
    chips->setObjectName(QStringLiteral("accountJumpChips"));
    auto *row = new WrapRow(8, chips);
    const std::pair<QString, Section> entries[] = {
        {QStringLiteral("Edit photo"), Section::profile},     {QStringLiteral("Notifications"), Section::notifications},
        {QStringLiteral("Quiet hours"), Section::quietHours}, {QStringLiteral("Appearance"), Section::appearance},
        {QStringLiteral("Security"), Section::security},
    };
    for (const auto &[label, section] : entries) {
        // Without a controller makeAppearance leaves a null anchor, so this chip would lead
        // nowhere.
        if (section == Section::appearance && !m_appearance)
            continue;
        auto *chip = new RuvoChipButton(label, chips);
        // The visible label is part of the object name, as in "jump-Edit photo", so rewording a
        // chip also changes the name it is found by.
        chip->setObjectName(QStringLiteral("jump-") + label);
        // Not every language mode lets a lambda capture a structured binding, so it captures this
        // plain copy.
        const Section target = section;
        connect(chip, &QPushButton::clicked, this, [this, target] { jumpTo(target, true); });
        if (section == Section::appearance)
            m_appearanceChip = chip;
        row->addWidget(chip);
    }
    return chips;
}

QWidget *AccountPage::makeProfile()
{
    QList<QWidget *> blocks;
    // The factory may be missing or may return null; in both cases the group holds just the form.
    if (m_args.photoEditor)
        if (QWidget *editor = m_args.photoEditor(nullptr))
            blocks << padded(editor);

    auto *form = new QWidget;
    auto *col = new QVBoxLayout(form);
    col->setContentsMargins(16, 14, 16, 16);
    col->setSpacing(8);
    m_displayName = new AccountField(QStringLiteral("account-display-name"), QStringLiteral("Display name"),
                                     AccountField::Kind::text, form);
    const std::optional<User> me = m_args.api ? m_args.api->me() : std::nullopt;
    const QString name = me ? me->displayName() : QString();
    // A name already longer than the field takes stays whole: cut, it would be saved cut.
    limitGraphemes(m_displayName->edit(), std::max<qint64>(80, graphemeCount(name)));
    // Filled after the limit is set: a stored name of 95 graphemes has raised it to 95, while one
    // of 20 leaves it at 80.
    m_displayName->setText(name);
    // Return and the button below start the same coroutine, so both go through the same checks. It
    // is detached because a signal handler cannot await it.
    connect(m_displayName->edit(), &QLineEdit::returnPressed, this, [this] { detach(saveDisplayName()); });
    col->addWidget(m_displayName);
    QLabel *help = textLabel(QStringLiteral("Your username is used to sign in and cannot be changed here."),
                             TextRole::meta, Token::inkMuted, form);
    help->setWordWrap(true);
    col->addWidget(help);
    m_profileError = new FormError(QStringLiteral("profileError"), form);
    col->addWidget(m_profileError);
    m_saveName =
        new BusyButton(QStringLiteral("Save display name"), RuvoGlyph::done, QStringLiteral("saveDisplayName"), form);
    setButtonKind(m_saveName, ButtonKind::filled);
    connect(m_saveName, &QPushButton::clicked, this, [this] { detach(saveDisplayName()); });
    col->addWidget(m_saveName, 0, Qt::AlignLeft);
    blocks << form;

    auto *section = new SettingsSection({QStringLiteral("Profile"), {new SettingsGroup(blocks)}});
    section->setObjectName(QStringLiteral("accountProfile"));
    m_anchors[int(Section::profile)] = section;
    return section;
}

QWidget *AccountPage::makeAlerts()
{
    // Requests go from the panel to m_checks, and the outcome comes back through the follow
    // callback set in the constructor, not through these actions.
    NotificationDiagnostics::Actions actions;
    actions.onSetup = [this] { detach(m_checks->setUp()); };
    actions.onOpenSettings = [this] { detach(m_checks->openSettings()); };
    actions.onCheckAgain = [this] { detach(m_checks->checkAgain()); };
    m_diagnostics = new NotificationDiagnostics(std::move(actions));
    QWidget *panel = accountPanel(QStringLiteral("Notifications"),
                                  QStringLiteral("Call and message alerts have their own device permissions."),
                                  m_diagnostics, QStringLiteral("notificationsPanel"));
    // This section holds two jump targets, so the anchors are the panels themselves and not the
    // section around them. A jump to the quiet hours can then scroll past the notifications panel.
    m_anchors[int(Section::notifications)] = panel;
    QList<QWidget *> children{panel};
    if (m_args.quietHoursPanel)
        if (QWidget *quiet = m_args.quietHoursPanel(nullptr)) {
            m_anchors[int(Section::quietHours)] = quiet;
            children << quiet;
        }
    return new SettingsSection({QStringLiteral("Alerts and quiet hours"), children});
}

// Builds the section from the controller's present state. Nothing in it is updated in place:
// refreshAppearance calls this again after a change, and each call replaces the anchor as well.
QWidget *AccountPage::makeAppearance()
{
    if (!m_appearance) {
        auto *none = new QWidget;
        none->hide();
        m_anchors[int(Section::appearance)] = nullptr;
        return none;
    }
    const bool classic = m_appearance->layout() == RuvoLayout::classic;
    const bool narrow = compact();
    // The first match wins, so the order carries meaning. Classic comes first because it is light
    // whatever theme is chosen, and "not saved" comes before the fixed themes: an unsaved dark
    // choice is reported as not saved, not as always dark.
    QString themeSubtitle;
    if (classic)
        themeSubtitle = QStringLiteral("Light only in Classic.");
    else if (m_appearance->notSaved())
        themeSubtitle = QStringLiteral("Not saved on this device. It applies until Ruvo closes.");
    else if (m_appearance->appearance() == RuvoAppearance::dark)
        themeSubtitle = QStringLiteral("Always dark on this device.");
    else if (m_appearance->appearance() == RuvoAppearance::light)
        themeSubtitle = QStringLiteral("Always light on this device.");
    else
        themeSubtitle =
            QStringLiteral("System is ")
            + (m_appearance->systemBrightness() == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light"))
            + QStringLiteral(" right now.");
    // The callbacks below hold this weak pointer, so a click after the controller has been
    // destroyed does nothing instead of reaching a dead object.
    const QPointer<AppearanceController> controller = m_appearance;
    RuvoSegments<RuvoAppearance>::OnChanged chooseTheme;
    // In Classic the callback stays empty, so no theme choice reaches the controller.
    if (!classic)
        chooseTheme = [controller](const RuvoAppearance &a) {
            if (controller)
                detach(controller->chooseAppearance(a));
        };
    auto *theme = new RuvoSegments<RuvoAppearance>({{RuvoAppearance::system, QStringLiteral("System")},
                                                    {RuvoAppearance::light, QStringLiteral("Light")},
                                                    {RuvoAppearance::dark, QStringLiteral("Dark")}},
                                                   m_appearance->appearance(), std::move(chooseTheme),
                                                   QStringLiteral("Theme"), narrow);
    theme->setObjectName(QStringLiteral("appearance-theme"));
    // Unlike the theme, the layout keeps its callback in Classic: it is the way back to Clear
    // Desk.
    auto *layout = new RuvoSegments<RuvoLayout>(
        {{RuvoLayout::clearDesk, QStringLiteral("Clear Desk")}, {RuvoLayout::classic, QStringLiteral("Classic")}},
        m_appearance->layout(),
        [controller](const RuvoLayout &l) {
            if (controller)
                detach(controller->chooseLayout(l));
        },
        QStringLiteral("Layout"), narrow);
    layout->setObjectName(QStringLiteral("appearance-layout"));
    auto *themeRow = new SettingsRow({QStringLiteral("Theme"), themeSubtitle, theme, {}, narrow});
    themeRow->setObjectName(QStringLiteral("appearanceThemeRow"));
    auto *layoutRow = new SettingsRow({QStringLiteral("Layout"),
                                       classic ? QStringLiteral("Classic uses the light theme.")
                                               : QStringLiteral("Inbox, chats and details side by side."),
                                       layout,
                                       {},
                                       narrow});
    layoutRow->setObjectName(QStringLiteral("appearanceLayoutRow"));
    auto *section = new SettingsSection(
        {QStringLiteral("Appearance"),
         {new SettingsGroup({themeRow, layoutRow})},
         QStringLiteral("A choice applies at once and stays on this device, also after you sign out.")});
    section->setObjectName(QStringLiteral("accountAppearance"));
    m_anchors[int(Section::appearance)] = section;
    return section;
}

// Swaps the whole section for a newly built one at the same place in the column, then tries to
// return the keyboard focus to the control that had it.
void AccountPage::refreshAppearance()
{
    if (!m_appearanceSection)
        return;
    // The cast holds because the section's parent is the content widget, whose layout the
    // constructor makes a QVBoxLayout.
    auto *col = static_cast<QVBoxLayout *>(m_appearanceSection->parentWidget()->layout());
    const int at = col->indexOf(m_appearanceSection);
    // The segments may be what reported the choice: the old section goes after this turn.
    QWidget *old = m_appearanceSection;
    // Noted before the swap, because hiding the old section takes the focus away from its
    // controls. Only names can be carried over, as the widgets themselves are replaced; the
    // parent's name is kept too, to narrow the search to the same control.
    QWidget *focused = QApplication::focusWidget();
    const bool hadFocus = focused && old->isAncestorOf(focused);
    const QString focusName = hadFocus ? focused->objectName() : QString();
    const QString focusOwner = hadFocus && focused->parentWidget() ? focused->parentWidget()->objectName() : QString();
    m_appearanceSection = makeAppearance();
    // The new section takes the old one's index and pushes the old one down by one; hidden at
    // once, that one takes no space until it is deleted.
    col->insertWidget(at, m_appearanceSection);
    old->hide();
    old->deleteLater();
    if (hadFocus) {
        // Both lookups search only the new section, so the dying one with the same names cannot be
        // picked. If a name is not found there, no focus is forced.
        if (QWidget *owner = m_appearanceSection->findChild<QWidget *>(focusOwner))
            if (QWidget *again = owner->findChild<QWidget *>(focusName))
                again->setFocus(Qt::OtherFocusReason);
    }
}

QWidget *AccountPage::makeSecurity()
{
    auto *form = new QWidget;
    auto *col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    m_current = new AccountField(QStringLiteral("currentPassword"), QStringLiteral("Current password"),
                                 AccountField::Kind::password, form);
    m_new = new AccountField(QStringLiteral("newPassword"), QStringLiteral("New password"),
                             AccountField::Kind::password, form);
    m_confirm = new AccountField(QStringLiteral("confirmPassword"), QStringLiteral("Confirm new password"),
                                 AccountField::Kind::password, form);
    m_code = new AccountField(QStringLiteral("passwordCode"), QStringLiteral("Authenticator or recovery code"),
                              AccountField::Kind::code, form);
    m_code->setHelp(QStringLiteral("Required only if authenticator protection is enabled. Use a fresh code."));
    for (AccountField *f : {m_current, m_new, m_confirm, m_code})
        col->addWidget(f);
    // Return walks from the current password to the new one and on to the confirmation, where it
    // submits. The field to be focused is the connection's context object, so Qt drops the
    // connection if that field is destroyed.
    connect(m_current->edit(), &QLineEdit::returnPressed, m_new->edit(), [this] { m_new->edit()->setFocus(); });
    connect(m_new->edit(), &QLineEdit::returnPressed, m_confirm->edit(), [this] { m_confirm->edit()->setFocus(); });
    connect(m_confirm->edit(), &QLineEdit::returnPressed, this, [this] { detach(changePassword()); });
    m_passwordError = new FormError(QStringLiteral("passwordError"), form);
    col->addWidget(m_passwordError);
    m_updatePassword =
        new BusyButton(QStringLiteral("Update password"), RuvoGlyph::lock, QStringLiteral("updatePassword"), form);
    setButtonKind(m_updatePassword, ButtonKind::filled);
    connect(m_updatePassword, &QPushButton::clicked, this, [this] { detach(changePassword()); });
    col->addWidget(m_updatePassword, 0, Qt::AlignLeft);

    QList<QWidget *> children{accountPanel(QStringLiteral("Change password"),
                                           QStringLiteral("Use a unique passphrase of at least 12 characters."), form,
                                           QStringLiteral("changePasswordPanel"))};
    // As with the other factories, a missing callback or a null result leaves the panel out.
    // changePassword later searches the page's children for an AccountSecurityPanel, so one
    // supplied here has to stay inside the page to be reloaded.
    if (m_args.securityPanel)
        if (QWidget *panel = m_args.securityPanel(nullptr))
            children << accountPanel(QStringLiteral("Sign-in protection"),
                                     QStringLiteral("Manage your authenticator and the devices that can access Ruvo."),
                                     panel, QStringLiteral("signInProtectionPanel"));
    auto *section = new SettingsSection({QStringLiteral("Security"), children});
    section->setObjectName(QStringLiteral("accountSecurity"));
    m_anchors[int(Section::security)] = section;
    return section;
}

QWidget *AccountPage::makeWorkspace()
{
    QList<QWidget *> children;
    // Decided once, while the page is built; the rows do not follow a later change of the admin
    // flag.
    if (m_args.isAdmin) {
        if (m_args.onOpenMemberAccess) {
            // The row exists only when the callback is set, so the lambda can call its copy
            // without a test. The guide row further down is built in any case and therefore tests
            // its own copy at the click.
            const std::function<void()> open = m_args.onOpenMemberAccess;
            auto *row = new SettingsRow({QStringLiteral("Manage member access"),
                                         QStringLiteral("See everyone, suspend departing members, or restore access."),
                                         forwardMark(this), [open] { open(); }});
            row->setObjectName(QStringLiteral("manageMemberAccess"));
            children << new SettingsGroup({row});
        }
        WorkspaceInvitesPanel::Args invites;
        invites.loadInvites = m_args.loadInvites;
        invites.onCreateInvite = m_args.onCreateInvite;
        invites.onRevokeInvite = m_args.onRevokeInvite;
        invites.serverUrl = m_args.api ? m_args.api->origin() : QString();
        invites.clock = m_args.clock;
        invites.clipboard = m_args.clipboard;
        children << new WorkspaceInvitesPanel(std::move(invites));
    }
    auto *address = new QWidget;
    address->setObjectName(QStringLiteral("workspaceAddress"));
    auto *col = new QVBoxLayout(address);
    col->setContentsMargins(16, 12, 16, 12);
    col->setSpacing(2);
    col->addWidget(textLabel(QStringLiteral("Workspace address"), TextRole::rowTitleSeen, Token::ink, address));
    QLabel *origin = textLabel(m_args.api ? m_args.api->origin() : QString(), TextRole::meta, Token::inkMuted, address,
                               QStringLiteral("workspaceOrigin"));
    // Lets the address be selected and copied with the mouse or the keyboard, although it is only
    // a label.
    origin->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    col->addWidget(origin);
    const std::function<void()> guide = m_args.onOpenGuide;
    auto *guideRow = new SettingsRow({QStringLiteral("Getting started"),
                                      QStringLiteral("Chat, calls, and account basics"), forwardMark(this), [guide] {
                                          if (guide)
                                              guide();
                                      }});
    guideRow->setObjectName(QStringLiteral("gettingStartedRow"));
    children << new SettingsGroup({address, guideRow});
    auto *section = new SettingsSection({QStringLiteral("Workspace"), children});
    section->setObjectName(QStringLiteral("accountWorkspace"));
    // No anchor is stored, as none of the jump chips leads here.
    return section;
}

QWidget *AccountPage::anchor(Section section) const { return m_anchors[int(section)]; }

QPushButton *AccountPage::saveNameButton() const { return m_saveName; }
QPushButton *AccountPage::updatePasswordButton() const { return m_updatePassword; }

void AccountPage::jumpTo(Section section, bool takeFocus)
{
    // A section that was not built has no target, as with appearance when there is no controller;
    // the call then changes neither focus nor scroll position.
    QWidget *target = anchor(section);
    if (!target || !m_scroll->widget())
        return;
    // The keys go along to the section's first control: left on the chip, the next Tab led back
    // to the top of the page.
    if (takeFocus)
        FocusPath().restore(target);
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Measured against the scrolled widget and not the viewport, so the result does not depend on
    // how far the page is scrolled now.
    const int y = target->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
    // Leaves 3% of the viewport free above the section: with a height of 800 and a section at 500
    // the goal is 500 - 24 = 476. A section at 10 would give -14 and is held at the bar's minimum,
    // and one near the end stops at its maximum.
    const int goal = std::clamp(y - int(0.03 * m_scroll->viewport()->height()), bar->minimum(), bar->maximum());
    // Besides honouring reduced motion, this sets the position directly on a page that is not
    // visible, where an animation would show nothing.
    if (reducedMotionAt(this) || !isVisible()) {
        bar->setValue(goal);
        return;
    }
    auto *anim = new QPropertyAnimation(bar, "value", this);
    anim->setDuration(kJumpMs);
    anim->setStartValue(bar->value());
    anim->setEndValue(goal);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    // The animation deletes itself at the end, so repeated jumps do not pile up objects under the
    // page.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Derives the state of the controls from m_running alone, so every change of m_running must be
// followed by this call. Either action locks both forms and the sign-out button, but only the
// button of the action in progress shows the ring.
void AccountPage::applyRunning()
{
    const bool idle = m_running == Running::none;
    // Read-only and not disabled, because a disabled edit would lose the keyboard focus.
    m_displayName->setReadOnly(!idle);
    for (AccountField *f : {m_current, m_new, m_confirm})
        f->setReadOnly(!idle);
    m_code->setEnabled(idle);
    m_saveName->setEnabled(idle);
    m_updatePassword->setEnabled(idle);
    m_signOut->setEnabled(idle);
    m_saveName->setBusy(m_running == Running::profile);
    m_updatePassword->setBusy(m_running == Running::password);
}

QCoro::Task<> AccountPage::saveDisplayName()
{
    // The disabled button is not the only way in, as Return in the field starts this too, so the
    // rule of one action at a time is tested here.
    if (m_running != Running::none)
        co_return;
    const QString problem = displayNameProblem(m_displayName->text());
    // Set even when there is no problem, which removes the message of an earlier try.
    m_displayName->setProblem(problem);
    if (!problem.isEmpty()) {
        m_displayName->edit()->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    // Set before the first suspension, so a second start from the event loop already finds it and
    // returns.
    m_running = Running::profile;
    m_profileError->setError({});
    applyRunning();
    const Guard live(this);
    std::optional<QString> failure;
    try {
        // A missing callback is thrown into the same handler as a failed request, so the user gets
        // an error instead of a button that does nothing.
        if (!m_args.onSaveDisplayName)
            throw std::runtime_error("no operation");
        // Spaces at either end are not sent: "  Ana " is saved as "Ana", while the field keeps
        // what was typed.
        QCoro::Task<> saving = m_args.onSaveDisplayName(m_displayName->text().trimmed());
        co_await std::move(saving);
    } catch (...) {
        // Only the message is kept here. Showing it has to wait until the guard has confirmed that
        // the page still exists.
        failure = failureMessageOf(std::current_exception()).value_or(account_text::kChangeFailed);
    }
    // Nothing may touch a member before this test: if the page was destroyed during the wait, the
    // coroutine ends here without a word.
    if (!live)
        co_return;
    // Unlocked before the outcome is shown, so the field that receives the focus after a failure
    // can be edited straight away.
    m_running = Running::none;
    applyRunning();
    if (failure) {
        m_profileError->setError(*failure);
        m_displayName->edit()->setFocus(Qt::OtherFocusReason);
    } else {
        // Takes the name from the api's current user, not from the field, so the header shows the
        // new one only if the callback has updated that user before it finished.
        refreshIdentity();
        accountNotice(this, QStringLiteral("Display name saved"));
    }
}

QCoro::Task<> AccountPage::changePassword()
{
    if (m_running != Running::none)
        co_return;
    // Read once into locals, so the values that pass the checks are exactly the ones sent.
    const QString current = m_current->text();
    const QString next = m_new->text();
    const QString confirmation = m_confirm->text();
    const QString currentProblem = currentPasswordProblem(current);
    const QString newProblem = newPasswordProblem(next, current);
    const QString confirmProblem = confirmationMatchProblem(confirmation, next);
    // All three messages are set together, so the user sees every problem at once and outdated
    // ones disappear. The loop then focuses the first field in page order that has one: if the new
    // password and the confirmation both fail, the focus lands in the new password. The code is
    // not checked here.
    m_current->setProblem(currentProblem);
    m_new->setProblem(newProblem);
    m_confirm->setProblem(confirmProblem);
    for (auto [field, problem] :
         {std::pair{m_current, currentProblem}, std::pair{m_new, newProblem}, std::pair{m_confirm, confirmProblem}})
        if (!problem.isEmpty()) {
            field->edit()->setFocus(Qt::OtherFocusReason);
            co_return;
        }
    m_running = Running::password;
    m_passwordError->setError({});
    applyRunning();
    const Guard live(this);
    std::optional<QString> failure;
    // The password changed, but this device could not keep the session that came with it.
    std::optional<QString> notKept;
    try {
        if (!m_args.onChangePassword)
            throw std::runtime_error("no operation");
        QCoro::Task<> changing = m_args.onChangePassword(current, next, m_code->text());
        co_await std::move(changing);
    } catch (const SessionNotKeptError &e) {
        // This handler has to stand before the catch-all. There the exception would count as a
        // failure, and the user would be told to retry with a password that has already been
        // replaced.
        notKept = e.message();
    } catch (...) {
        failure = failureMessageOf(std::current_exception()).value_or(account_text::kChangeFailed);
    }
    if (!live)
        co_return;
    m_running = Running::none;
    applyRunning();
    // After a failure the fields keep their text, so a single mistake can be corrected without
    // typing everything again.
    if (failure) {
        m_passwordError->setError(*failure);
        m_current->edit()->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    // The old password no longer works: the fields are not kept for a second try.
    for (AccountField *f : {m_code, m_current, m_new, m_confirm})
        f->clear();
    // The change ended every other session and replaced this device's: the device list shown
    // below would otherwise still offer the ended ones.
    if (auto *security = findChild<AccountSecurityPanel *>())
        security->load();
    // Shown also when notKept is set, because the password did change; the error below then adds
    // what went wrong with the session.
    accountNotice(this, QStringLiteral("Password changed"));
    if (notKept) {
        // Said, not passed over: the next start would find the old session.
        m_passwordError->setError(*notKept);
        // The field is empty by now, as the success path above has cleared the form.
        m_current->edit()->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace ruvo
