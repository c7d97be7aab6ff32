#include "attachments/ui/message_attachments.h"

#include "attachments/ui/attachment_actions.h"

#include "attachments/ui/voice_note_player.h"
#include "base/api_exception.h"
#include "base/api_failure.h"
#include "base/async.h"
#include "kit/theme/ui/box_decoration.h"
#include "sharing/ui/share_out_actions.h"
#include "kit/ui/action_glyph.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"
#include "platform/private_temp.h"
#include "server/api.h"
#include "server/attachment_api.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace ruvo {

namespace {

constexpr int kCardMaxWidth = 420;
constexpr int kCardGap = 8;
constexpr int kBoxMaxWidth = 360;
constexpr int kImageMaxHeight = 260;
// A forged header must not make the decoder allocate more than this (megabytes).
constexpr int kPreviewAllocationLimitMb = 128;

QImage decodePreviewNow(const QByteArray &bytes, int width)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kPreviewAllocationLimitMb);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (width <= 0 || !size.isValid() || size.width() <= width)
        return reader.read();
    const QImage::Format format = reader.imageFormat();
    if (format != QImage::Format_Mono && format != QImage::Format_MonoLSB) {
        reader.setScaledSize(QSize(width, std::max(1, int(qint64(size.height()) * width / size.width()))));
        return reader.read();
    }
    // Qt's smooth scaling of a 1-bit image drops its colour table (orange and blue come out as a
    // black and white hatch): step down without smoothing to twice the box, then smooth in colour.
    const QImage full = reader.read();
    if (full.isNull() || full.width() <= width)
        return full;
    const QSize box(width, std::max(1, int(qint64(full.height()) * width / full.width())));
    return full.scaled(box * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_ARGB32)
        .scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A small button with an action glyph or a painted icon; a focus ring when reached by keyboard.
class IconButton : public QAbstractButton {
public:
    using Paint = std::function<void(QPainter &, const QRectF &, const QColor &)>;
    IconButton(Paint paint, const QString &tip, QWidget *parent) : QAbstractButton(parent), m_paint(std::move(paint))
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip(tip);
        setAccessibleName(tip);
    }
    QSize sizeHint() const override
    {
        const int s = RuvoContext::of(this).type().phone ? 44 : 32;
        return {s, s};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintActionButtonBox(p, this);
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        const QRectF icon(QRectF(rect()).center() - QPointF(9, 9), QSizeF(18, 18));
        m_paint(p, icon, isEnabled() ? t.inkMuted : t.inkFaint);
    }

private:
    Paint m_paint;
};

IconButton *actionGlyphButton(ActionGlyph glyph, const QString &tip, QWidget *parent)
{
    return new IconButton([glyph](QPainter &p, const QRectF &r, const QColor &c) { paintActionGlyph(p, r, glyph, c); },
                          tip, parent);
}

void paintSoundWave(QPainter &p, const QRectF &r, const QColor &c)
{
    p.save();
    p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap));
    const double heights[] = {0.3, 0.7, 1.0, 0.55, 0.3};
    for (int i = 0; i < 5; ++i) {
        const double x = r.left() + r.width() * (0.14 + 0.18 * i);
        const double h = r.height() * 0.8 * heights[i];
        p.drawLine(QPointF(x, r.center().y() - h / 2), QPointF(x, r.center().y() + h / 2));
    }
    p.restore();
}

void paintRefresh(QPainter &p, const QRectF &r, const QColor &c)
{
    p.save();
    p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QRectF arc = r.adjusted(3.5, 3.5, -3.5, -3.5);
    p.drawArc(arc, 60 * 16, 280 * 16);
    const QPointF tip(arc.center().x() + arc.width() / 2 * 0.5, arc.top() + arc.height() * 0.067);
    p.drawLine(tip, tip + QPointF(-3.5, -2));
    p.drawLine(tip, tip + QPointF(-1, 3.5));
    p.restore();
}

