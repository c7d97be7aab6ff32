#pragma once
// The desk frame's small parts: the main column's placeholder when no conversation is open, and
// the strip shown for the Saved and People panes while the tray is folded.

#include "kit/theme/icons.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace ruvo {

class ConversationPlaceholder : public QWidget {
    Q_OBJECT
public:
    static inline const QString kChooseTitle = QStringLiteral("Choose a conversation");
    static inline const QString kChooseText = QStringLiteral("Pick one in the sidebar, or press Ctrl K to search.");
    static inline const QString kEmptyTitle = QStringLiteral("No conversations yet");
    static inline const QString kEmptyText = QStringLiteral("Start a direct message or create a channel.");

    explicit ConversationPlaceholder(QWidget *parent = nullptr);
    // blank: nothing shown (loading, or the landing not restored yet).
    void set(bool blank, bool hasConversations, std::function<void()> onNewMessage,
             std::function<void()> onCreateChannel);

    QString title() const;
    QString text() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QWidget *m_content = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
    QWidget *m_buttons = nullptr;
    QPushButton *m_newMessage = nullptr;
    QPushButton *m_createChannel = nullptr;
    std::function<void()> m_onNewMessage, m_onCreateChannel;
};

// The folded tray of the Saved and People panes: a glyph near the top. With an unfold action it
// is a button "Show <label>"; without one it only carries the label as its tooltip.
class PaneStrip : public QAbstractButton {
    Q_OBJECT
public:
    PaneStrip(RuvoGlyph glyph, const QString &label, std::function<void()> onShow, QWidget *parent = nullptr);
    bool canShow() const { return bool(m_onShow); }

    QSize sizeHint() const override { return QSize(48, 200); }

protected:
    void paintEvent(QPaintEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    void nextCheckState() override {}

private:
    RuvoGlyph m_glyph;
    std::function<void()> m_onShow;
};

} // namespace ruvo
