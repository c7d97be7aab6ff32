#pragma once
// The blocks every full page is laid out with: the page (RuvoPage) with its header band
// (RuvoPageHeader) or top bar, the header's icon button (RuvoHeaderButton), the centred content
// column (PageColumn), the page gutter and the outlined chip buttons. The settings layout of
// section, group and row is in settings_rows.h.
//
// Each block takes all its arguments at construction and keeps nothing else: a change of title,
// actions or body means a new block. Colours, fonts and the phone/desktop metrics come from the
// nearest theme (RuvoContext) and follow theme changes; the gutter follows the window's width.

#include "kit/theme/icons.h"
#include "kit/theme/ui/ruvo_theme.h"

#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QVBoxLayout;

namespace ruvo {

// The horizontal page margin: 24 when the window is at least 600 wide, else 16.
qreal pageGutter(qreal windowWidth);
// The same for the width of the window that holds context.
qreal pageGutter(const QWidget *context);

// A column or row laid out on w with no margins and the given spacing.
QVBoxLayout *bareColumn(QWidget *w, int spacing = 0);
QHBoxLayout *bareRow(QWidget *w, int spacing = 0);

// Paints an icon into box in one colour; header buttons repaint it when the theme changes.
using RuvoIconPaint = std::function<void(QPainter &, const QRectF &, const QColor &)>;
// The rounded refresh arrow that the pages' refresh buttons show.
RuvoIconPaint refreshIconPaint();
RuvoIconPaint glyphIconPaint(RuvoGlyph glyph);
// A QIcon painting `paint` sharply at every size and device ratio: `normal` for the normal,
// active and selected modes, `disabled` for the disabled mode.
QIcon paintedIcon(RuvoIconPaint paint, const QColor &normal, const QColor &disabled);

// One line of text: a title in its own style, then two spaces and a count in the meta style
// (inkMuted), cut with one ellipsis when too long, never wrapped. Marked as a heading.
class RuvoTitleLine : public QWidget {
    Q_OBJECT
public:
    // The title takes screenTitle (phone set) or paneTitle (desktop set); bar: the top bar's style.
    RuvoTitleLine(QString title, QString meta, bool bar = false, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString meta() const { return m_meta; }
    void setMeta(QString meta);
    // The whole text, as an assistive technology reads it.
    QString fullText() const;
    // What fits at the present width: the whole text, or a prefix ending in "…".
    QString displayedText() const;
    bool isElided() const { return displayedText() != fullText(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *e) override;

private:
    struct Runs {
        QString title;
        QString meta;
    };
    Runs fit(int width) const;
    RuvoTextStyle titleStyle() const;
    RuvoTextStyle metaStyle() const;

    QString m_title;
    QString m_meta;
    bool m_bar = false;
};

// The icon button at the end of a page header: tooltip and accessible name from `tooltip`,
// the icon at the type set's iconSize. Without onPressed it is shown disabled.
class RuvoHeaderButton : public QToolButton {
    Q_OBJECT
public:
    RuvoHeaderButton(QString tooltip, std::function<void()> onPressed, RuvoIconPaint icon = refreshIconPaint(),
                     QWidget *parent = nullptr);

protected:
    bool event(QEvent *e) override;

private:
    void applyTheme();

    std::function<void()> m_onPressed;
    RuvoIconPaint m_icon;
};

// The header band of a page shown inside the shell: the title line (taking the free width) and
// the actions, on the canvas colour over a 1-pixel line; 48 tall on the desktop set, 56 on the
// phone set; left padding the gutter, right padding the gutter (6 less with actions).
class RuvoPageHeader : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString title;
        QString meta = {};
        QList<QWidget *> actions = {};
    };
    explicit RuvoPageHeader(Args args, QWidget *parent = nullptr);
    ~RuvoPageHeader() override;

    RuvoTitleLine *titleLine() const { return m_titleLine; }

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void applyMetrics();

    RuvoTitleLine *m_titleLine = nullptr;
    QHBoxLayout *m_row = nullptr;
    bool m_hasActions = false;
    QPointer<QWidget> m_window;
};

// The top-centred content column: the child padded by the gutter left and right, at most
// maxWidth (+ the gutters) wide, at the top centre of the space given. A child whose vertical
// size policy expands (a scroll area) gets the full height; others their natural height.
class PageColumn : public QWidget {
    Q_OBJECT
public:
    // 680 for the account page, 720 for every other page.
    static constexpr qreal kDefaultMaxWidth = 720;

    explicit PageColumn(QWidget *child, qreal maxWidth = kDefaultMaxWidth, QWidget *parent = nullptr);
    ~PageColumn() override;

    QWidget *child() const { return m_child; }
    qreal maxWidth() const { return m_maxWidth; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *) override;

private:
    // Left edge and width of the child for a column `width` wide.
    std::pair<int, int> span(int width) const;
    void place();
    void watchWindow();

    QPointer<QWidget> m_child;
    qreal m_maxWidth;
    QPointer<QWidget> m_window;
};

// A full page. Embedded (a pane of the desktop layouts or a phone tab): a RuvoPageHeader over the
// body. Pushed: a top bar with the bar title (barTitle, else title; the meta after it) and the
// actions at its end, over the body. The body fills the rest at full width, on the canvas colour.
class RuvoPage : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString title;
        QString barTitle = {};
        QString meta = {};
        QList<QWidget *> actions = {};
        QWidget *body = nullptr;
        bool embedded = false;
    };
    explicit RuvoPage(Args args, QWidget *parent = nullptr);

    bool isEmbedded() const { return m_embedded; }
    QWidget *body() const { return m_body; }
    // The header band (embedded) or the top bar (pushed).
    QWidget *bar() const { return m_bar; }
    RuvoTitleLine *titleLine() const { return m_titleLine; }
    // The detail beside the title (a count), changed in place: the bar and its way back stay.
    void setMeta(QString meta) { m_titleLine->setMeta(std::move(meta)); }

    // A pushed page shows a back button while the navigation stack that holds it can go back;
    // the stack sets what going back does (none hides the button).
    void setOnBack(std::function<void()> onBack);
    RuvoHeaderButton *backButton() const { return m_back; }

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *e) override;
    // Escape goes back as the back button does, unless a text field has the focus.
    void keyPressEvent(QKeyEvent *e) override;

private:
    void applyMetrics();

    bool m_embedded;
    QWidget *m_body = nullptr;
    QWidget *m_bar = nullptr;
    RuvoTitleLine *m_titleLine = nullptr;
    QHBoxLayout *m_barRow = nullptr;
    RuvoHeaderButton *m_back = nullptr;
    std::function<void()> m_onBack;
};

// The small outlined chip buttons (the account page's jump chips): ink on surface with a
// 1-pixel inkFaint outline, compactControlHeight tall, label at weight 500.
ButtonStyle ruvoChipButtonStyle(const RuvoTheme &theme);
ButtonStyle ruvoChipButtonStyle(const QWidget *context);

// A push button drawn with ruvoChipButtonStyle. On the phone set its tap target is padded to
// 48 × 48 around the visible chip; on the desktop set it is the chip itself.
class RuvoChipButton : public QPushButton {
    Q_OBJECT
public:
    explicit RuvoChipButton(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The visible chip inside the tap target.
    QRect chipRect() const;

protected:
    void paintEvent(QPaintEvent *) override;
    bool hitButton(const QPoint &pos) const override;
    bool event(QEvent *e) override;
};

} // namespace ruvo