// The file chip: icon, name, size; opens or saves.
class AttachmentFileChip : public QAbstractButton {
public:
    AttachmentFileChip(const Attachment &a, bool opens, QWidget *parent)
        : QAbstractButton(parent), m_attachment(a), m_opens(opens)
    {
        setObjectName(QStringLiteral("attachment-chip"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        m_ring = new RuvoBusyRing(14, this);
        m_ring->hide();
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setBusy(false);
    }
    QString verb() const { return m_opens ? QStringLiteral("Open") : QStringLiteral("Save"); }
    void setBusy(bool busy)
    {
        m_busy = busy;
        m_ring->setVisible(busy);
        const QString tip = verb() + QLatin1Char(' ') + m_attachment.name();
        setToolTip(tip);
        setAccessibleName(tip + QStringLiteral(", ") + attachmentSize(m_attachment.size()));
        setEnabled(!busy);
        update();
    }
    int chipHeight() const { return RuvoContext::of(this).type().phone ? 32 : 24; }
    QSize sizeHint() const override
    {
        const RuvoType &type = RuvoContext::of(this).type();
        const QFontMetricsF fm(type.meta.font());
        const double w = 8 + 16 + 6 + fm.horizontalAdvance(m_attachment.name()) + 8
                         + fm.horizontalAdvance(attachmentSize(m_attachment.size())) + 10;
        return {int(std::ceil(std::clamp<double>(w, 160, kCardMaxWidth))), type.phone ? 44 : 32};
    }
    QSize minimumSizeHint() const override { return {80, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *) override { m_ring->setGeometry(8 + 1, (height() - 14) / 2, 14, 14); }
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        const RuvoTokens &t = ctx.ruvo();
        const RuvoType &type = ctx.type();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int h = chipHeight();
        const QRectF chip(0.5, (height() - h) / 2.0 + 0.5, width() - 1, h - 1);
        p.setPen(QPen(t.line, 1));
        p.setBrush(isDown() || underMouse() ? t.fillStrong : t.fillSubtle);
        p.drawRoundedRect(chip, 6, 6);
        if (showsFocusRing(this)) {
            p.setPen(QPen(t.emphasis, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        const QRectF icon(8, chip.center().y() - 8, 16, 16);
        if (!m_busy) {
            if (m_attachment.isVoiceAudio())
                paintSoundWave(p, icon, t.inkMuted);
            else
                RuvoGlyphPainter(m_attachment.isImage() ? RuvoGlyph::photo : RuvoGlyph::file, t.inkMuted)
                    .paint(p, icon);
        }
        const QFont font = type.meta.font();
        const QFontMetricsF fm(font);
        double x = icon.right() + 6;
        double room = width() - x - 10;
        QString size;
        if (width() >= 160) {
            size = attachmentSize(m_attachment.size());
            room -= fm.horizontalAdvance(size) + 8;
        }
        const QString name = fm.elidedText(m_attachment.name(), Qt::ElideRight, std::max(0.0, room));
        p.setFont(font);
        p.setPen(t.ink);
        p.drawText(QRectF(x, chip.top(), fm.horizontalAdvance(name) + 1, chip.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, name);
        if (!size.isEmpty()) {
            p.setPen(t.inkMuted);
            p.drawText(
                QRectF(x + fm.horizontalAdvance(name) + 8, chip.top(), fm.horizontalAdvance(size) + 1, chip.height()),
                Qt::AlignVCenter | Qt::AlignLeft, size);
        }
    }

private:
    Attachment m_attachment;
    bool m_opens;
    bool m_busy = false;
    RuvoBusyRing *m_ring;
};

// A raised box with a thin border and rounded corners (voice recordings, a failed preview).
class Box : public QWidget {
public:
    explicit Box(QWidget *parent) : QWidget(parent) { setMaximumWidth(kBoxMaxWidth); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOutlinedBox(p, QRectF(rect()), t.line, t.raised, 8);
    }
};

// The voice box: player and actions share a row from 280 px; narrower, the actions go under.
class VoiceBox : public Box {
public:
    VoiceBox(VoiceNotePlayer *player, QWidget *actions, QWidget *parent)
        : Box(parent), m_player(player), m_actions(actions)
    {
        setObjectName(QStringLiteral("voice-box"));
        player->setParent(this);
        actions->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    bool stacked() const { return width() < 280; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        const QSize a = m_actions->sizeHint();
        if (w >= 280)
            return 2 * kPad + std::max(m_player->heightForWidth(w - 2 * kPad - a.width() - 8), a.height());
        return 2 * kPad + m_player->heightForWidth(w - 2 * kPad) + 4 + a.height();
    }
    QSize sizeHint() const override { return {kBoxMaxWidth, heightForWidth(kBoxMaxWidth)}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const QSize a = m_actions->sizeHint();
        const int inner = width() - 2 * kPad;
        if (!stacked()) {
            const int pw = inner - a.width() - 8;
            const int ph = m_player->heightForWidth(pw);
            const int row = std::max(ph, a.height());
            m_player->setGeometry(kPad, kPad + (row - ph) / 2, pw, ph);
            m_actions->setGeometry(kPad + inner - a.width(), kPad, a.width(), a.height());
        } else {
            const int ph = m_player->heightForWidth(inner);
            m_player->setGeometry(kPad, kPad, inner, ph);
            m_actions->setGeometry(kPad + inner - a.width(), kPad + ph + 4, a.width(), a.height());
        }
    }

private:
    static constexpr int kPad = 10;
    VoiceNotePlayer *m_player;
    QWidget *m_actions;
};

// The preview: a placeholder while loading, a box with a retry button when it failed, the image
// (a button that opens the full-screen view) when it arrived.
class PreviewView : public QAbstractButton {
public:
    PreviewView(AttachmentCard *card, QWidget *parent) : QAbstractButton(parent), m_card(card)
    {
        setObjectName(QStringLiteral("attachment-preview"));
        setFocusPolicy(Qt::StrongFocus);
        m_ring = new RuvoBusyRing(18, this);
        m_retry = new IconButton(paintRefresh, QStringLiteral("Retry preview"), this);
        m_retry->setObjectName(QStringLiteral("retry-preview"));
        connect(m_retry, &QAbstractButton::clicked, card, [card] { card->retryPreview(); });
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void present(AttachmentCard::PreviewState state, const QImage &image)
    {
        m_state = state;
        m_image = image;
        const bool ready = state == AttachmentCard::PreviewState::ready;
        m_ring->setVisible(state == AttachmentCard::PreviewState::loading);
        m_retry->setVisible(state == AttachmentCard::PreviewState::failed);
        setFocusPolicy(ready ? Qt::StrongFocus : Qt::NoFocus);
        setCursor(ready ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setAccessibleName(ready ? QStringLiteral("View image ") + m_card->attachment().name()
                                : card_texts::kPreviewUnavailable);
        updateGeometry();
        place();
        update();
    }
    QSize boxFor(int available) const
    {
        const int maxW = std::min(available, kBoxMaxWidth);
        switch (m_state) {
        case AttachmentCard::PreviewState::ready: {
            QSize s = m_image.size();
            s.scale(QSize(maxW, kImageMaxHeight), Qt::KeepAspectRatio);
            return s.boundedTo(m_image.size().expandedTo(QSize(1, 1)));
        }
        case AttachmentCard::PreviewState::loading:
            return {std::min(240, available), 130};
        default:
            return {maxW, 56};
        }
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return boxFor(w).height(); }
    QSize sizeHint() const override { return boxFor(kBoxMaxWidth); }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void place()
    {
        const QSize b = boxFor(width());
        m_ring->setGeometry((b.width() - 18) / 2, (b.height() - 18) / 2, 18, 18);
        const QSize r = m_retry->sizeHint();
        m_retry->setGeometry(b.width() - r.width() - 10, (b.height() - r.height()) / 2, r.width(), r.height());
    }
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        const RuvoTokens &t = ctx.ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(QPointF(0, 0), QSizeF(boxFor(width())));
        if (m_state == AttachmentCard::PreviewState::ready) {
            QPainterPath clip;
            clip.addRoundedRect(box, 8, 8);
            p.setClipPath(clip);
            // Fill the box, cropping what does not fit rather than distorting.
            QSizeF src = box.size();
            src.scale(m_image.size(), Qt::KeepAspectRatio);
            const QRectF from((m_image.width() - src.width()) / 2, (m_image.height() - src.height()) / 2, src.width(),
                              src.height());
            p.drawImage(box, m_image, from);
            p.setClipping(false);
            if (showsFocusRing(this)) {
                p.setPen(QPen(t.emphasis, 2));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 8, 8);
            }
            return;
        }
        paintOutlinedBox(p, box, t.line, m_state == AttachmentCard::PreviewState::loading ? t.fillSubtle : t.raised, 8);
        if (m_state == AttachmentCard::PreviewState::loading)
            return;
        RuvoGlyphPainter(RuvoGlyph::photo, t.inkMuted).paint(p, QRectF(14, box.center().y() - 9, 18, 18));
        p.setFont(ctx.type().meta.font());
        p.setPen(t.inkMuted);
        p.drawText(QRectF(40, 0, box.width() - 40 - 54, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   card_texts::kPreviewUnavailable);
    }

private:
    AttachmentCard *m_card;
    AttachmentCard::PreviewState m_state = AttachmentCard::PreviewState::loading;
    QImage m_image;
    RuvoBusyRing *m_ring;
    IconButton *m_retry;
};

// The image, centred and scaled to fit; the wheel zooms around the pointer and a drag pans.
class ZoomView : public QWidget {
public:
    ZoomView(QImage image, const QString &name, QWidget *parent) : QWidget(parent), m_image(std::move(image))
    {
        setObjectName(QStringLiteral("image-zoom"));
        setAccessibleName(name);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    double zoom() const { return m_zoom; }

protected:
    double fit() const
    {
        if (m_image.isNull())
            return 1;
        return std::min(1.0, std::min(width() / double(m_image.width()), height() / double(m_image.height())));
    }
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (m_image.isNull()) {
            p.setFont(ctx.type().body.font());
            p.setPen(ctx.ruvo().inkMuted);
            p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, card_texts::kViewerUnavailable);
            return;
        }
        const double s = fit() * m_zoom;
        const QSizeF size(m_image.width() * s, m_image.height() * s);
        const QPointF topLeft = QPointF(width() - size.width(), height() - size.height()) / 2 + m_pan;
        p.drawImage(QRectF(topLeft, size), m_image);
    }
    void wheelEvent(QWheelEvent *e) override
    {
        const double factor = std::pow(1.0015, e->angleDelta().y());
        const double next = std::clamp(m_zoom * factor, 1.0, 8.0);
        const QPointF centre = QPointF(width(), height()) / 2 + m_pan;
        const QPointF at = e->position() - centre;
        m_pan += at - at * (next / m_zoom);
        m_zoom = next;
        if (m_zoom == 1.0)
            m_pan = {};
        update();
        e->accept();
    }
    void mousePressEvent(QMouseEvent *e) override { m_drag = e->position(); }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (m_drag && m_zoom > 1.0) {
            m_pan += e->position() - *m_drag;
            m_drag = e->position();
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_drag.reset(); }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Plus || e->key() == Qt::Key_Equal)
            m_zoom = std::min(8.0, m_zoom * 1.25);
        else if (e->key() == Qt::Key_Minus)
            m_zoom = std::max(1.0, m_zoom / 1.25);
        else
            return QWidget::keyPressEvent(e);
        if (m_zoom == 1.0)
            m_pan = {};
        update();
    }

private:
    QImage m_image;
    double m_zoom = 1;
    QPointF m_pan;
    std::optional<QPointF> m_drag;
};

class ImageViewer : public QWidget {
public:
    ImageViewer(QImage image, const QString &name, QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("image-viewer"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 12);
        auto *top = new QHBoxLayout();
        auto *close = new IconButton(
            [](QPainter &p, const QRectF &r, const QColor &c) { RuvoGlyphPainter(RuvoGlyph::close, c).paint(p, r); },
            QStringLiteral("Close preview"), this);
        close->setObjectName(QStringLiteral("close-preview"));
        connect(close, &QAbstractButton::clicked, this, [this] {
            if (Route *route = Route::of(this))
                route->close();
        });
        top->addWidget(close);
        QLabel *title = textLabel(name, TextRole::rowTitle, Token::ink, this, QStringLiteral("image-viewer-name"));
        title->setWordWrap(false);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        top->addWidget(title, 1);
        column->addLayout(top);
        column->addWidget(new ZoomView(std::move(image), name, this), 1);
        QLabel *hint = textLabel(QStringLiteral("Pinch or scroll to zoom"), TextRole::meta, Token::inkMuted, this,
                                 QStringLiteral("image-viewer-hint"));
        hint->setAlignment(Qt::AlignHCenter);
        column->addWidget(hint);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), RuvoContext::of(this).ruvo().canvas);
    }
};

} // namespace

QCoro::Task<std::optional<QString>> SystemSaveFileDialog::choosePlace(QString title, QString suggestedName)
{
    QPointer<QFileDialog> dialog = new QFileDialog(m_parent ? m_parent->window() : nullptr, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(suggestedName);
    std::optional<QString> chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [&chosen](const QString &file) { chosen = file; });
    dialog->open();
    QCoro::Task<bool> closing = awaitSignal(dialog.data(), &QDialog::finished);
    co_await std::move(closing);
    co_return chosen;
}

std::optional<QImage> PreviewCache::find(const QString &key, int width)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->key == key && it->width == width) {
            m_entries.splice(m_entries.begin(), m_entries, it);
            return m_entries.front().image;
        }
    }
    return std::nullopt;
}

