#pragma once
// The "Notifications" panel's content: the summary of the device's notification status, its
// status lines, the buttons offered for that state and the Windows guidance. It keeps no state
// of its own: the owner passes the status and its two busy flags on every change.

#include "base/json.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ruvo {

class NotificationDiagnostics : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onSetup;
        std::function<void()> onOpenSettings;
        std::function<void()> onCheckAgain;
    };

    explicit NotificationDiagnostics(Actions actions, QWidget *parent = nullptr);

    void set(const std::optional<json::Object> &status, bool refreshing, bool acting);

    QLabel *headline() const { return m_headline; }
    QLabel *detail() const { return m_detail; }
    QWidget *progress() const { return m_progress; }
    QPushButton *setupButton() const { return m_setup; }
    QPushButton *settingsButton() const { return m_settings; }
    QPushButton *checkAgainButton() const { return m_check; }
    QLabel *guidance() const { return m_guidance; }
    // The status lines' texts as shown ("Label: Word").
    QStringList lineTexts() const;

private:
    Actions m_actions;
    QWidget *m_progress = nullptr;
    QLabel *m_headline = nullptr;
    QLabel *m_detail = nullptr;
    QWidget *m_lines = nullptr;
    QVBoxLayout *m_linesColumn = nullptr;
    QPushButton *m_setup = nullptr;
    QPushButton *m_settings = nullptr;
    QPushButton *m_check = nullptr;
    QLabel *m_guidance = nullptr;
    QStringList m_lineTexts;
};

} // namespace ruvo
