/*
 * Builds the send-to sheet and runs it from opening to result. SendToSheetState holds the
 * selection, phase, targets and texts, and the sheet is a view of it: clicks go to the state
 * through toggle, load and send, and sync() reads the state back into the widgets. While picking,
 * the sheet shows conversation rows (unless the target is fixed) and a comment field; after that,
 * a progress list takes their place. showSendToSheet creates the state first, then the sheet and
 * its route, waits for the route to close, and reads the result from the state, which therefore
 * has to outlive the widgets.
 */
#include "compose/sharing/ui/send_to_sheet.h"

#include "base/async.h"
#include "compose/sharing/share_in.h"
#include "compose/outbox.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/text_label.h"
#include "kit/ui/wrap_row.h"
#include "server/attachment.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QBuffer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <memory>

namespace ruvo {

namespace {

// The emphasis ring, while the row shows focus.
void paintRowFocus(QPainter &p, const QWidget *w, const QRectF &box, qreal radius)
{
    if (!showsFocusRing(w))
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tokensOf(w).emphasis, 2));
    p.setBrush(Qt::NoBrush);
    // A 2 px pen reaches 1 px to either side of its path, so the inset of 1 keeps the whole ring
    // inside the box, where the widget's edge would otherwise cut it.
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    p.restore();
}

// A file of the preview: an icon, the name and size on one line; an image that is small enough
// shows its thumbnail above, read once when the chip is first shown.
class SendToFileChip : public QWidget {
public:
    static constexpr int kMaxWidth = 260;
    static constexpr int kThumb = 64;

    SendToFileChip(SendToFile file, bool phone, QWidget *parent)
        : QWidget(parent), m_file(std::move(file)), m_phone(phone)
    {
        setObjectName(QStringLiteral("send-to-file"));
        setToolTip(m_file.name);
        setAccessibleName(m_file.name);
        setTextRole(this, TextRole::preview);
    }
    bool hasThumbnail() const { return !m_thumb.isNull(); }
    QString text() const
    {
        // The size is optional; without one the chip shows the bare name.
        return m_file.size ? m_file.name + QStringLiteral(" · ") + attachmentSize(*m_file.size) : m_file.name;
    }
    QSize sizeHint() const override
    {
        const int chipH = m_phone ? 32 : 24;
        // Left padding 8, icon 16, gap 6, the text, and 10 on the right. A text of 100 px gives
        // 140, for which paintEvent finds 101.5 px of text room; one of 300 px gives 340, is held
        // to 260 and gets elided. A change to these numbers has to be matched in paintEvent.
        const int w = std::min(kMaxWidth, 8 + 16 + 6 + fontMetrics().horizontalAdvance(text()) + 10);
        // A thumbnail adds its 64 px and a gap of 4, so a desktop chip grows from 24 to 92 once
        // the image has arrived.
        const int h = chipH + (m_thumb.isNull() ? 0 : kThumb + 4);
        return {std::max(w, m_thumb.isNull() ? 0 : kThumb), h};
    }

protected:
    void showEvent(QShowEvent *) override
    {
        // A show event comes again whenever the chip is hidden and shown, so m_asked is set before
        // the read starts and is not cleared: one read at the most, and no second try after a
        // failure.
        if (m_asked || !wantsThumbnail(m_file))
            return;
        m_asked = true;
        // The read function is passed by value into the coroutine's frame, so it stays alive even
        // if the chip, and m_file with it, is deleted during the read.
        ruvo::detach(readThumbnail(this, m_file.readBytes));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RuvoTokens &t = tokensOf(this);
        int top = 0;
        if (!m_thumb.isNull()) {
            QPainterPath clip;
            clip.addRoundedRect(QRectF(0, 0, kThumb, kThumb), 6, 6);
            // The clip must be undone before the chip is drawn: it covers the top 64 px, and the
            // chip starts at 68.
            p.save();
            p.setClipPath(clip);
            p.drawImage(QRect(0, 0, kThumb, kThumb), m_thumb);
            p.restore();
            top = kThumb + 4;
        }
        // The half-pixel offset centres the 1 px outline on whole pixels, which keeps it crisp
        // with antialiasing on.
        const QRectF chip(0.5, top + 0.5, width() - 1, height() - top - 1);
        p.setPen(QPen(t.line, 1));
        p.setBrush(t.fillSubtle);
        p.drawRoundedRect(chip, 6, 6);
        const QRectF icon(8, chip.center().y() - 8, 16, 16);
        RuvoGlyphPainter(m_file.isImage ? RuvoGlyph::photo : RuvoGlyph::file, t.inkMuted).paint(p, icon);
        p.setPen(t.ink);
        const QRectF textBox(icon.right() + 6, chip.top(), chip.right() - icon.right() - 14, chip.height());
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width())));
    }