void PreviewCache::insert(const QString &key, int width, const QImage &image)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->key == key && it->width == width) {
            m_bytes -= it->image.sizeInBytes();
            m_entries.erase(it);
            break;
        }
    }
    m_entries.push_front(Entry{key, width, image});
    m_bytes += image.sizeInBytes();
    // The newest stays even alone over the budget: it is on screen.
    while (m_bytes > kMaxBytes && m_entries.size() > 1) {
        m_bytes -= m_entries.back().image.sizeInBytes();
        m_entries.pop_back();
    }
}

QCoro::Task<QByteArray> downloadAttachment(QPointer<RuvoApi> api, Attachment attachment, bool inlineForm,
                                           AbortSignal abort)
{
    if (!api)
        throw ApiException(0, attachment_texts::kDownloadUnreachable);
    QCoro::Task<QByteArray> fetching = attachmentBytes(*api, attachment, inlineForm, std::move(abort));
    co_return co_await std::move(fetching);
}

QCoro::Task<QImage> decodeAttachmentPreview(QByteArray bytes, int width)
{
    // Two at a time: a screen of large images must not hold all of them decoded at full size at once.
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool(qApp);
        p->setMaxThreadCount(2);
        return p;
    }();
    QFuture<QImage> decoding = QtConcurrent::run(pool, decodePreviewNow, std::move(bytes), width);
    QCoro::Task<QImage> waiting = awaitFuture(decoding);
    co_return co_await std::move(waiting);
}

