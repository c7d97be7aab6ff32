#pragma once
// The shared parts of the work panes: the pane header, the button and field look, the fact line,
// the bordered row group, the chip, the reveal that grows and fades a child in, the status badge,
// the task row, the "View message" button, and the check box colours and helper text of the
// editors. Only the source button keeps state. The chip's file variant is in work_file_chip.h.

#include "kit/theme/tokens.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/theme_host.h"
#include "server/api_models.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace ruvo {

class RuvoApi;
class WorkspaceWorkData;

// The header line of a side pane: the title, then "  " and the meta in a quieter style, on one
// line ending in an ellipsis; a close button at the end.
class WorkPaneHeader : public QWidget {
    Q_OBJECT
public:
    WorkPaneHeader(QString title, std::optional<QString> meta, std::function<void()> close, QString closeTooltip,
                   QWidget *parent = nullptr);
    void setTitle(QString title, std::optional<QString> meta);
    QString title() const { return m_title; }
    const std::optional<QString> &meta() const { return m_meta; }
    QToolButton *closeButton() const { return m_close; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *) override;

private:
    void place();
    QString m_title;
    std::optional<QString> m_meta;
    QToolButton *m_close;
};

// A label in a fixed column (72, 88 on phones) and its value.
class WorkFact : public QWidget {
    Q_OBJECT
public:
    WorkFact(const QString &label, const QString &value, QWidget *parent = nullptr);
    QLabel *labelText() const { return m_label; }
    QLabel *valueText() const { return m_value; }

private:
    QLabel *m_label;
    QLabel *m_value;
};

// A compact chip: glyph (or a busy ring), the label shortened in the middle, and the detail
// when at least 160 is offered to the content. With a tap height, the chip looks small but the
// whole area at least that tall takes taps.
class WorkChip : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kDetailWidth = 160;

    struct Args {
        QString label;
        QString detail;
        RuvoGlyph glyph = RuvoGlyph::file;
        std::function<void()> onTap{};
        std::optional<int> tapHeight{};
        bool busy = false;
        QString semanticsLabel;
        std::optional<QString> tooltip{};
    };
    explicit WorkChip(Args args, QWidget *parent = nullptr);

    void setBusy(bool busy);
    void setTap(std::function<void()> onTap);
    bool busy() const { return m_args.busy; }
    bool tappable() const { return bool(m_args.onTap); }
    // What the chip shows at its present width.
    QString shownLabel() const;
    bool showsDetail() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    bool hitButton(const QPoint &) const override { return tappable(); }

private:
    QRectF chipRect() const;
    int chipHeight() const;
    Args m_args;
    QTimer m_spin;
    qreal m_angle = 0;
};

// Grows its child from an anchor while fading it in (200 ms, none under reduced motion); the
// first showing starts where it should be. While not visible the child takes no input or focus.
class WorkspaceReveal : public QWidget {
    Q_OBJECT
public:
    WorkspaceReveal(bool visible, QWidget *child, Qt::Orientation axis, Qt::Alignment alignment,
                    QWidget *parent = nullptr);
    void setRevealed(bool visible);
    bool revealed() const { return m_visible; }
    qreal progress() const { return m_t; }
    QWidget *child() const { return m_child; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *, QEvent *) override;

private:
    void apply();
    void blockInput(bool block);
    bool m_visible;
    QWidget *m_child;
    Qt::Orientation m_axis;
    Qt::Alignment m_alignment;
    qreal m_t;
    QVariantAnimation *m_anim;
    QGraphicsOpacityEffect *m_opacity;
    QHash<QWidget *, Qt::FocusPolicy> m_policies;
};

// A status word in its colour (approved and done: success; changes requested: danger; others:
// secondary), with an optional glyph; a change cross-fades.
class WorkStatusBadge : public QWidget {
    Q_OBJECT
public:
    // `key` names what the badge stands for in its view ("decision-" and an id). Views are made
    // anew when their data changes: a badge made while one of the same key is on screen with
    // another face takes over from it as a change of status.
    WorkStatusBadge(QString status, QString label, std::optional<RuvoGlyph> glyph = std::nullopt,
                    QWidget *parent = nullptr, QString key = {});
    ~WorkStatusBadge() override;
    // A change cross-fades from the old face to the new one and is announced.
    void setStatus(QString status, QString label, std::optional<RuvoGlyph> glyph = std::nullopt);
    const QString &status() const { return m_status; }
    const QString &label() const { return m_label; }
    // The label fading out while a change cross-fades; empty otherwise.
    QString fadingLabel() const { return m_mix < 1 ? m_old.label : QString(); }
    static Token colourFor(const QString &status);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent *e) override;
    void paintEvent(QPaintEvent *) override;

private:
    struct Face {
        QString status, label;
        std::optional<RuvoGlyph> glyph;
        friend bool operator==(const Face &, const Face &) = default;
    };
    Face face() const { return {m_status, m_label, m_glyph}; }
    // `carried`: how far the fade of the badge this one replaces had come (it was announced).
    void crossFadeFrom(Face old, std::optional<qreal> carried = std::nullopt);
    void paintFace(QPainter &p, const Face &face, qreal opacity);
    QString m_key;
    std::optional<Face> m_takenOver; // the face of the badge this one replaces, until shown
    std::optional<qreal> m_carried;  // how far its fade had come, when it was still fading
    Face m_old;
    QString m_status, m_label;
    std::optional<RuvoGlyph> m_glyph;
    qreal m_mix = 1;
    QVariantAnimation *m_fade;
};

// A task as a row: the task glyph, its title, its owner and due date, and its status badge.
class WorkTaskTile : public QAbstractButton {
    Q_OBJECT
public:
    WorkTaskTile(const WorkspaceWorkData &data, const json::Object &task, std::function<void()> onTap,
                 QWidget *parent = nullptr);
    const QString &titleText() const { return m_title; }
    const QString &metaText() const { return m_meta; }
    WorkStatusBadge *badge() const { return m_badge; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QString m_title, m_meta, m_status;
    WorkStatusBadge *m_badge;
};

// "View message": fetches the message and hands it on while the same person is signed in.
class WorkSourceButton : public QPushButton {
    Q_OBJECT
public:
    WorkSourceButton(RuvoApi *api, QString messageId, std::function<void(const Message &)> onOpen,
                     QWidget *parent = nullptr);
    bool opening() const { return m_opening; }
    QCoro::Task<> open();

private:
    void sync();
    QPointer<RuvoApi> m_api;
    QString m_messageId;
    std::function<void(const Message &)> m_onOpen;
    bool m_opening = false;
};

// Explanatory sentences and hints: the preview role in the secondary text colour, wrapping.
QLabel *workHelperText(const QString &text, QWidget *parent);

} // namespace ruvo