private:
    // Reads the bytes, decodes them on a worker thread and stores the cropped square in the chip.
    // The chip can be deleted during either wait, so the guard is tested after both, before the
    // chip is touched.
    static QCoro::Task<> readThumbnail(SendToFileChip *chip, std::function<QCoro::Task<QByteArray>()> read)
    {
        const Guard alive(chip);
        try {
            QCoro::Task<QByteArray> reading = read();
            const QByteArray bytes = co_await std::move(reading);
            if (!alive)
                co_return;
            // Runs off the GUI thread, so it captures the bytes alone and must not reach for the
            // chip or another widget.
            auto decode = [bytes] {
                QBuffer buffer;
                buffer.setData(bytes);
                QImageReader reader(&buffer);
                reader.setAutoTransform(true);
                const QSize size = reader.size();
                // Asks the decoder for an image 128 px wide: 4000 × 3000 becomes 128 × 96. The
                // lower bound of 1 is for very flat images: 10000 × 20 would round to a height of
                // 0. If the format does not tell its size beforehand, the image is decoded at full
                // size.
                if (size.isValid() && size.width() > 0) {
                    const int w = 128;
                    reader.setScaledSize(
                        QSize(w, std::max(1, int(std::round(double(size.height()) * w / size.width())))));
                }
                return reader.read();
            };
            QCoro::Task<QImage> decoding = awaitFuture(QtConcurrent::run(std::move(decode)));
            QImage image = co_await std::move(decoding);
            if (!alive || image.isNull())
                co_return;
            // Cropped to fill the square.
            const int side = std::min(image.width(), image.height());
            // The crop is centred: for 128 × 96 the side is 96 and it starts at x 16, y 0.
            chip->m_thumb = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
            // sizeHint() depends on m_thumb, so the layout has to ask again before the taller chip
            // gets its room; a repaint alone would not do.
            chip->updateGeometry();
            chip->update();
        } catch (...) {
            // Nothing shows for bytes that cannot be read.
        }
    }

    SendToFile m_file;
    bool m_phone;
    bool m_asked = false;
    QImage m_thumb;
};

// A conversation to tick: its icon, its label and a check box; the whole row toggles.
class PickRow : public QAbstractButton {
public:
    PickRow(const Channel &channel, bool phone, QWidget *parent)
        : QAbstractButton(parent), m_channel(channel), m_label(conversationLabel(channel)), m_phone(phone)
    {
        // The name carries the channel's id; rebuildRows() uses it to find the row that had focus
        // after the rows are made anew.
        setObjectName(QStringLiteral("send-to-") + channel.id());
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("Send to ") + m_label);
        setTextRole(this, TextRole::rowTitleSeen);
        setCursor(Qt::PointingHandCursor);
    }
    const Channel &channel() const { return m_channel; }
    QSize sizeHint() const override { return {240, m_phone ? 48 : 36}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RuvoTokens &t = tokensOf(this);
        const QRectF box = QRectF(rect()).adjusted(0.5, 1.5, -0.5, -1.5);
        if (isChecked()) {
            QColor fill = t.accent;
            fill.setAlphaF(0.10);
            p.setPen(QPen(t.accent, 1));
            p.setBrush(fill);
            p.drawRoundedRect(box, 6, 6);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.fillSubtle);
            p.drawRoundedRect(box, 6, 6);
        }
        // A direct message is tested first, so it shows the person even if it is private too.
        // Channels that are neither get a bold “#” drawn as text below.
        const RuvoGlyph glyph = m_channel.isDm()        ? RuvoGlyph::person
                                : m_channel.isPrivate() ? RuvoGlyph::lock
                                                        : RuvoGlyph::chats;
        const qreal mid = box.center().y();
        if (m_channel.isDm() || m_channel.isPrivate()) {
            RuvoGlyphPainter(glyph, t.inkMuted).paint(p, QRectF(10, mid - 8, 16, 16));
        } else {
            QFont f = font();
            f.setBold(true);
            p.setFont(f);
            p.setPen(t.inkMuted);
            p.drawText(QRectF(10, mid - 8, 16, 16), Qt::AlignCenter, QStringLiteral("#"));
        }
        // Starts again from the widget's font, so the bold of the “#” does not carry over. The
        // label is elided with this font's metrics because bold text, used when ticked, is wider.
        QFont f = font();
        f.setBold(isChecked());
        p.setFont(f);
        p.setPen(t.ink);
        // The box is 18 px wide and 10 from the right edge. In a row of 240 it starts at 212,
        // which leaves the label 170 px, from 34 to 204.
        const QRectF check(width() - 10 - 18, mid - 9, 18, 18);
        const QRectF text(34, box.top(), check.left() - 8 - 34, box.height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(f).elidedText(m_label, Qt::ElideRight, int(text.width())));
        // The check box.
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawRoundedRect(check, 4, 4);
            QPen tick(t.onAccent, 2);
            tick.setCapStyle(Qt::RoundCap);
            tick.setJoinStyle(Qt::RoundJoin);
            p.setPen(tick);
            p.setBrush(Qt::NoBrush);
            QPainterPath path;
            path.moveTo(check.left() + 4.5, check.center().y());
            path.lineTo(check.left() + 7.5, check.bottom() - 5);
            path.lineTo(check.right() - 4, check.top() + 5);
            p.drawPath(path);
        } else {
            p.setPen(QPen(t.inkFaint, 1.5));
            p.setBrush(Qt::NoBrush);
            // Inset by half the 1.5 px pen, so the empty box has the same outer size as the filled
            // one.
            p.drawRoundedRect(check.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        }
        paintRowFocus(p, this, QRectF(rect()), 7);
    }
    // paintEvent reads underMouse() for the hover fill, so entering and leaving have to request a
    // repaint.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
    void focusInEvent(QFocusEvent *e) override
    {
        // The base class handles the focus change first; the update then repaints the row for the
        // ring that paintRowFocus draws.
        QAbstractButton::focusInEvent(e);
        update();
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QAbstractButton::focusOutEvent(e);
        update();
    }