AttachmentCard::AttachmentCard(RuvoApi *api, const Services &services, Attachment attachment, QWidget *parent)
    : QWidget(parent), m_api(api), m_services(services), m_attachment(std::move(attachment))
{
    setObjectName(QStringLiteral("attachment-card"));
    setMaximumWidth(kCardMaxWidth);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    const QString &name = m_attachment.name();

    if (m_attachment.isVoiceAudio()) {
        auto *actions = new QWidget(this);
        auto *row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        if (canShareAttachment(m_attachment, m_services)) {
            m_shareButton = actionGlyphButton(ActionGlyph::share, QStringLiteral("Share ") + name, actions);
            row->addWidget(m_shareButton);
        }
        m_saveButton = actionGlyphButton(ActionGlyph::download, QStringLiteral("Save ") + name, actions);
        m_saveButton->setObjectName(QStringLiteral("attachment-save"));
        m_saveBusy = new RuvoBusyRing(14, actions);
        m_saveBusy->setFixedSize(m_saveButton->sizeHint());
        m_saveBusy->hide();
        row->addWidget(m_saveBusy);
        row->addWidget(m_saveButton);
        const QPointer<RuvoApi> weakApi = m_api;
        const Attachment a = m_attachment;
        m_player = new VoiceNotePlayer([weakApi, a] { return downloadAttachment(weakApi, a, false); },
                                       QStringLiteral("Voice message"), Millis(0), environment()->players, this);
        m_voiceBox = new VoiceBox(m_player, actions, this);
        m_layout->addWidget(m_voiceBox);
    } else {
        if (m_attachment.isImage()) {
            auto *preview = new PreviewView(this, this);
            connect(preview, &QAbstractButton::clicked, this, [this] {
                if (m_previewState == PreviewState::ready)
                    openImage();
            });
            m_preview = preview;
            m_layout->addWidget(preview);
        }
        auto *row = new QHBoxLayout();
        row->setSpacing(4);
        auto *chip = new AttachmentFileChip(m_attachment, chipOpens(), this);
        m_chip = chip;
        connect(chip, &QAbstractButton::clicked, this, [this] {
            if (chipOpens())
                detach(open());
            else
                detach(save());
        });
        row->addWidget(chip);
        if (chipOpens()) {
            m_saveButton = actionGlyphButton(ActionGlyph::download, QStringLiteral("Save ") + name, this);
            m_saveButton->setObjectName(QStringLiteral("attachment-save"));
            row->addWidget(m_saveButton);
        }
        if (canShareAttachment(m_attachment, m_services)) {
            m_shareButton = actionGlyphButton(ActionGlyph::share, QStringLiteral("Share ") + name, this);
            row->addWidget(m_shareButton);
        }
        row->addStretch(1);
        m_layout->addLayout(row);
    }
    if (m_saveButton)
        connect(m_saveButton, &QAbstractButton::clicked, this, [this] { detach(save()); });
    if (m_shareButton) {
        m_shareButton->setObjectName(QStringLiteral("attachment-share"));
        connect(m_shareButton, &QAbstractButton::clicked, this, [this] {
            if (m_api)
                detach(shareAttachment(m_shareButton, m_services, *m_api, m_attachment));
        });
    }

    m_errorLabel = textLabel(QString(), TextRole::meta, Token::danger, this, QStringLiteral("attachment-error"));
    m_errorLabel->hide();
    m_layout->addWidget(m_errorLabel);

    if (m_attachment.isImage() && !m_attachment.isVoiceAudio())
        retryPreview();
}

