/*
 * Builds the two dialogs that start a conversation and turns each into an answer that can be
 * awaited. In the channel dialog the controls write into m_form, and sync() writes the form back
 * into the switches and member boxes, so the form decides what they show. An answer leaves through
 * Route::close() with a typed value, which the ask functions at the end await through
 * routeResult(). A click on a person closes the direct message dialog at once, while the channel
 * dialog closes with a result only when the form yields one.
 */
#include "shell/ui/new_conversation_dialogs.h"

#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/profile_photo_decode.h"
#include "kit/ui/text_label.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// A switch with its title and the second line below it, the switch at the end.
QCheckBox *addSwitchRow(QVBoxLayout *column, QWidget *parent, const QString &title, QLabel **note,
                        const QString &noteText, const QString &name)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(title, TextRole::rowTitleSeen, Token::ink, row));
    QLabel *second = textLabel(noteText, TextRole::preview, Token::inkMuted, row, name + QStringLiteral("Note"));
    second->setWordWrap(true);
    texts->addWidget(second);
    // The private switch keeps its note so that sync() can swap the text; the outside switch
    // passes null because its note stays the same.
    if (note)
        *note = second;
    line->addLayout(texts, 1);
    auto *box = new QCheckBox(row);
    box->setObjectName(name);
    box->setAccessibleName(title);
    setSwitchLook(box);
    line->addWidget(box, 0, Qt::AlignVCenter);
    column->addWidget(row);
    return box;
}

} // namespace

NewChannelDialog::NewChannelDialog(ShellNavigation::NewChannelAsk ask, QWidget *parent)
    : QWidget(parent), m_ask(std::move(ask))
{
    setObjectName(QStringLiteral("newChannelForm"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    column->addWidget(textLabel(kNameLabel, TextRole::label, Token::inkMuted, this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("newChannelName"));
    m_name->setPlaceholderText(kNameHint);
    m_name->setAccessibleName(kNameLabel);
    column->addWidget(m_name);
    column->addSpacing(8);
    // Typing only stores the text. Whether it will do as a name is decided in create(), through
    // m_form.result().
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &text) { m_form.name = text; });
    connect(m_name, &QLineEdit::returnPressed, this, &NewChannelDialog::create);

    m_private = addSwitchRow(column, this, kPrivate, &m_privateNote, kPrivateOff, QStringLiteral("newChannelPrivate"));
    // After a switch the whole form is read back, so anything else setPrivate() or setOutside()
    // changes in it shows at once.
    connect(m_private, &QCheckBox::toggled, this, [this](bool on) {
        m_form.setPrivate(on);
        sync();
    });
    // When outside people are not offered, m_outside stays null, and sync() has to test it before
    // use.
    if (m_ask.offerOutside) {
        m_outside = addSwitchRow(column, this, kOutside, nullptr, kOutsideNote, QStringLiteral("new-channel-outside"));
        connect(m_outside, &QCheckBox::toggled, this, [this](bool on) {
            m_form.setOutside(on);
            sync();
        });
    }

    // The block and its boxes are built for a public channel too. sync() only shows or hides them,
    // so no rows are made when the private switch moves.
    m_members = new QWidget(this);
    m_members->setObjectName(QStringLiteral("newChannelMembers"));
    auto *members = new QVBoxLayout(m_members);
    members->setContentsMargins(0, 8, 0, 0);
    members->setSpacing(2);
    QLabel *heading = textLabel(kInviteMembers, TextRole::rowTitle, Token::ink, m_members,
                                QStringLiteral("newChannelInviteHeading"), LabelKind::heading);
    members->addWidget(heading);
    members->addWidget(textLabel(kOwnerNote, TextRole::preview, Token::inkMuted, m_members));
    members->addSpacing(4);
    for (const User &u : m_ask.candidates) {
        auto *row = new QWidget(m_members);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(10);
        auto *box = new QCheckBox(row);
        // sync() reads the user id back from this name, taking all that follows the first colon:
        // "newChannelMember:u7" gives "u7", and an id that holds a colon itself still comes back
        // whole. Changing the prefix is harmless only while it has exactly one colon, at its end.
        box->setObjectName(QStringLiteral("newChannelMember:") + u.id());
        box->setAccessibleName(u.shownName());
        line->addWidget(box, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(textLabel(u.shownName(), TextRole::rowTitleSeen, Token::ink, row));
        texts->addWidget(textLabel(QStringLiteral("@") + u.username(), TextRole::meta, Token::inkMuted, row));
        line->addLayout(texts, 1);
        members->addWidget(row);
        const QString id = u.id();
        // The id is captured as a copy, since the handler runs long after the loop. No sync() is
        // needed, as a member's box changes nothing else on show.
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) { m_form.setChosen(id, on); });
        m_boxes.append(box);
    }
    column->addWidget(m_members);
    column->addStretch(1);
    // The first call brings the switches, the private note and the members block in line with the
    // fresh form.
    sync();
}