private:
    Channel m_channel;
    QString m_label;
    bool m_phone;
};

// The 16 px mark of a target's state.
class StatusMark : public QWidget {
public:
    explicit StatusMark(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(16, 16);
        m_spin = new QTimer(this);
        // With 12° a tick, a full turn takes 30 ticks, or about one second; fmod brings the angle
        // from 360 back to 0.
        m_spin->setInterval(33);
        connect(m_spin, &QTimer::timeout, this, [this] {
            m_angle = std::fmod(m_angle + 12, 360);
            update();
        });
    }
    void set(SendToTargetState state, std::optional<double> progress)
    {
        m_state = state;
        m_progress = progress;
        // The timer runs just for a send whose progress is unknown, and not under reduced motion,
        // where paintEvent draws a still glyph instead.
        const bool spins = state == SendToTargetState::sending && !progress && !reducedMotionAt(this);
        // syncProgress() calls this on every sync. Starting a timer that is already running would
        // begin its interval again, so frequent syncs could hold the ring still; hence the
        // comparison first.
        if (spins != m_spin->isActive())
            spins ? m_spin->start() : m_spin->stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RuvoTokens &t = tokensOf(this);
        const QRectF box(0, 0, 16, 16);
        switch (m_state) {
        case SendToTargetState::waiting:
            RuvoGlyphPainter(RuvoGlyph::later, t.inkMuted).paint(p, box);
            break;
        case SendToTargetState::sending:
            if (reducedMotionAt(this) && !m_progress) {
                RuvoGlyphPainter(RuvoGlyph::send, t.accent).paint(p, box);
            } else if (m_progress) {
                const QRectF ring = box.adjusted(2, 2, -2, -2);
                p.setPen(QPen(t.line, 2));
                p.drawEllipse(ring);
                QPen arc(t.accent, 2);
                arc.setCapStyle(Qt::RoundCap);
                p.setPen(arc);
                // Qt counts arc angles in sixteenths of a degree, anticlockwise from three
                // o'clock. The arc starts at 90°, the top, and the negative span runs it
                // clockwise: a progress of 0.25 gives -1440, a quarter turn. The clamp keeps
                // values outside 0 to 1 from drawing more than a circle or running backwards.
                p.drawArc(ring, 90 * 16, -int(std::clamp(*m_progress, 0.0, 1.0) * 360 * 16));
            } else {
                RuvoBusyRing::paint(p, box.adjusted(1, 1, -1, -1), m_angle, t.accent);
            }
            break;
        case SendToTargetState::sent:
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
            {
                QPen tick(t.onAccent, 1.8);
                tick.setCapStyle(Qt::RoundCap);
                p.setPen(tick);
                QPainterPath path;
                path.moveTo(4.5, 8.2);
                path.lineTo(7, 10.7);
                path.lineTo(11.5, 5.5);
                p.setBrush(Qt::NoBrush);
                p.drawPath(path);
            }
            break;
        case SendToTargetState::failed:
            RuvoGlyphPainter(RuvoGlyph::notSent, t.danger).paint(p, box);
            break;
        }
    }

private:
    SendToTargetState m_state = SendToTargetState::waiting;
    std::optional<double> m_progress;
    QTimer *m_spin;
    qreal m_angle = 0;
};