AttachmentCard::~AttachmentCard() = default;

bool AttachmentCard::chipOpens() const
{
    return !m_attachment.isImage() && !m_attachment.isVoiceAudio() && attachmentOpenKind(m_attachment).has_value();
}

AttachmentEnvironment *AttachmentCard::environment() const { return attachmentEnvironmentOf(this); }

namespace {
// A box layout without height-for-width items answers -1: its size hint holds then.
int layoutHeight(const QLayout *layout, int width)
{
    const int h = layout->totalHeightForWidth(width);
    return h >= 0 ? h : layout->totalSizeHint().height();
}
} // namespace

int AttachmentCard::heightForWidth(int width) const { return layoutHeight(m_layout, std::min(width, kCardMaxWidth)); }

void AttachmentCard::setBusy(bool busy)
{
    m_busy = busy;
    if (auto *chip = dynamic_cast<AttachmentFileChip *>(m_chip))
        chip->setBusy(busy);
    if (m_saveButton)
        m_saveButton->setEnabled(!busy);
    if (m_saveBusy) {
        // The voice box shows its work in place of the save button.
        m_saveBusy->setVisible(busy);
        m_saveButton->setVisible(!busy);
    }
}

void AttachmentCard::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    if (m_error)
        announceAlert(m_errorLabel);
    updateGeometry();
}

