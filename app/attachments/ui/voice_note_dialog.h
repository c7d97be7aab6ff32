#pragma once
// The dialog that records a voice message, plays it back for review and attaches it to the draft.
// While attaching it cannot be dismissed; going to the background or being covered by another
// route stops a running recording and keeps it.

#include "attachments/voice_note.h"
#include "platform/audio_player.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace ruvo {

class DialogPanel;
class Route;
class VoiceNotePlayer;

class VoiceNoteDialog : public QWidget {
    Q_OBJECT
public:
    using OnAttach = std::function<QCoro::Task<bool>(QByteArray)>;
    using AttachError = std::function<std::optional<QString>()>;

    // The controller is disposed with the dialog; its owner deletes it.
    VoiceNoteDialog(OnAttach onAttach, AttachError attachError, VoiceNoteController *controller,
                    platform::AudioPlayerFactory players = {}, QWidget *parent = nullptr);
    ~VoiceNoteDialog() override;

    VoiceNoteController *controller() const { return m_controller; }
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *secondaryButton() const { return m_secondary; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *errorLabel() const { return m_error; }
    VoiceNotePlayer *player() const { return m_player; }
    bool isAttaching() const { return m_attaching; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *e) override;
    bool event(QEvent *e) override;

private:
    void rebuild();
    void primaryPressed();
    QCoro::Task<> attach();
    void closeDialog();

    OnAttach m_onAttach;
    AttachError m_attachError;
    QPointer<VoiceNoteController> m_controller;
    platform::AudioPlayerFactory m_players;
    ChangeNotifier::Listener m_listening;
    bool m_attaching = false;
    bool m_watching = false;
    std::optional<QString> m_ownError;
    QPointer<Route> m_route;

    DialogPanel *m_panel;
    QLabel *m_explain;
    QWidget *m_statusRow;
    QLabel *m_statusIcon;
    QLabel *m_status;
    QWidget *m_bar;
    VoiceNotePlayer *m_player = nullptr;
    QLabel *m_error;
    QPushButton *m_secondary;
    QPushButton *m_primary;
};

// Opens the dialog on the window's navigator with a new controller over capture, timed by timers,
// and answers its route. The controller is disposed when the dialog closes.
Route *openVoiceNoteDialog(QWidget *context, Timers &timers, VoiceNoteDialog::OnAttach onAttach,
                           VoiceNoteDialog::AttachError attachError, VoiceNoteController::CaptureFactory capture,
                           platform::AudioPlayerFactory players = {});

} // namespace ruvo
