/*
 * Builds the thread pane's widgets once, then keeps them in step with the input and the size. The
 * constructor puts the header, two scroll areas and the composer, if there is one, into m_content;
 * setInput stores a new Input, reuses or makes the reply rows and ends in place(). place() sets
 * the geometry from the pane's own rectangle, and the two free functions decide the parent part's
 * height. It runs again on a resize and when m_content is asked for a layout.
 */
#include "conversation/ui/thread_pane.h"

#include "compose/ui/attachment_drop_zone.h"
#include "conversation/ui/hover_toolbar.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/rule_line.h"
#include "kit/ui/text_label.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>

namespace ruvo {

// With 600 px below the header the cap is 270; with 200 px the share would be 90, so the floor of
// 96 applies.
double threadParentCap(double spaceBelowHeader) { return std::max(0.45 * spaceBelowHeader, 96.0); }

int pinnedSplitParentHeight(int splitHeight, double cap, int preferred)
{
    if (splitHeight < 240)
        return 0;
    // From 240 px up, 120 px stay for the replies whatever the cap: a split of 300 with a cap of
    // 270 gives at most 180. A parent that prefers 80 still gets just 80.
    const int limit = int(std::floor(std::min(cap, double(splitHeight - 120))));
    return std::max(0, std::min(limit, preferred));
}

namespace {

class PaneHeader : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The line lies inside the header's own height, on its last pixel row; the header layout's
    // bottom margin of 1 keeps the buttons and labels off it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), RuvoContext::of(this).ruvo().line);
    }
};

QToolButton *threadCloseButton(RuvoGlyph glyph, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(QStringLiteral("Close thread"));
    b->setAccessibleName(QStringLiteral("Close thread"));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setIcon(ruvoGlyphIcon(glyph, RuvoContext::of(parent).ruvo().inkMuted));
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(32, 32);
    return b;
}

QScrollArea *scrollOf(QWidget *content, const QString &name, QWidget *parent)
{
    auto *s = new QScrollArea(parent);
    s->setObjectName(name);
    // As the conversation's list, it takes no focus: a click on a message leaves it in the
    // composer, and Tab goes to the messages' controls (it follows the one focused).
    s->setFocusPolicy(Qt::NoFocus);
    s->setFrameShape(QFrame::NoFrame);
    s->setWidgetResizable(true);
    s->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area becomes the content's parent and owner here, which is why both boxes are
    // created without a parent.
    s->setWidget(content);
    s->viewport()->setAutoFillBackground(false);
    // This has to follow setWidget, which turns the content's background filling on.
    content->setAutoFillBackground(false);
    return s;
}

} // namespace