void AttachmentCard::setPreview(PreviewState state)
{
    m_previewState = state;
    if (auto *preview = dynamic_cast<PreviewView *>(m_preview))
        preview->present(state, m_previewImage);
    updateGeometry();
}

void AttachmentCard::retryPreview()
{
    if (!m_attachment.isImage())
        return;
    detach(loadPreview());
}

QString AttachmentCard::cacheKey() const
{
    QString origin, user;
    if (m_api) {
        origin = m_api->origin();
        user = m_api->me() ? m_api->me()->id() : QString();
    }
    return origin + QLatin1Char(':') + user + QLatin1Char(':') + m_attachment.id();
}

int AttachmentCard::previewDecodeWidth() const
{
    return std::min(kPreviewDecodeWidth, int(std::ceil(kBoxMaxWidth * devicePixelRatioF())));
}

QCoro::Task<> AttachmentCard::loadPreview()
{
    const Guard guard = m_api ? m_api->guard(m_previews.next(this)) : m_previews.next(this);
    m_previewAbort.abort();
    m_previewAbort = AbortSignal(this);
    const AbortSignal abort = m_previewAbort;
    m_previewImage = QImage();
    const int width = previewDecodeWidth();
    const QString key = cacheKey();
    if (const std::optional<QImage> cached = environment()->previews.find(key, width)) {
        m_previewImage = *cached;
        setPreview(PreviewState::ready);
        co_return;
    }
    setPreview(PreviewState::loading);
    QByteArray bytes;
    bool failed = false;
    try {
        QCoro::Task<QByteArray> fetching = downloadAttachment(m_api, m_attachment, true, abort);
        bytes = co_await std::move(fetching);
    } catch (...) {
        failed = true;
    }
    if (!guard)
        co_return;
    if (failed) {
        setPreview(PreviewState::failed);
        co_return;
    }
    // Only the decoded preview is kept; the downloaded bytes go with this frame.
    QCoro::Task<QImage> decoding = decodeAttachmentPreview(std::exchange(bytes, {}), width);
    QImage image = co_await std::move(decoding);
    if (!guard)
        co_return;
    m_previewImage = image;
    if (!image.isNull())
        environment()->previews.insert(key, width, image);
    setPreview(image.isNull() ? PreviewState::undecodable : PreviewState::ready);
}