void NewChannelDialog::sync()
{
    // Without the blockers a changed value would emit toggled, whose handler writes the form and
    // calls sync() again from inside itself.
    const QSignalBlocker a(m_private);
    m_private->setChecked(m_form.isPrivate());
    m_privateNote->setText(m_form.isPrivate() ? kPrivateOn : kPrivateOff);
    if (m_outside) {
        const QSignalBlocker b(m_outside);
        m_outside->setChecked(m_form.outside());
    }
    m_members->setVisible(m_form.isPrivate());
    for (QCheckBox *box : m_boxes) {
        const QSignalBlocker c(box);
        box->setChecked(m_form.isChosen(box->objectName().section(QLatin1Char(':'), 1)));
    }
}

void NewChannelDialog::create()
{
    // Return in the name field and the Create button both end here. With no result the dialog
    // simply stays open as it is.
    const std::optional<NewChannelForm::Result> result = m_form.result();
    if (!result)
        return;
    // A form that stands in no route has nobody to answer, so its result is dropped.
    if (Route *route = Route::of(this))
        route->close(*result);
}

DialogPanel *NewChannelDialog::makePanel(const ShellNavigation::NewChannelAsk &ask)
{
    auto *panel = new DialogPanel(kTitle);
    panel->setObjectName(QStringLiteral("newChannelDialog"));
    auto *form = new NewChannelDialog(ask);
    panel->setBody(form);
    // Cancel carries an empty value, which reaches the awaiting side as no answer.
    panel->addAction(kCancel, std::any{}, ActionLook::text, QStringLiteral("newChannelCancel"));
    QPushButton *create = panel->addAction(kCreate, std::any{}, ActionLook::filled, QStringLiteral("newChannelCreate"));
    // The button closes only with a name: its own click handler replaces the panel's.
    QObject::disconnect(create, &QPushButton::clicked, panel, nullptr);
    QObject::connect(create, &QPushButton::clicked, form, &NewChannelDialog::create);
    return panel;
}

PersonPickRow::PersonPickRow(const User &user, ProfilePhotoSource *photos, QWidget *parent)
    : QAbstractButton(parent), m_user(user)
{
    setObjectName(QStringLiteral("directMessagePerson:") + user.username());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(user.shownName());
    // Hover events make Qt repaint the row when the pointer enters or leaves, which the
    // underMouse() test in paintEvent() relies on.
    setAttribute(Qt::WA_Hover);
    setFixedHeight(48);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(8, 6, 8, 6);
    line->setSpacing(12);
    PersonTile *tile = userAvatar(user.username(), 32, photos, user.shownName(), this);
    // The row is the button, so its children must let the mouse through; otherwise a press on the
    // avatar or a label would land on the child first.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(tile, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel *name = textLabel(user.shownName(), TextRole::rowTitle, Token::ink, this);
    QLabel *handle = textLabel(QStringLiteral("@") + user.username(), TextRole::meta, Token::inkMuted, this);
    QFont small = handle->font();
    small.setPixelSize(12);
    handle->setFont(small);
    texts->addWidget(name);
    texts->addWidget(handle);
    line->addLayout(texts, 1);
    for (QLabel *l : {name, handle})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize PersonPickRow::sizeHint() const { return QSize(280, 48); }

void PersonPickRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    // A 2 px pen paints 1 px to each side of its path, so this inset keeps the focus ring inside
    // the widget: a row of 280 by 48 gets a box of 278 by 46.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.fillSubtle);
        p.drawRoundedRect(box, 8, 8);
    }
    if (showsFocusRing(this)) {
        p.setPen(QPen(t.emphasis, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 8, 8);
    }
}

