#pragma once
// The conversation screen's own parts, each made from what it shows: the painted boxes it lays
// out by hand, the history area with its floating button, the row over a history that could not
// load, the page of a deleted channel and the card of a message found by search.

#include "kit/theme/icons.h"
#include "kit/theme/tokens.h"
#include "platform/services.h"
#include "server/api_models.h"

#include <QWidget>
#include <functional>

class QPushButton;

namespace ruvo {

class RuvoApi;

// A box filled with a token's colour, with an optional 1 px line and rounded corners.
class SurfaceBox : public QWidget {
public:
    SurfaceBox(Token fill, QWidget *parent, bool border = false, int radius = 0);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Token m_fill;
    bool m_border;
    int m_radius;
};

// Marks a box as a region of the screen for assistive technology, named by its accessible name:
// the conversation (the main content, read as a grouping: the toolkit has no main landmark) or a
// pane beside it (complementary content). Marked before anything asks for its interface.
enum class ScreenRegion { main, complementary };
void markRegion(QWidget *box, ScreenRegion region);

// Tells its owner when it was resized (the screen places its column and pane by hand).
class PlacingBox : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent *e) override;
};

// The history area: the list or the progress ring, with the new-messages button floating 12 px
// above its bottom edge.
class HistoryArea : public QWidget {
public:
    explicit HistoryArea(QWidget *parent) : QWidget(parent) {}
    QWidget *list = nullptr;
    QWidget *progress = nullptr;
    QWidget *floating = nullptr;
    std::function<void(int height)> onHeight;

    void placeChildren();

protected:
    void resizeEvent(QResizeEvent *e) override;
};

// A text button with its glyph in the accent colour.
QPushButton *textButton(const QString &text, RuvoGlyph glyph, QWidget *parent);

// The row over a history that could not load: the sentence and "Retry". Made hidden.
QWidget *loadErrorRow(double gutter, std::function<void()> retry, QWidget *parent);

// What replaces the screen of a deleted channel; back: its back control (none: no control).
QWidget *deletedChannelPage(double gutter, std::function<void()> back, QWidget *parent);

// The card of a message found by search: who wrote it and when, its text and files, and
// "Open thread" on a message that is not a reply.
struct SearchResultCard {
    Message message;
    QString who;
    QDateTime now;
    RuvoApi *api = nullptr;
    Services services{};
    double gutter = 24;
    std::function<void()> dismiss{};
    std::function<void()> openThread{};
};
QWidget *searchResultCard(const SearchResultCard &card, QWidget *parent);

} // namespace ruvo