void AttachmentCard::openImage()
{
    if (!m_viewerLoading)
        detach(showFullImage());
}

QCoro::Task<> AttachmentCard::showFullImage()
{
    // The full image, fetched and decoded at its own size for zooming only now (the preview is
    // scaled to its box), and held by the view alone.
    const Guard guard = m_api ? m_api->guard(this) : Guard(this);
    m_viewerLoading = true;
    QImage full;
    try {
        QCoro::Task<QByteArray> fetching = downloadAttachment(m_api, m_attachment, true, AbortSignal(this));
        QByteArray bytes = co_await std::move(fetching);
        if (!guard)
            co_return;
        QCoro::Task<QImage> decoding = decodeAttachmentPreview(std::move(bytes), 0);
        full = co_await std::move(decoding);
    } catch (...) {
        // The view says the image is unavailable.
    }
    if (!guard)
        co_return;
    m_viewerLoading = false;
    auto *viewer = new ImageViewer(std::move(full), m_attachment.name());
    DialogOptions options;
    options.inset = QMargins(0, 0, 0, 0);
    options.width = 1'000'000;
    options.heightFraction = 1.0;
    options.name = QStringLiteral("image-view");
    openDialog(this, viewer, options);
}

QCoro::Task<> AttachmentCard::open()
{
    QCoro::Task<> opening = openFileOf(this, this, m_services.urlLauncher, m_api, m_attachment);
    co_await std::move(opening);
}

QCoro::Task<> AttachmentCard::save()
{
    QCoro::Task<> saving = saveFileOf(this, this, m_api, m_attachment);
    co_await std::move(saving);
}

MessageAttachments::MessageAttachments(RuvoApi *api, const Services &services, QList<Attachment> attachments,
                                       QWidget *parent)
    : QWidget(parent), m_api(api), m_services(services)
{
    setObjectName(QStringLiteral("message-attachments"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttachments(std::move(attachments));
}

QString MessageAttachments::keyOf(const Attachment &attachment) const
{
    QString origin, user;
    if (m_api) {
        origin = m_api->origin();
        user = m_api->me() ? m_api->me()->id() : QString();
    }
    return origin + QLatin1Char(':') + user + QLatin1Char(':') + attachment.id();
}

void MessageAttachments::setAttachments(QList<Attachment> attachments)
{
    QList<AttachmentCard *> cards;
    QList<QString> keys;
    for (const Attachment &a : attachments) {
        const QString key = keyOf(a);
        const qsizetype at = m_keys.indexOf(key);
        AttachmentCard *card = nullptr;
        if (at >= 0 && m_cards[at]) {
            card = m_cards[at];
            m_cards[at] = nullptr;
        } else {
            card = new AttachmentCard(m_api, m_services, a, this);
        }
        cards << card;
        keys << key;
    }
    for (AttachmentCard *old : std::as_const(m_cards))
        if (old)
            old->deleteLater();
    m_cards = cards;
    m_keys = keys;
    for (AttachmentCard *card : std::as_const(m_cards))
        card->show();
    updateGeometry();
    place();
}

// The cards are placed here, not by a layout: a layout would measure a card by its own inner
// layout and miss the card's height for its width.
int MessageAttachments::heightForWidth(int width) const
{
    int h = 0;
    for (AttachmentCard *card : m_cards)
        h += (h > 0 ? kCardGap : 0) + card->heightForWidth(std::min(width, kCardMaxWidth));
    return h;
}

void MessageAttachments::place()
{
    int y = 0;
    const int w = std::min(width(), kCardMaxWidth);
    for (AttachmentCard *card : std::as_const(m_cards)) {
        const int h = card->heightForWidth(w);
        card->setGeometry(0, y, w, h);
        y += h + kCardGap;
    }
}

void MessageAttachments::resizeEvent(QResizeEvent *) { place(); }

bool MessageAttachments::event(QEvent *e)
{
    // A card changed its size (a preview arrived, an error showed).
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(e);
}

QSize MessageAttachments::sizeHint() const { return {kCardMaxWidth, heightForWidth(kCardMaxWidth)}; }

std::function<QWidget *(const Message &, QWidget *)> attachmentCardsFor(RuvoApi *api, const Services &services)
{
    QPointer<RuvoApi> weak = api;
    return [weak, services](const Message &message, QWidget *parent) -> QWidget * {
        return new MessageAttachments(weak, services, message.attachments(), parent);
    };
}

} // namespace ruvo
