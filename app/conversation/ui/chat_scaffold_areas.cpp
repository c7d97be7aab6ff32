/*
 * Builds the plain parts that the conversation screen is put together from: painted surfaces, the
 * area that stacks the history's widgets, the load-error row, the page of a deleted channel and
 * the search-result card. The builders return widgets owned by the given parent and take their
 * actions as callbacks, connected with a widget of the part as context, so a connection ends with
 * its part. Surfaces look their colour up at each paint, while glyphs are rendered in the theme's
 * colour when they are built. Screen regions are marked by a property on the widget, which an
 * accessibility factory reads when Qt asks for the widget's interface.
 */
#include "conversation/ui/chat_scaffold_areas.h"

#include "attachments/ui/message_attachments.h"
#include "conversation/ui/chat_scaffold.h"
#include "conversation/ui/conversation_header.h"
#include "conversation/ui/message_entries.h"
#include "conversation/ui/flat_controls.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/text_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ruvo {

namespace {

constexpr char kRegionProp[] = "ruvoRegion";

// Qt offers objects to its installed factories; a null result lets it go on to the next one and
// then to its own. So a widget without the region property keeps its usual interface.
QAccessibleInterface *regionFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant region = object->property(kRegionProp);
    if (!region.isValid())
        return nullptr;
    // The main region is announced as a grouping, and any other value as complementary content. Qt
    // takes ownership of the returned interface.
    return new QAccessibleWidget(static_cast<QWidget *>(object), ScreenRegion(region.toInt()) == ScreenRegion::main
                                                                     ? QAccessible::Grouping
                                                                     : QAccessible::ComplementaryContent);
}

} // namespace

// The static installs the factory once, at the first call, however many boxes are marked. Qt keeps
// the interface it has made for a widget, so mark a box before it is first asked for.
void markRegion(QWidget *box, ScreenRegion region)
{
    static const bool installed = (QAccessible::installFactory(regionFactory), true);
    Q_UNUSED(installed);
    box->setProperty(kRegionProp, int(region));
}

SurfaceBox::SurfaceBox(Token fill, QWidget *parent, bool border, int radius)
    : QWidget(parent), m_fill(fill), m_border(border), m_radius(radius)
{}

void SurfaceBox::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    if (!m_border && m_radius == 0) {
        // Square and unframed: only the region asked for (a strip beside a scrolled list).
        p.fillRect(event->rect(), t.colour(m_fill));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a 1 px pen on whole pixels: in a box 100 wide the outline runs
    // from 0.5 to 99.5 and so covers the first and last pixel columns without being cut off.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(m_border ? QPen(t.surfaceLine, 1) : Qt::NoPen);
    p.setBrush(t.colour(m_fill));
    p.drawRoundedRect(r, m_radius, m_radius);
}

void PlacingBox::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (onResize)
        onResize();
}

// The children are placed before the height is reported, so a listener finds the list already at
// its new size.
void HistoryArea::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    placeChildren();
    if (onHeight)
        onHeight(height());
}

// The list and the progress widget both fill the area, one over the other. This is not a layout:
// when a child is set or its size hint changes without a resize, it must be called again.
void HistoryArea::placeChildren()
{
    if (list)
        list->setGeometry(rect());
    if (progress)
        progress->setGeometry(rect());
    if (floating) {
        const QSize s = floating->sizeHint();
        // Centred, 12 px above the bottom edge: in an area of 600 by 400 a hint of 120 by 32 gives
        // x = 240 and y = 356. Raising it keeps the list from covering it.
        floating->setGeometry((width() - s.width()) / 2, height() - 12 - s.height(), s.width(), s.height());
        floating->raise();
    }
}

// The glyph is drawn in the accent colour of the parent's theme at this moment; a button made
// earlier keeps its old glyph when the theme changes.
QPushButton *textButton(const QString &text, RuvoGlyph glyph, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    setButtonKind(b, ButtonKind::text);
    b->setIcon(ruvoGlyphIcon(glyph, RuvoContext::of(parent).ruvo().accent));
    b->setIconSize(QSize(16, 16));
    return b;
}

// The row is built hidden, so the owner shows it when a load fails. The retry callback must be
// set, since a click calls it without a test.
QWidget *loadErrorRow(double gutter, std::function<void()> retry, QWidget *parent)
{
    auto *row = new SurfaceBox(Token::dangerSoft, parent);
    row->setObjectName(QStringLiteral("load-error"));
    row->setMinimumHeight(36);
    auto *l = new QHBoxLayout(row);
    // The right margin is 8 px less than the left: a gutter of 24 gives 24 and 16, the phone's 16
    // gives 16 and 8.
    l->setContentsMargins(int(gutter), 0, int(gutter) - 8, 0);
    l->setSpacing(0);
    QLabel *glyph = pictureLabel(row);
    glyph->setPixmap(ruvoGlyphIcon(RuvoGlyph::notSent, RuvoContext::of(parent).ruvo().danger).pixmap(16, 16));
    l->addWidget(glyph);
    l->addSpacing(8);
    QLabel *text =
        textLabel(ChatScaffold::kLoadError, TextRole::preview, Token::ink, row, QStringLiteral("load-error-text"));
    l->addWidget(text, 1);
    auto *button = new QPushButton(QStringLiteral("Retry"), row);
    button->setObjectName(QStringLiteral("load-error-retry"));
    setButtonKind(button, ButtonKind::text);
    QObject::connect(button, &QPushButton::clicked, row, std::move(retry));
    l->addWidget(button);
    row->hide();
    return row;
}

