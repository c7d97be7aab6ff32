#pragma once
// The dialogs that start a conversation: "Create a channel" (name, private, people from outside,
// members) and "Direct message" (pick a person). Each is a route over the window; its answer is
// awaited, never run in a nested loop.

#include "server/api_models.h"
#include "shell/shell_navigation.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ruvo {

class DialogPanel;
class ProfilePhotoSource;

class NewChannelDialog : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Create a channel");
    static inline const QString kNameLabel = QStringLiteral("Channel name");
    static inline const QString kNameHint = QStringLiteral("e.g. launch");
    static inline const QString kPrivate = QStringLiteral("Private channel");
    static inline const QString kPrivateOn =
        QStringLiteral("Only invited members can read messages, files and decisions.");
    static inline const QString kPrivateOff = QStringLiteral("Everyone in this workspace can access this channel.");
    static inline const QString kOutside = QStringLiteral("People from outside");
    static inline const QString kOutsideNote = QStringLiteral("Invite people from other companies with a link.");
    static inline const QString kInviteMembers = QStringLiteral("Invite members");
    static inline const QString kOwnerNote = QStringLiteral("You are included as the channel owner.");
    static inline const QString kCancel = QStringLiteral("Cancel");
    static inline const QString kCreate = QStringLiteral("Create channel");

    // The panel to open as a dialog; its route answers a NewChannelForm::Result or nothing.
    static DialogPanel *makePanel(const ShellNavigation::NewChannelAsk &ask);

    explicit NewChannelDialog(ShellNavigation::NewChannelAsk ask, QWidget *parent = nullptr);

    const NewChannelForm &form() const { return m_form; }
    QLineEdit *nameField() const { return m_name; }
    QCheckBox *privateSwitch() const { return m_private; }
    QCheckBox *outsideSwitch() const { return m_outside; } // null when not offered
    QWidget *membersBlock() const { return m_members; }
    // Closes the route with the result when the name is not blank; otherwise nothing happens.
    void create();

private:
    void sync();

    ShellNavigation::NewChannelAsk m_ask;
    NewChannelForm m_form;
    QLineEdit *m_name = nullptr;
    QCheckBox *m_private = nullptr;
    QLabel *m_privateNote = nullptr;
    QCheckBox *m_outside = nullptr;
    QWidget *m_members = nullptr;
    QList<QCheckBox *> m_boxes;
};

// A tappable person row of the direct-message dialog: avatar, name and "@username".
class PersonPickRow : public QAbstractButton {
    Q_OBJECT
public:
    PersonPickRow(const User &user, ProfilePhotoSource *photos, QWidget *parent = nullptr);
    const User &user() const { return m_user; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    User m_user;
};

class DirectMessageDialog {
public:
    static inline const QString kTitle = QStringLiteral("Direct message");
    static inline const QString kNobody = QStringLiteral("Nobody else has signed up yet.");
    static inline const QString kCancel = QStringLiteral("Cancel");

    // The panel to open as a dialog; its route answers the chosen User or nothing.
    static DialogPanel *makePanel(const QList<User> &candidates, ProfilePhotoSource *photos);
};

// Open the dialogs over the window of host and wait for their answer.
QCoro::Task<std::optional<NewChannelForm::Result>> askNewChannel(QWidget *host, ShellNavigation::NewChannelAsk ask);
QCoro::Task<std::optional<User>> askDirectMessage(QWidget *host, QList<User> candidates, ProfilePhotoSource *photos);

} // namespace ruvo