// Rows are handed a pointer to the pane's own m_callbacks, so the thread callback is cleared there
// before the first row is made.
ThreadPane::ThreadPane(ProfilePhotoSource *photos, MessageRowCallbacks callbacks,
                       AttachmentDraftController *attachments, QWidget *composer, QWidget *pending, QWidget *parent)
    : QWidget(parent), m_photos(photos), m_callbacks(std::move(callbacks)), m_pending(pending), m_composer(composer)
{
    setObjectName(QStringLiteral("thread-pane"));
    // Rows in the pane never open a thread.
    m_callbacks.onOpenThread = nullptr;
    // Without a parent at first: it goes to the drop zone when there are attachments, else
    // directly to the pane. place() sizes whichever of the two is outermost.
    m_content = new QWidget;
    if (attachments) {
        m_drop = new AttachmentDropZone(attachments, m_content, QStringLiteral("this thread"), this);
    } else {
        m_content->setParent(this);
    }

    m_header = new PaneHeader(m_content);
    auto *bar = new QHBoxLayout(m_header);
    bar->setContentsMargins(12, 0, 12, 1);
    bar->setSpacing(0);
    m_back = threadCloseButton(RuvoGlyph::back, QStringLiteral("thread-back"), m_header);
    m_title = textLabel(QStringLiteral("Thread"), TextRole::paneTitle, Token::ink, m_header);
    m_title->setWordWrap(false);
    m_label = textLabel(QString(), TextRole::meta, Token::inkMuted, m_header, QStringLiteral("thread-label"));
    m_label->setWordWrap(false);
    m_close = threadCloseButton(RuvoGlyph::close, QStringLiteral("thread-close"), m_header);
    bar->addWidget(m_back);
    bar->addSpacing(4);
    bar->addWidget(m_title);
    bar->addSpacing(8);
    // The stretch gives the label the spare width and so holds the close button at the right edge.
    bar->addWidget(m_label, 1);
    bar->addWidget(m_close);
    // Both buttons ask for the same thing, and setInput shows one of them at a time. The pane does
    // not close itself; it emits closeRequested and leaves the rest to the listener.
    connect(m_back, &QAbstractButton::clicked, this, &ThreadPane::closeRequested);
    connect(m_close, &QAbstractButton::clicked, this, &ThreadPane::closeRequested);

    m_parentBox = new QWidget;
    auto *parentColumn = new QVBoxLayout(m_parentBox);
    parentColumn->setContentsMargins(0, 0, 0, 0);
    parentColumn->setSpacing(4);
    m_parentRow = new MessageRow(m_photos, &m_callbacks, m_parentBox);
    m_count = textLabel(QString(), TextRole::meta, Token::inkMuted, m_parentBox, QStringLiteral("thread-reply-count"));
    m_count->setWordWrap(false);
    m_count->setContentsMargins(16, 0, 16, 4);
    parentColumn->addWidget(m_parentRow);
    parentColumn->addWidget(m_count);
    parentColumn->addWidget(new RuleLine(Qt::Horizontal, Token::line, m_parentBox));
    m_parentScroll = scrollOf(m_parentBox, QStringLiteral("pinned"), m_content);

    m_replyBox = new QWidget;
    m_replyLayout = new QVBoxLayout(m_replyBox);
    m_replyLayout->setContentsMargins(0, 8, 0, 8);
    m_replyLayout->setSpacing(0);
    m_empty = textLabel(QStringLiteral("Keep the details together. Send the first reply."), TextRole::body,
                        Token::inkMuted, m_replyBox, QStringLiteral("thread-empty"));
    m_empty->setContentsMargins(16, 12, 16, 12);
    // The order in this layout is fixed: the empty line at index 0, then the reply rows, the
    // unsent replies and the stretch. setInput inserts rows from index 1 and relies on it.
    m_replyLayout->addWidget(m_empty);
    if (m_pending) {
        m_pending->setParent(m_replyBox);
        m_replyLayout->addWidget(m_pending);
    }
    // Takes up the spare height, so a few replies stay together at the top.
    m_replyLayout->addStretch(1);
    m_replyScroll = scrollOf(m_replyBox, QStringLiteral("rest"), m_content);
    if (m_composer)
        m_composer->setParent(m_content);
    // The pane places its parts by hand: a part whose size hint changes (the composer growing
    // with the lines typed, or shrinking once sent) asks its parent for a layout, and is placed again.
    m_content->installEventFilter(this);
}

ThreadPane::~ThreadPane() = default;

QWidget *ThreadPane::parentPart() const { return m_parentScroll; }
QWidget *ThreadPane::replyPart() const { return m_replyScroll; }

