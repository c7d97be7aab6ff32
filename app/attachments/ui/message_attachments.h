#pragma once
// The cards under a message that carries files: an image preview, the file chip that opens or
// saves, save buttons, a voice player for recordings, and the card's last error. Opening writes
// into the private temporary folder and hands the file to the default program; a file no program
// takes is saved instead.

#include "attachments/attachment_open.h"
#include "attachments/attachment_save.h"
#include "attachments/ui/attachment_actions.h"
#include "base/async.h"
#include "base/guard.h"
#include "platform/audio_player.h"
#include "platform/services.h"
#include "server/api_models.h"
#include "server/attachment.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <list>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace ruvo {

class RuvoApi;
class RuvoBusyRing;
class VoiceNotePlayer;

// Decoded previews by card key and decode width, least recently used dropped first once they
// pass a byte budget: a row shown again (a pooled row rebound, a scroll back) neither downloads
// nor decodes its image again.
class PreviewCache {
public:
    static constexpr qint64 kMaxBytes = 48 * 1'048'576;

    std::optional<QImage> find(const QString &key, int width);
    void insert(const QString &key, int width, const QImage &image);
    int size() const { return int(m_entries.size()); }
    qint64 bytes() const { return m_bytes; }

private:
    struct Entry {
        QString key;
        int width = 0;
        QImage image;
    };
    std::list<Entry> m_entries; // the most recently used first
    qint64 m_bytes = 0;
};

// What the cards use of the platform; provide one with provideScope (tests), else the system's.
// Files open through the launcher of the services the cards are handed.
class AttachmentEnvironment : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    SaveFileDialog *saveDialog = nullptr;   // the system's save dialog when null
    platform::AudioPlayerFactory players{}; // the system's player when empty
    QString openBase{};                     // the private temporary folder when empty
    PreviewCache previews;
};

// The system's save dialog over the window of parent, without a nested event loop.
class SystemSaveFileDialog : public SaveFileDialog {
public:
    explicit SystemSaveFileDialog(QWidget *parent) : m_parent(parent) {}
    QCoro::Task<std::optional<QString>> choosePlace(QString title, QString suggestedName) override;

private:
    QPointer<QWidget> m_parent;
};

// The bytes of an attachment from the session (inline: the form meant for showing in place).
// Throwing abort ends the transfer.
QCoro::Task<QByteArray> downloadAttachment(QPointer<RuvoApi> api, Attachment attachment, bool inlineForm,
                                           AbortSignal abort = AbortSignal());

// An image decoded on a worker thread at most width pixels wide (0: at its own size), under an
// allocation limit; a null image when the bytes are not one.
QCoro::Task<QImage> decodeAttachmentPreview(QByteArray bytes, int width);
inline constexpr int kPreviewDecodeWidth = 840;

namespace card_texts {
inline const QString kCouldNotOpen = QStringLiteral("Could not open this file. Please try again.");
inline const QString kCouldNotSave = QStringLiteral("Could not save this file. Please try again.");
inline const QString kPreviewUnavailable = QStringLiteral("Preview unavailable");
inline const QString kViewerUnavailable = QStringLiteral("Image preview unavailable. Use Save file.");
inline const QString kFileSaved = QStringLiteral("File saved.");
} // namespace card_texts

class AttachmentCard : public QWidget, public FileActionTarget {
    Q_OBJECT
public:
    enum class PreviewState { none, loading, failed, ready, undecodable };

    // Shares through the services' sheet.
    AttachmentCard(RuvoApi *api, const Services &services, Attachment attachment, QWidget *parent = nullptr);
    ~AttachmentCard() override;

    const Attachment &attachment() const { return m_attachment; }
    bool isBusy() const override { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    PreviewState previewState() const { return m_previewState; }
    // Whether the chip opens the file (otherwise it saves it).
    bool chipOpens() const;
    // The share button; none when the system cannot share files.
    QAbstractButton *shareButton() const { return m_shareButton; }

    QCoro::Task<> open();
    QCoro::Task<> save();
    void retryPreview();
    // The full-screen view: the image is fetched and decoded at its own size for it, and held
    // only while the view is open.
    void openImage();
    // The width the preview is decoded at: the preview box in device pixels, at most 840.
    int previewDecodeWidth() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QCoro::Task<> loadPreview();
    QCoro::Task<> showFullImage();
    QString cacheKey() const;
    void setBusy(bool busy) override;
    void setError(std::optional<QString> error) override;
    void setPreview(PreviewState state);
    AttachmentEnvironment *environment() const;

    QPointer<RuvoApi> m_api;
    Services m_services;
    Attachment m_attachment;
    bool m_busy = false;
    std::optional<QString> m_error;
    PreviewState m_previewState = PreviewState::none;
    QImage m_previewImage;
    Generation m_previews;
    // Ends the running preview download when a retry replaces it; the card's end ends it too.
    AbortSignal m_previewAbort;
    bool m_viewerLoading = false;

    QVBoxLayout *m_layout;
    QWidget *m_preview = nullptr;
    QWidget *m_voiceBox = nullptr;
    VoiceNotePlayer *m_player = nullptr;
    QAbstractButton *m_chip = nullptr;
    QAbstractButton *m_saveButton = nullptr;
    QAbstractButton *m_shareButton = nullptr;
    RuvoBusyRing *m_saveBusy = nullptr;
    QLabel *m_errorLabel;
};

// The column of cards for one message.
class MessageAttachments : public QWidget {
    Q_OBJECT
public:
    MessageAttachments(RuvoApi *api, const Services &services, QList<Attachment> attachments,
                       QWidget *parent = nullptr);

    // Keeps the cards whose key (origin, signed-in user, attachment id) is unchanged.
    void setAttachments(QList<Attachment> attachments);
    QList<AttachmentCard *> cards() const { return m_cards; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *e) override;

private:
    QString keyOf(const Attachment &attachment) const;
    void place();
    QPointer<RuvoApi> m_api;
    Services m_services;
    QList<AttachmentCard *> m_cards;
    QList<QString> m_keys;
};

// The message row's hook: cards for a message's files over the session's api.
std::function<QWidget *(const Message &, QWidget *)> attachmentCardsFor(RuvoApi *api, const Services &services);

} // namespace ruvo