// One target's line in the progress list: the mark, the conversation and its status below. It is
// created blank; syncProgress() fills it and may later give it another target.
struct TargetRow : public QWidget {
    StatusMark *mark;
    QLabel *label;
    QLabel *status;
    explicit TargetRow(QWidget *parent) : QWidget(parent)
    {
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(10);
        mark = new StatusMark(this);
        line->addWidget(mark, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        label = textLabel(QString(), TextRole::rowTitleSeen, Token::ink, this);
        label->setWordWrap(false);
        status = textLabel(QString(), TextRole::preview, Token::inkMuted, this);
        texts->addWidget(label);
        texts->addWidget(status);
        line->addLayout(texts, 1);
    }
};

// The caller sets the text, since the labels of the close and send buttons change with the state.
// Auto-default is off so that Enter elsewhere in a dialog does not press one of these buttons.
QPushButton *footerButton(const QString &name, ButtonKind kind, bool phone, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    setButtonKind(b, kind);
    b->setMinimumWidth(64);
    b->setFixedHeight(phone ? 44 : 32);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// The state must not be null: the request is read from it at once. Title and preview are built
// from that request here and stay as they are; what can change is left blank and filled by sync().
SendToSheet::SendToSheet(SendToSheetState *state, bool phone, QWidget *parent)
    : QWidget(parent), m_state(state), m_phone(phone)
{
    setObjectName(QStringLiteral("send-to-sheet"));
    const SendToRequest &request = state->request();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, phone ? 8 : 16, 20, 16);
    column->setSpacing(12);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *title = textLabel(QString(), TextRole::paneTitle, Token::ink, this, QStringLiteral("send-to-title"),
                            LabelKind::heading);
    title->setWordWrap(false);
    title->setText(request.title);
    title->setToolTip(request.title);
    title->setMinimumWidth(0);
    // With an ignored size hint and no minimum width, a long title cannot force the sheet wider
    // than its route allows; the tool tip carries the full text.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("send-to-close"));
    setButtonKind(m_close, ButtonKind::icon);
    m_close->setIcon(ruvoGlyphIcon(RuvoGlyph::close, tokensOf(this).inkMuted));
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setFocusPolicy(Qt::StrongFocus);
    connect(m_close, &QToolButton::clicked, this, &SendToSheet::closeRequested);
    header->addWidget(m_close);
    column->addLayout(header);

    // Preview.
    const QString previewText = request.text.trimmed();
    // The card is left out when it would hold no text, file or note, and then a caption does not
    // show either. The trimming works on a copy, so the request's own text keeps its white space.
    if (!previewText.isEmpty() || !request.files.isEmpty() || !request.notes.isEmpty()) {
        auto *preview = new QFrame(this);
        preview->setObjectName(QStringLiteral("send-to-preview"));
        setSurface(preview, Surface::card);
        auto *box = new QVBoxLayout(preview);
        box->setContentsMargins(12, 10, 12, 10);
        box->setSpacing(6);
        if (request.caption)
            box->addWidget(textLabel(*request.caption, TextRole::label, Token::inkMuted, preview,
                                     QStringLiteral("send-to-caption")));
        if (!previewText.isEmpty()) {
            auto *scroll = new QScrollArea(preview);
            scroll->setObjectName(QStringLiteral("send-to-preview-text"));
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            QLabel *text = textLabel(previewText, TextRole::body, Token::ink, scroll);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            scroll->setWidget(text);
            // QScrollArea::setWidget() turns the background fill of its widget on, so the fill is
            // switched off after that call; the other way round, the card's surface would be
            // covered.
            scroll->viewport()->setAutoFillBackground(false);
            text->setAutoFillBackground(false);
            const int cap = phone ? 168 : 120;
            scroll->setMaximumHeight(cap);
            // At least one line stays visible, and the text scrolls beyond the cap: with a line
            // spacing of 20, the area is between 24 and 120 px high on a desktop.
            scroll->setMinimumHeight(std::min(cap, text->fontMetrics().lineSpacing() + 4));
            box->addWidget(scroll);
        }
        if (!request.files.isEmpty()) {
            auto *chips = new QWidget(preview);
            chips->setObjectName(QStringLiteral("send-to-files"));
            auto *flow = new WrapRow(8, chips);
            for (const SendToFile &f : request.files)
                flow->addWidget(new SendToFileChip(f, phone, chips));
            box->addWidget(chips);
        }
        for (const QString &note : request.notes) {
            QLabel *l = textLabel(note, TextRole::preview, Token::danger, preview);
            box->addWidget(l);
        }
        column->addWidget(preview);
    }

    // Picker.
    m_picker = new QWidget(this);
    auto *picker = new QVBoxLayout(m_picker);
    picker->setContentsMargins(0, 0, 0, 0);
    picker->setSpacing(8);
    m_search = new QLineEdit(m_picker);
    m_search->setObjectName(QStringLiteral("send-to-search"));
    m_search->setPlaceholderText(QStringLiteral("Search conversations"));
    m_search->setAccessibleName(QStringLiteral("Search conversations"));
    m_search->addAction(ruvoGlyphIcon(RuvoGlyph::search, tokensOf(this).inkMuted), QLineEdit::LeadingPosition);
    m_search->installEventFilter(this);
    // The query lives in the search field alone and not in the state, so typing goes straight to
    // rebuildRows() and needs no full sync().
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuildRows(); });
    picker->addWidget(m_search);
    m_pickerPages = new QStackedWidget(m_picker);
    // Load failed.
    auto *failedPage = new QWidget(m_pickerPages);
    auto *failed = new QVBoxLayout(failedPage);
    failed->setContentsMargins(0, 8, 0, 8);
    m_loadError = textLabel(send_to_texts::kLoadFailed, TextRole::preview, Token::danger, failedPage,
                            QStringLiteral("send-to-load-error"));
    failed->addWidget(m_loadError);
    auto *retryLoad = footerButton(QStringLiteral("send-to-load-retry"), ButtonKind::outlined, phone, failedPage);
    retryLoad->setText(QStringLiteral("Retry"));
    connect(retryLoad, &QPushButton::clicked, this, [this] {
        if (m_state)
            ruvo::detach(m_state->load());
    });
    failed->addWidget(retryLoad, 0, Qt::AlignLeft);
    failed->addStretch(1);
    // This page has to be added first: rebuildRows() shows it by index 0, while the other pages
    // are chosen by pointer.
    m_pickerPages->addWidget(failedPage);
    // Loading.
    m_loadingPage = new QWidget(m_pickerPages);
    auto *loading = new QVBoxLayout(m_loadingPage);
    loading->addWidget(new RuvoBusyRing(20, m_loadingPage), 0, Qt::AlignHCenter | Qt::AlignTop);
    m_pickerPages->addWidget(m_loadingPage);
    // The list.
    m_list = new QScrollArea(m_pickerPages);
    m_list->setObjectName(QStringLiteral("send-to-list"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll area takes focus by default; without this, Tab would stop on the list itself
    // between the search field and the first row.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_rows = new QWidget(m_list);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(2, 2, 2, 2);
    m_rowsLayout->setSpacing(2);
    // The stretch stays last and holds a short list at the top; rebuildRows() inserts its rows
    // from index 0, ahead of it.
    m_rowsLayout->addStretch(1);
    m_list->setWidget(m_rows);
    m_list->viewport()->setAutoFillBackground(false);
    m_rows->setAutoFillBackground(false);
    m_pickerPages->addWidget(m_list);
    // Nothing to show.
    m_empty = textLabel(QString(), TextRole::preview, Token::inkMuted, m_pickerPages, QStringLiteral("send-to-empty"));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pickerPages->addWidget(m_empty);
    picker->addWidget(m_pickerPages, 1);
    column->addWidget(m_picker, 1);

    // Progress.
    m_progressScroll = new QScrollArea(this);
    m_progressScroll->setObjectName(QStringLiteral("send-to-progress"));
    m_progressScroll->setFrameShape(QFrame::NoFrame);
    m_progressScroll->setWidgetResizable(true);
    m_progressScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_progress = new QWidget(m_progressScroll);
    m_progressLayout = new QVBoxLayout(m_progress);
    m_progressLayout->setContentsMargins(0, 0, 0, 0);
    m_progressLayout->setSpacing(2);
    m_preparing =
        textLabel(QString(), TextRole::preview, Token::inkMuted, m_progress, QStringLiteral("send-to-preparing"));
    m_progressLayout->addWidget(m_preparing);
    // syncProgress() relies on this stretch being the last item and inserts rows at count() - 1.
    // With the preparing label, one row and the stretch, the count is 3 and the next row goes in
    // at 2.
    m_progressLayout->addStretch(1);
    m_progressScroll->setWidget(m_progress);
    m_progressScroll->viewport()->setAutoFillBackground(false);
    m_progress->setAutoFillBackground(false);
    column->addWidget(m_progressScroll, 1);

    // Comment.
    m_comment = new QPlainTextEdit(this);
    m_comment->setObjectName(QStringLiteral("send-to-comment"));
    m_comment->setPlaceholderText(QStringLiteral("Add a message (optional)"));
    m_comment->setAccessibleName(QStringLiteral("Add a message (optional)"));
    // Tab leaves the field rather than typing a tab character, so the footer can be reached by
    // keyboard.
    m_comment->setTabChangesFocus(true);
    {
        const QFontMetrics metrics(m_comment->font());
        // The style pads the field inside its frame; keep room for it.
        const int frame = 2 * (m_comment->frameWidth() + int(m_comment->document()->documentMargin())) + 14;
        m_comment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_comment->setFixedHeight(metrics.lineSpacing() + frame);
        connect(m_comment->document(), &QTextDocument::contentsChanged, m_comment,
                [comment = m_comment, metrics, frame] {
                    // A plain text document measures its height in lines.
                    const int lines = int(comment->document()->size().height());
                    // The field grows with its text up to four lines. Six lines give the height of
                    // four, and the scroll bar may then appear; up to four lines it stays off, as
                    // the text fits.
                    comment->setVerticalScrollBarPolicy(lines > 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
                    comment->setFixedHeight(std::clamp(lines, 1, 4) * metrics.lineSpacing() + frame);
                });
    }
    column->addWidget(m_comment);
    m_bodyError = textLabel(QString(), TextRole::preview, Token::danger, this, QStringLiteral("send-to-body-error"));
    column->addWidget(m_bodyError);

    // Footer.
    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    m_footerStatus = textLabel(QString(), TextRole::preview, Token::inkMuted, this, QStringLiteral("send-to-status"));
    m_footerStatus->setWordWrap(false);
    footer->addWidget(m_footerStatus, 1);
    m_closeButton = footerButton(QStringLiteral("send-to-cancel"), ButtonKind::text, phone, this);
    connect(m_closeButton, &QPushButton::clicked, this, &SendToSheet::closeRequested);
    footer->addWidget(m_closeButton);
    m_send = footerButton(QStringLiteral("send-to-send"), ButtonKind::filled, phone, this);
    // The same button sends and retries: a click in the finished phase is passed on as a retry.
    connect(m_send, &QPushButton::clicked, this, [this] {
        if (m_state)
            startSend(m_state->phase() == SendToPhase::finished);
    });
    footer->addWidget(m_send);
    column->addLayout(footer);

    m_listener = state->listen(this, [this] { sync(); });
    // Queued, so the sheet closes in a later turn of the event loop and not inside the signal,
    // while the state's own code is still on the stack.
    connect(state, &SendToSheetState::allSent, this, &SendToSheet::closeRequested, Qt::QueuedConnection);
    // The first call fills the labels left blank above and decides which parts are visible; later
    // calls come through the listener.
    sync();
}

// The sheet does not own the state, so it disposes it and leaves the deleting to showSendToSheet.
// That function calls dispose() as well, so dispose() has to bear a second call.
SendToSheet::~SendToSheet()
{
    if (m_state)
        m_state->dispose();
}

void SendToSheet::startSend(bool retry)
{
    // The check is repeated here, so a caller other than the button cannot start a send that the
    // state does not allow.
    if (!m_state || !m_state->sendEnabled())
        return;
    ruvo::detach(m_state->send(m_comment->toPlainText(), retry));
    // The run has begun (or refused the body): show it before the next turn, so the sheet is
    // already locked against closing.
    sync();
}

bool SendToSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Down from the search field goes into the list.
    if (watched == m_search && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down) {
        // With no rows the key goes on to the search field as usual; otherwise it is consumed
        // here, so the field does not act on it too.
        if (!m_pickRows.isEmpty()) {
            m_pickRows.first()->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QSize SendToSheet::sizeHint() const
{
    // The same width that showSendToSheet gives the dialog, so the height is worked out for the
    // width really used.
    const int w = 480;
    return {w, heightForWidth(w)};
}

int SendToSheet::heightForWidth(int width) const
{
    // With a picker the sheet takes all the room it may; otherwise its content's height.
    if (m_state && m_state->phase() == SendToPhase::picking && !m_state->hasFixedTarget())
        return 680;
    int h = layout()->totalHeightForWidth(width);
    // Makes room for the progress rows, 48 px a target up to 680 in total: a height of 200 with 3
    // targets gives 344, and with 12 it stops at 680. The outer max keeps a layout that needs more
    // than that at its own height.
    if (m_state && m_state->phase() != SendToPhase::picking)
        h = std::max(h, std::min(680, h + 48 * int(m_state->targets().size())));
    return h;
}

// Brings the list in line with the state and the query in three steps: make the rows anew if the
// matches changed, set the ticks, choose the page. It runs on each keystroke and on each sync()
// while the picker shows.
void SendToSheet::rebuildRows()
{
    if (!m_state)
        return;
    const QString query = m_search->text();
    // The rows are kept while the query and the ids and labels, in order, are the same. Without
    // this, every change of state would delete and remake them, possibly including the row whose
    // click is still being handled. The sizes are compared before std::equal, which would
    // otherwise read past the end of the shorter list.
    const QList<Channel> shown = m_state->matching(query);
    const bool same =
        m_rowsBuilt && query == m_shownQuery && shown.size() == m_shownChannels.size()
        && std::equal(shown.begin(), shown.end(), m_shownChannels.begin(),
                      [](const Channel &a, const Channel &b) { return a.id() == b.id() && a.label() == b.label(); });
    if (!same) {
        // The focused row is remembered by name because the widget is about to be deleted; the new
        // row for the same channel gets the focus back, if it still matches the query.
        const QWidget *f = focusedInside(m_rows);
        const QString focused = f ? f->objectName() : QString();
        qDeleteAll(m_pickRows);
        m_pickRows.clear();
        int at = 0;
        QWidget *previous = m_search;
        for (const Channel &c : shown) {
            auto *row = new PickRow(c, m_phone, m_rows);
            // The lambda keeps a copy of the id, since c refers into a list that is gone once this
            // method returns.
            const QString id = c.id();
            connect(row, &QAbstractButton::clicked, this, [this, id] {
                if (m_state)
                    m_state->toggle(id);
            });
            m_rowsLayout->insertWidget(at++, row);
            m_pickRows.append(row);
            // New widgets join the end of the focus chain, so the order is rebuilt row by row:
            // search field, rows from top to bottom, then the comment. With no rows, the search
            // field leads straight to the comment.
            QWidget::setTabOrder(previous, row);
            previous = row;
            if (row->objectName() == focused)
                row->setFocus(Qt::OtherFocusReason);
        }
        QWidget::setTabOrder(previous, m_comment);
        m_shownQuery = query;
        m_shownChannels = shown;
        m_rowsBuilt = true;
    }
    for (QWidget *w : m_pickRows) {
        auto *row = static_cast<PickRow *>(w);
        // A button flips its own tick when clicked; this sets it to what the state says, which is
        // what counts for sending. Signals are blocked so that setting the tick is not reported as
        // a change.
        const QSignalBlocker block(row);
        row->setChecked(m_state->isSelected(row->channel().id()));
    }
    // Which page shows.
    if (m_state->loadError() && m_state->channels().isEmpty()) {
        // An error or a running load takes the page only while there are no channels. A list that
        // is already there, such as the shell's, stays usable during the load and after a failed
        // one.
        m_pickerPages->setCurrentIndex(0);
    } else if (m_state->channels().isEmpty() && m_state->loading()) {
        m_pickerPages->setCurrentWidget(m_loadingPage);
    } else if (!shown.isEmpty()) {
        m_pickerPages->setCurrentWidget(m_list);
    } else {
        const QString q = query.trimmed();
        // A query of nothing but spaces counts as no query, so the text does not quote blanks.
        m_empty->setText(q.isEmpty() ? QStringLiteral("No conversations yet")
                                     : QStringLiteral("No conversations match “%1”").arg(q));
        m_pickerPages->setCurrentWidget(m_empty);
    }
}

// Rows belong to targets by position. The number of rows is adjusted at the end of the list, then
// every row is rewritten, so it does not matter which target a row showed before. sync() has
// checked m_state before calling.
void SendToSheet::syncProgress()
{
    const QList<SendToTarget> &targets = m_state->targets();
    while (m_targetRows.size() > targets.size())
        delete m_targetRows.takeLast();
    while (m_targetRows.size() < targets.size()) {
        auto *row = new TargetRow(m_progress);
        m_progressLayout->insertWidget(m_progressLayout->count() - 1, row);
        m_targetRows.append(row);
    }
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const SendToTarget &t = targets[i];
        auto *row = static_cast<TargetRow *>(m_targetRows[i]);
        row->setObjectName(QStringLiteral("send-to-target-") + t.channel.id());
        row->label->setText(conversationLabel(t.channel));
        const QString status = m_state->statusText(t);
        row->status->setText(status);
        setTextColour(row->status, t.state == SendToTargetState::failed ? Token::danger : Token::inkMuted);
        row->mark->set(t.state, t.progress);
        row->setAccessibleName(conversationLabel(t.channel) + QStringLiteral(": ") + status);
    }
    const QString preparing = m_state->preparingText().value_or(QString());
    // Announced just when the text changes; sync() runs for each step of progress, and a screen
    // reader would otherwise repeat the same sentence.
    if (m_preparing->text() != preparing) {
        m_preparing->setText(preparing);
        if (!preparing.isEmpty())
            announceAlert(m_preparing);
    }
    m_preparing->setVisible(!preparing.isEmpty());
}

// Reads the whole state into the widgets, whatever has changed, so it must be harmless to call
// repeatedly: steps with a side effect, such as announcing or moving focus, are guarded by a
// comparison or a condition.
void SendToSheet::sync()
{
    if (!m_state)
        return;
    const SendToPhase phase = m_state->phase();
    const bool picking = phase == SendToPhase::picking;
    const bool sending = phase == SendToPhase::sending;
    m_picker->setVisible(picking && !m_state->hasFixedTarget());
    // isVisibleTo() ignores that the sheet itself is not on screen yet. With isVisible(), the
    // first call, made from the constructor, would leave the list unbuilt.
    if (m_picker->isVisibleTo(this))
        rebuildRows();
    m_progressScroll->setVisible(!picking);
    if (!picking)
        syncProgress();
    // Has to be read before the field is hidden, because hiding a widget takes its focus away.
    const bool commentHadFocus = m_comment->hasFocus();
    m_comment->setVisible(picking);
    const QString bodyError = m_state->bodyError().value_or(QString());
    // Acts on a change of the error alone; otherwise each later sync would announce it again and
    // pull the focus back into the comment.
    if (m_bodyError->text() != bodyError) {
        m_bodyError->setText(bodyError);
        if (!bodyError.isEmpty()) {
            announceAlert(m_bodyError);
            // Back to the text that is too long.
            m_comment->setFocus(Qt::OtherFocusReason);
        }
    }
    m_bodyError->setVisible(!bodyError.isEmpty());
    setFieldError(m_comment, !bodyError.isEmpty());

    m_footerStatus->setText(m_state->footerStatus());
    setTextColour(m_footerStatus, m_state->footerStatusWarns() ? Token::danger : Token::inkMuted);
    const QString closeLabel = m_state->closeLabel();
    m_closeButton->setText(closeLabel);
    m_closeButton->setVisible(!closeLabel.isEmpty());
    m_close->setEnabled(!sending);
    // Read before setEnabled() for the same reason: a button that gets disabled loses its focus.
    const bool sendHadFocus = m_send->hasFocus();
    m_send->setText(m_state->sendLabel());
    m_send->setEnabled(m_state->sendEnabled());
    // While sending, the route refuses to be popped, in step with the disabled close button. The
    // first sync() runs before the sheet has been put into a route, so there may be none to tell.
    if (Route *route = Route::of(this))
        route->setCanPop(!sending);
    // Focus never falls out of the sheet when what held it goes away.
    if ((commentHadFocus && !picking) || (sendHadFocus && !m_send->isEnabled()))
        m_progressScroll->setFocus(Qt::OtherFocusReason);
    // focusWidget() can still name a child that is now hidden, so its visibility is tested too. If
    // the focus is on something visible, it stays there.
    if (phase == SendToPhase::finished && !m_send->hasFocus() && (!focusWidget() || !focusWidget()->isVisible()))
        m_send->setFocus(Qt::OtherFocusReason);
    // heightForWidth() depends on the phase and the number of targets, so the layout has to ask
    // for the size again.
    updateGeometry();
}

QCoro::Task<std::optional<SendToResult>> showSendToSheet(QWidget *context, RuvoApi &api, MessageOutbox &outbox,
                                                         SendToRequest request, SendToSheetOptions options)
{
    if (!context)
        co_return std::nullopt;
    const bool phone = isPhoneWindow(context);
    // Without a list of its own, the signed-in shell's list is shown until the load answers.
    if (!options.channels) {
        // Both the pointer and the function it holds may be empty; in either case the channels
        // stay unset and the state starts without a list.
        if (const ChannelsSourcePtr source = shellChannelsSource(); source && *source)
            options.channels = (*source)();
    }
    // The state outlives the widgets, so the result can be read once the route has gone.
    auto state =
        std::make_unique<SendToSheetState>(api, outbox, std::move(request), options.channels, options.sessionCurrent);
    auto *sheet = new SendToSheet(state.get(), phone);
    DialogOptions dialog{.inset = QMargins(24, 24, 24, 24),
                         .width = 480,
                         .maxWidth = 480,
                         .maxHeight = 680,
                         .maxHeightFraction = 0.86,
                         .name = QStringLiteral("send-to-dialog")};
    SheetOptions bottom{.heightFraction = 0.92, .name = QStringLiteral("send-to-bottom-sheet")};
    Route *route = openDialogOrSheet(context, sheet, dialog, bottom);
    // closeRequested can arrive more than once, from either close button or from allSent. The
    // pointer becomes null when the route is destroyed, so a late request does nothing.
    QPointer<Route> routeRef(route);
    QObject::connect(sheet, &SendToSheet::closeRequested, route, [routeRef] {
        if (routeRef)
            routeRef->close(true);
    });
    // The route has taken focus into the sheet already; the dialog starts in the search field.
    if (route->isActive()) {
        // A desktop dialog with a picker starts in the search field, a fixed target starts in the
        // comment on either form. On a phone with a picker, neither field is focused here.
        if (!phone && !state->hasFixedTarget())
            sheet->searchField()->setFocus(Qt::OtherFocusReason);
        else if (state->hasFixedTarget())
            sheet->commentField()->setFocus(Qt::OtherFocusReason);
    }
    // The load starts after the sheet is open, so it shows the list at hand or the busy ring
    // meanwhile. A fixed target needs no list.
    if (!state->hasFixedTarget())
        ruvo::detach(state->load());
    // The route's answer just marks the end; its value is not looked at. After the wait, the sheet
    // and the route may be gone, so the code below uses the state alone.
    QCoro::Task<std::any> waiting = routeAnswer(route);
    co_await std::move(waiting);
    state->dispose();
    // Copied out here, before the state is handed over for deletion below.
    const std::optional<SendToResult> result = state->result();
    // A run may still be unwinding inside the state's own call.
    state.release()->deleteLater();
    co_return result;
}

} // namespace ruvo