void ThreadPane::setInput(Input input)
{
    m_input = std::move(input);
    // The argument has been moved from, so everything below reads the stored copy.
    const Input &in = m_input;
    m_back->setVisible(in.replacing);
    m_close->setVisible(!in.replacing);
    m_label->setText(in.label);
    if (m_drop)
        m_drop->setZoneEnabled(!in.sending);

    // One recipe for the parent and the replies, so they differ only in their message. It holds a
    // reference to the stored input and is used within this call only.
    auto spec = [&in](const Message &m) {
        return MessageRowSpec{.message = m,
                              .continued = false,
                              .isDm = in.isDm,
                              .showThreads = false,
                              .threadOpen = false,
                              .hideBody = false,
                              .gutter = 16,
                              .myUsername = in.myUsername,
                              .meId = in.meId};
    };
    m_parentRow->setObjectName(QStringLiteral("thread-parent-") + in.parent.id());
    m_parentRow->setSpec(spec(in.parent));
    // Outside a list nothing asks a row for its Tab stops: each row makes its toolbar at once, so
    // Tab reaches its "Message actions" (and the rest once the row is active), as the list's do.
    m_parentRow->toolbar();
    const qsizetype n = in.replies.size();
    m_count->setText(QString::number(n) + (n == 1 ? QStringLiteral(" reply") : QStringLiteral(" replies")));
    // Unsent replies are not counted: the empty line stays until the input holds a reply.
    m_empty->setVisible(n == 0);

    // Rows are kept per reply id so hover and menu state survive a new list.
    QList<MessageRow *> rows;
    // Rows are matched by object name, which carries the reply id. With rows for a and b and a new
    // list of b and c, b's row is kept and given its new spec, c's is made, and a's is removed
    // below.
    for (const Message &m : in.replies) {
        const QString name = QStringLiteral("thread-row-") + m.id();
        MessageRow *row = nullptr;
        for (MessageRow *old : std::as_const(m_replyRows))
            if (old->objectName() == name)
                row = old;
        if (!row) {
            row = new MessageRow(m_photos, &m_callbacks, m_replyBox);
            row->setObjectName(name);
        }
        row->setSpec(spec(m));
        row->toolbar();
        rows.append(row);
    }
    for (MessageRow *old : std::as_const(m_replyRows))
        if (!rows.contains(old)) {
            // A reply deleted under the keys hands them to the thread's composer.
            QWidget *f = QApplication::focusWidget();
            // The focus moves before the row is hidden, as hiding a focused widget makes Qt pass
            // the focus on by itself. The toolbar is asked separately, so focus in it counts even
            // where it is not a child of the row.
            if (f && (old->isAncestorOf(f) || (old->toolbar()->isAncestorOf(f))) && m_composer
                && m_composer->isVisible())
                m_composer->setFocus(Qt::OtherFocusReason);
            old->hide();
            old->toolbar()->hide();
            // Deleted on a later turn, so an event or signal of the row that is still running can
            // finish. Until then the row stays in the layout, where a hidden widget takes no
            // space.
            old->deleteLater();
        }
    // Puts the rows in input order and pushes leftovers behind them. From empty, a, b, with b and
    // c wanted: b goes to index 1, c to index 2, and the hidden a ends up after them.
    for (int i = 0; i < rows.size(); ++i) {
        m_replyLayout->removeWidget(rows[i]);
        m_replyLayout->insertWidget(1 + i, rows[i]);
    }
    // Replaced after the loops above have read the old list, so the next call cannot pick a row
    // that is waiting for deletion.
    m_replyRows = rows;
    place();
}

void ThreadPane::resizeEvent(QResizeEvent *) { place(); }

bool ThreadPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        place();
    // The request is only watched, not consumed, so m_content still receives it.
    return QWidget::eventFilter(watched, event);
}

// For a pane of 400 by 700 that is not a phone's, the header takes 48 and leaves 652. A composer
// wanting 80 sits at y 604, and the split is 652 - 96 = 556. A parent preferring 200 is under its
// cap of 293, so the replies run from 248 for 356 px and end at the composer's top.
void ThreadPane::place()
{
    const QRect all = rect();
    if (m_drop)
        m_drop->setGeometry(all);
    else
        m_content->setGeometry(all);
    const int w = all.width();
    const int headerH = RuvoContext::of(this).type().phone ? 56 : 48;
    m_header->setGeometry(0, 0, w, headerH);
    const int below = std::max(0, all.height() - headerH);
    int composerH = 0;
    if (m_composer) {
        const int cw = std::max(0, w - 32);
        const int want =
            m_composer->hasHeightForWidth() ? m_composer->heightForWidth(cw) : m_composer->sizeHint().height();
        // A tall composer leaves 48 px below the header: its own 16 px bottom gap and 32 px of
        // split. With 300 px below and 400 wanted it gets 252.
        composerH = std::min(want, std::max(0, below - 48));
        m_composer->setGeometry(16, all.height() - 16 - composerH, cw, composerH);
    }
    const int split = std::max(0, below - (m_composer ? composerH + 16 : 0));
    // Wrapped text makes the height depend on the width. heightForWidth gives -1 when the layout
    // has no such dependence, and then the size hint is used.
    const int preferred =
        m_parentBox->heightForWidth(w) > 0 ? m_parentBox->heightForWidth(w) : m_parentBox->sizeHint().height();
    const int parentH = pinnedSplitParentHeight(split, threadParentCap(below), preferred);
    m_parentScroll->setGeometry(0, headerH, w, parentH);
    // Hidden rather than left at zero height, so Tab does not stop at controls that cannot be
    // seen.
    m_parentScroll->setVisible(parentH > 0);
    m_replyScroll->setGeometry(0, headerH + parentH, w, std::max(0, split - parentH));
}

} // namespace ruvo