QWidget *deletedChannelPage(double gutter, std::function<void()> back, QWidget *parent)
{
    auto *page = new SurfaceBox(Token::surface, parent);
    page->setObjectName(QStringLiteral("channel-deleted"));
    auto *l = bareColumn(page);
    auto *bar = new SurfaceBox(Token::surface, page);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(int(gutter), 0, int(gutter), 1);
    bar->setMinimumHeight(48);
    // Without a back action there is no button, as a click on an empty std::function would throw.
    // The test has to come before the callback is moved into the connection.
    if (back) {
        FlatButton::Look look;
        look.glyph = RuvoGlyph::back;
        look.iconOnly = true;
        look.colour = Token::inkMuted;
        look.glyphSize = 18;
        auto *b = new FlatButton(ConversationHeader::kBackTip, look, bar);
        b->setObjectName(QStringLiteral("deleted-back"));
        QObject::connect(b, &QAbstractButton::clicked, page, std::move(back));
        barRow->addWidget(b);
        barRow->addSpacing(4);
    }
    barRow->addWidget(textLabel(ChatScaffold::kDeletedTitle, TextRole::paneTitle, Token::ink, bar,
                                QStringLiteral("deleted-title"), LabelKind::heading),
                      1);
    l->addWidget(bar);
    l->addWidget(new RuleLine(Qt::Horizontal, Token::line, page));
    auto *text =
        textLabel(ChatScaffold::kDeletedText, TextRole::body, Token::inkMuted, page, QStringLiteral("deleted-text"));
    text->setAlignment(Qt::AlignCenter);
    text->setContentsMargins(24, 24, 24, 24);
    // Equal stretches above and below hold the text in the middle of the space under the bar.
    l->addStretch(1);
    l->addWidget(text);
    l->addStretch(1);
    return page;
}

// The outer widget carries the gutter, so the framed card lines up with the rest of the column.
// The two actions are copied into their connections, so the passed struct need not outlive this
// call.
QWidget *searchResultCard(const SearchResultCard &in, QWidget *parent)
{
    const Message &m = in.message;
    auto *outer = new QWidget(parent);
    outer->setObjectName(QStringLiteral("search-result"));
    auto *ol = bareColumn(outer);
    ol->setContentsMargins(int(in.gutter), 12, int(in.gutter), 0);
    auto *card = new SurfaceBox(Token::raised, outer, true, 8);
    ol->addWidget(card);
    auto *l = bareColumn(card, 4);
    l->setContentsMargins(12, 4, 4, 8);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    QLabel *glyph = pictureLabel(card);
    glyph->setPixmap(ruvoGlyphIcon(RuvoGlyph::search, RuvoContext::of(parent).ruvo().accent).pixmap(16, 16));
    top->addWidget(glyph);
    auto *line = new ElidedText(QStringLiteral("Search result · ") + in.who + QStringLiteral(" · ")
                                    + dayLabel(m.createdAt(), in.now),
                                TextRole::label, Token::inkMuted, card);
    line->setObjectName(QStringLiteral("search-result-line"));
    top->addWidget(line, 1);
    FlatButton::Look closeLook;
    closeLook.glyph = RuvoGlyph::close;
    closeLook.iconOnly = true;
    closeLook.colour = Token::inkMuted;
    auto *close = new FlatButton(QStringLiteral("Dismiss search result"), closeLook, card);
    close->setObjectName(QStringLiteral("search-result-close"));
    QObject::connect(close, &QAbstractButton::clicked, outer, in.dismiss);
    top->addWidget(close);
    l->addLayout(top);
    // The label is made without a parent because setWidget below hands it to the scroll area,
    // which then owns it.
    auto *body = textLabel(m.body(), TextRole::body, Token::ink, nullptr, QStringLiteral("search-result-body"));
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body->setContentsMargins(0, 0, 8, 0);
    auto *scroll = new QScrollArea(card);
    scroll->setFrameShape(QFrame::NoFrame);
    // The label follows the viewport's width, and there is no sideways scroll bar. Past 160 px of
    // height a long message scrolls inside the card instead of pushing the history down.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setMaximumHeight(160);
    l->addWidget(scroll);
    if (!m.attachments().isEmpty()) {
        auto *files = new MessageAttachments(in.api, in.services, m.attachments(), card);
        files->setObjectName(QStringLiteral("search-result-attachments"));
        l->addWidget(files);
    }
    // A message with a parent is itself a reply, so it gets no control to open a thread. An empty
    // parent id counts as none.
    if (!m.parentId() || m.parentId()->isEmpty()) {
        auto *open = textButton(QStringLiteral("Open thread"), RuvoGlyph::thread, card);
        open->setObjectName(QStringLiteral("search-result-open-thread"));
        QObject::connect(open, &QPushButton::clicked, outer, in.openThread);
        l->addWidget(open, 0, Qt::AlignLeft);
    }
    return outer;
}

} // namespace ruvo
