#pragma once
// Message text laid out: the blocks of a parsed body (kit/text/markdown.h) measured once per text
// and width, then painted cheaply and hit-tested for links after that.

#include "kit/text/markdown.h"
#include "kit/theme/tokens.h"
#include "kit/theme/type.h"

#include <QColor>
#include <QFont>
#include <QFuture>
#include <QList>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

class QPainter;

namespace ruvo {

// Fonts and colours the text is drawn with: the body role in the primary text colour, and the
// tokens the spans name.
struct MessageTextStyle {
    QFont body;
    double lineHeight = 20;
    QFont code; // code blocks
    double codeLineHeight = 20;
    QFont inlineCode; // code spans inside a line
    QColor text;      // the ambient text colour
    QColor ink, inkMuted, inkFaint, accent, fillSubtle, highlight, canvas, line;

    // The body role in ink, the code role for code blocks, and the tokens the spans name.
    static MessageTextStyle fromTheme(const RuvoTokens &tokens, const RuvoType &type);
    // The desktop type set and the clear-desk light colours.
    static MessageTextStyle standard();
    // Identity for layout caches: equal styles give equal keys.
    size_t key() const;
    friend bool operator==(const MessageTextStyle &, const MessageTextStyle &) = default;
};

class MessageTextLayout {
public:
    MessageTextLayout() = default;
    MessageTextLayout(const MessageTextLayout &other);
    MessageTextLayout(MessageTextLayout &&other) noexcept : d(std::exchange(other.d, nullptr)) {}
    MessageTextLayout &operator=(const MessageTextLayout &other);
    MessageTextLayout &operator=(MessageTextLayout &&other) noexcept;
    ~MessageTextLayout();
    MessageTextLayout(const QList<MessageBlock> &blocks, const MessageTextStyle &style, double width);
    // Lays out whole blocks until about sliceChars characters are done; advance() lays out the
    // rest a slice at a time, so a very long text never holds the window for all of itself.
    static MessageTextLayout begin(const QList<MessageBlock> &blocks, const MessageTextStyle &style, double width,
                                   qsizetype sliceChars);
    // The same straight from a body's text, read a block at a time as the slices need it.
    static MessageTextLayout beginBody(const QString &body, const std::optional<QString> &ownUsername,
                                       const MessageTextStyle &style, double width, qsizetype sliceChars);
    bool isComplete() const;
    // Lays out the next slice; answers whether the layout is complete. Copies share the progress.
    bool advance(qsizetype sliceChars);
    // The height of what is not laid out yet, estimated from what is (0 when complete).
    double pendingHeight() const;
    // A body parsed and laid out in one step.
    static MessageTextLayout forBody(const QString &body, const std::optional<QString> &ownUsername,
                                     const MessageTextStyle &style, double width);

    bool isNull() const { return !d; }
    double width() const; // the width it was laid out for
    double height() const;
    double naturalWidth() const; // the widest line (code blocks take the whole width)
    int lineCount() const;       // laid-out lines of text, all blocks

    void paint(QPainter &painter, QPointF origin) const;
    // Paints what meets clip (in layout coordinates) and little else.
    void paint(QPainter &painter, QPointF origin, const QRectF &clip) const;

    int linkCount() const;
    QUrl linkUrl(int link) const;
    QString linkText(int link) const;
    // The rectangles a link occupies (one per line it runs on), in layout coordinates.
    QList<QRectF> linkRects(int link) const;
    // The link under a point in layout coordinates, or -1.
    int linkAt(QPointF point) const;
    // The chips of the viewer's own mention, in layout coordinates.
    QList<QRectF> chipRects() const;

    // Selection. Positions count UTF-16 units of the text as laid out, blocks one after another
    // with a line break between them; 0 is the start and textLength() the end.
    int textLength() const;
    // The position nearest a point in layout coordinates (a grapheme boundary).
    int positionAt(QPointF point) const;
    // The word around a position, as [start, end).
    std::pair<int, int> wordAt(int position) const;
    // The boxes that show a selection between two positions, one per line it covers.
    QList<QRectF> selectionRects(int from, int to) const;
    // The plain text between two positions, as it goes on the clipboard.
    QString textBetween(int from, int to) const;

    struct Data;

private:
    Data *d = nullptr; // shared by copies
};

// Word measurements are cached across layouts; tests and benchmarks can start cold.
void clearMessageTextCaches();

// Finds the style's fonts and their fallbacks (the font database, emoji, symbols) on a pool
// thread, so the first message laid out on the UI thread does not wait for them. Runs once per
// process (later calls answer the first one's future); the answer is ready when they are found
// and must be waited for before the application object goes.
QFuture<void> warmMessageFonts(const MessageTextStyle &style);

// The toolkit keeps font engines per thread: what warmMessageFonts finds serves every thread, but
// each thread sets up its own engines, fallbacks included, the first time it measures with a font.
// Sets up the calling thread's engines for the style's font `index` with what most messages hold
// (letters, punctuation, symbols, emoji); answers false when there is no such font. The
// application runs one font a turn once the fonts are found, so its first conversation does not.
bool warmMessageFontEngine(const MessageTextStyle &style, int index);

} // namespace ruvo