void PersonPickRow::keyPressEvent(QKeyEvent *event)
{
    // Return chooses the person like a click. The event is not passed on, so nothing around the
    // row acts on the same key.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        // The arrows walk the tab order, Down forwards and Up backwards. They are not bound to the
        // list, so the first and last rows do not stop them.
        focusNextPrevChild(event->key() == Qt::Key_Down);
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

DialogPanel *DirectMessageDialog::makePanel(const QList<User> &candidates, ProfilePhotoSource *photos)
{
    auto *panel = new DialogPanel(kTitle);
    panel->setObjectName(QStringLiteral("directMessageDialog"));
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("directMessagePeople"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (candidates.isEmpty()) {
        column->addWidget(
            textLabel(kNobody, TextRole::body, Token::inkMuted, body, QStringLiteral("directMessageNobody")));
    } else {
        for (const User &u : candidates) {
            auto *row = new PersonPickRow(u, photos, body);
            // The route closes with a User, the same type askDirectMessage() names in
            // routeResult(). The row is the handler's context, so the captured pointer is valid
            // whenever it runs.
            QObject::connect(row, &QAbstractButton::clicked, row, [row] {
                if (Route *route = Route::of(row))
                    route->close(row->user());
            });
            column->addWidget(row);
        }
    }
    column->addStretch(1);
    panel->setBody(body);
    panel->addAction(kCancel, std::any{}, ActionLook::text, QStringLiteral("directMessageCancel"));
    return panel;
}

// A QCoro task starts running as soon as it is called, so the dialog is already open when the
// caller gets the task back.
QCoro::Task<std::optional<NewChannelForm::Result>> askNewChannel(QWidget *host, ShellNavigation::NewChannelAsk ask)
{
    DialogPanel *panel = NewChannelDialog::makePanel(ask);
    DialogOptions options;
    options.width = 420 + 48;
    options.name = QStringLiteral("newChannelRoute");
    Route *route = openDialog(host, panel, options);
    if (auto *form = panel->findChild<NewChannelDialog *>())
        form->nameField()->setFocus(Qt::OtherFocusReason);
    QCoro::Task<std::optional<NewChannelForm::Result>> asking = routeResult<NewChannelForm::Result>(route);
    // Only the answer is touched after the wait, because the panel and its route may be gone by
    // then. An empty answer means the dialog closed without creating anything.
    auto answer = co_await std::move(asking);
    co_return answer;
}

QCoro::Task<std::optional<User>> askDirectMessage(QWidget *host, QList<User> candidates, ProfilePhotoSource *photos)
{
    DialogPanel *panel = DirectMessageDialog::makePanel(candidates, photos);
    DialogOptions options;
    options.width = 320 + 48;
    options.name = QStringLiteral("directMessageRoute");
    Route *route = openDialog(host, panel, options);
    // The rows are siblings in list order, so this finds the first candidate. With nobody to pick
    // it finds nothing and the focus is left alone.
    if (auto *first = panel->findChild<PersonPickRow *>())
        first->setFocus(Qt::OtherFocusReason);
    QCoro::Task<std::optional<User>> asking = routeResult<User>(route);
    auto answer = co_await std::move(asking);
    co_return answer;
}

} // namespace ruvo
