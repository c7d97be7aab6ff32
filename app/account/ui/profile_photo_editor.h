#pragma once
// The "Profile photo" row of the account page: the user's avatar, adding or changing the photo in
// two steps (choose a file, tested on this device and shown as it will be sent; then save) and
// removing it after a confirmation. Metadata is removed before the preview is made, so the preview
// is what others will see. Every action belongs to the account the editor first acted for: after
// another account or server signed in, late results are dropped without a word.

#include "account/profile_photo_file.h"
#include "base/guard.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace ruvo {

class PersonTile;
class RuvoApi;
class RuvoBusyRing;

// The system's open dialog for photos, without a nested event loop.
class SystemProfilePhotoFileDialog : public ProfilePhotoFileDialog {
public:
    explicit SystemProfilePhotoFileDialog(QWidget *parent) : m_parent(parent) {}
    QCoro::Task<AttachableFiles> chooseFiles(QString title, QStringList extensions) override;

private:
    QPointer<QWidget> m_parent;
};

class ProfilePhotoEditor : public QWidget {
    Q_OBJECT
public:
    static inline const QString kOneFile = QStringLiteral("Choose one profile photo.");
    static inline const QString kCannotOpen =
        QStringLiteral("This photo could not be opened. Choose a JPEG or PNG image.");
    static inline const QString kSaveFailed = QStringLiteral("Could not save your photo. Please try again.");
    static inline const QString kRemoveFailed = QStringLiteral("Could not remove your photo. Please try again.");

    // dialog: the open dialog to use; the system's when null.
    ProfilePhotoEditor(RuvoApi *api, std::function<void()> onChanged,
                       std::shared_ptr<ProfilePhotoFileDialog> dialog = nullptr, QWidget *parent = nullptr);
    ~ProfilePhotoEditor() override;

    void choose();
    void save();
    void remove();
    void cancel();

    bool isBusy() const { return m_status.has_value(); }
    const std::optional<QString> &status() const { return m_status; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QByteArray> &pendingBytes() const { return m_pending; }
    const QImage &preview() const { return m_preview; }
    // Buttons by their labels as shown now (tests, the account page's focus).
    QPushButton *chooseButton() const { return m_choose; }
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    bool buttonsBeside() const { return m_beside; }

protected:
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *) override;

private:
    QCoro::Task<> runChoose();
    QCoro::Task<> runSave();
    QCoro::Task<> runRemove();
    void remember();
    bool sameAccount() const;
    void present();
    void placeButtons();
    void snack(const QString &text);

    QPointer<RuvoApi> m_api;
    std::function<void()> m_onChanged;
    std::shared_ptr<ProfilePhotoFileDialog> m_dialog;
    std::optional<QByteArray> m_pending;
    QImage m_preview;
    std::optional<QString> m_status;
    std::optional<QString> m_error;
    std::optional<std::optional<QString>> m_account; // recorded at the first action
    QString m_origin;
    Generation m_chooses;
    bool m_beside = true;
    QString m_avatarUser;

    QGridLayout *m_grid = nullptr;
    QStackedWidget *m_left = nullptr;
    PersonTile *m_avatar = nullptr;
    QWidget *m_previewView = nullptr;
    QWidget *m_text = nullptr;
    QWidget *m_buttons = nullptr;
    QPushButton *m_choose = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    QWidget *m_statusRow = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_errorLabel = nullptr;
};

} // namespace ruvo
