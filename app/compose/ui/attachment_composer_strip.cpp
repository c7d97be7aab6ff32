/*
 * Shows the controller's state as chips, an upload row and an error row. A controller change, a
 * resize and a theme change all lead to rebuild(), which throws the chips away, makes new ones
 * through makeChip(), places them with layoutChips() and then updates the two rows. The rows live
 * as long as the strip, and their labels double as the record of the last text announced.
 * layoutChips() leaves the chips' height in m_chipsHeight for sizeHint(), so it has to run before
 * the parent layout asks again. Without a controller the strip is empty.
 */
#include "compose/ui/attachment_composer_strip.h"

#include "compose/attachment_drafts.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/text_label.h"
#include "server/attachment.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace ruvo {

namespace {

constexpr int kStripGap = 8;

// A 16-pixel circle: the share sent as an arc, turning without a value, a still icon when the
// platform asks for reduced motion.
class ProgressCircle : public QWidget {
public:
    explicit ProgressCircle(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(16, 16);
        m_ring = new RuvoBusyRing(16, this);
        m_ring->move(0, 0);
        m_ring->hide();
    }
    // Chooses one of three looks: still shows the icon whatever the progress, no value shows the
    // turning ring, a value shows the arc. The ring is a child that draws itself, so paintEvent()
    // has nothing to paint in the second case.
    void setProgress(std::optional<double> progress, bool still)
    {
        m_progress = progress;
        m_still = still;
        m_ring->setVisible(!still && !progress);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_still) {
            p.drawImage(QPointF(-2.5, -2.5),
                        renderRuvoGlyph(RuvoGlyph::attach, ctx.ruvo().accent, QSizeF(16, 16), devicePixelRatioF()));
            return;
        }
        if (!m_progress)
            return;
        // The pen is 2.5 wide and reaches 1.25 to each side of its line, so an inset of 1.5 keeps
        // the circle inside the 16-pixel widget.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        p.setPen(QPen(ctx.ruvo().fillStrong, 2.5));
        p.drawEllipse(box);
        p.setPen(QPen(ctx.ruvo().accent, 2.5, Qt::SolidLine, Qt::FlatCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. 90 * 16
        // is therefore the top, and the negative span runs clockwise: a progress of 0.25 gives
        // -1440, a quarter turn. The bound keeps a value outside 0 to 1 from drawing more than a
        // full circle or a backward arc.
        p.drawArc(box, 90 * 16, -int(std::lround(qBound(0.0, *m_progress, 1.0) * 360 * 16)));
    }

private:
    RuvoBusyRing *m_ring;
    std::optional<double> m_progress;
    bool m_still = false;
};

QLabel *glyphLabel(QWidget *parent, RuvoGlyph glyph, const QColor &colour, int size)
{
    QLabel *label = pictureLabel(parent);
    label->setFixedSize(size, size);
    // The colour is fixed in the pixmap, so a theme change needs a new label; rebuild() makes one
    // with each chip.
    label->setPixmap(ruvoGlyphIcon(glyph, colour).pixmap(QSize(size, size), parent->devicePixelRatioF()));
    return label;
}

} // namespace

QString attachmentUploadText(const std::optional<QString> &name, const std::optional<double> &progress)
{
    if (!name)
        return QStringLiteral("Choosing files…");
    // Just the exact value 1.0 counts as finishing. 0.999 still reads as uploading, and rounding
    // down shows it as 99%, not 100%.
    if (progress && *progress == 1.0)
        return QStringLiteral("Finishing %1…").arg(*name);
    QString text = QStringLiteral("Uploading %1…").arg(*name);
    // Formatted apart from the name and then appended, so a file name that contains "%1" is not
    // filled in with the percentage.
    if (progress)
        text += QStringLiteral(" %1%").arg(int(std::floor(*progress * 100)));
    return text;
}

AttachmentComposerStrip::AttachmentComposerStrip(AttachmentDraftController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("attachmentComposerStrip"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_chips = new QWidget(this);
    m_chips->setObjectName(QStringLiteral("attachmentChips"));
    m_column->addWidget(m_chips);

    m_uploadRow = new QWidget(this);
    m_uploadRow->setObjectName(QStringLiteral("attachmentUploadRow"));
    auto *upload = new QHBoxLayout(m_uploadRow);
    upload->setContentsMargins(0, 0, 0, kStripGap);
    upload->setSpacing(kStripGap);
    m_progress = new ProgressCircle(m_uploadRow);
    m_uploadText =
        textLabel(QString(), TextRole::preview, Token::inkMuted, m_uploadRow, QStringLiteral("attachmentUploadText"));
    m_uploadText->setWordWrap(false);
    upload->addWidget(m_progress);
    upload->addWidget(m_uploadText, 1);
    m_column->addWidget(m_uploadRow);

    m_errorRow = new QWidget(this);
    m_errorRow->setObjectName(QStringLiteral("attachmentErrorRow"));
    auto *error = new QHBoxLayout(m_errorRow);
    error->setContentsMargins(0, 0, 0, kStripGap);
    error->setSpacing(kStripGap);
    m_errorIcon = pictureLabel(m_errorRow);
    m_errorIcon->setFixedSize(16, 16);
    m_errorText =
        textLabel(QString(), TextRole::preview, Token::danger, m_errorRow, QStringLiteral("attachmentErrorText"));
    error->addWidget(m_errorIcon, 0, Qt::AlignTop);
    error->addWidget(m_errorText, 1);
    m_column->addWidget(m_errorRow);

    // The listener reports later changes only; the rebuild() after it shows what the controller
    // holds already.
    if (m_controller)
        m_listener = m_controller->listen(this, [this] { rebuild(); });
    rebuild();
}

// Parents the chip to m_chips without adding it to a layout, so it has no position until
// layoutChips() has run. labelWidth is the limit in pixels for the name and size together.
QWidget *AttachmentComposerStrip::makeChip(const Attachment &attachment, int labelWidth)
{
    const RuvoContext ctx = RuvoContext::of(this);
    const bool phone = ctx.type().phone;
    auto *chip = new QFrame(m_chips);
    chip->setObjectName(QStringLiteral("attachmentChip"));
    chip->setToolTip(attachment.name());
    // layoutChips() reads this back as chip->height(), so it must be fixed before the chip is
    // placed.
    chip->setFixedHeight(int(phone ? ctx.type().controlSize : ctx.type().compactControlHeight) + 4);
    chip->setAutoFillBackground(true);
    QPalette palette = chip->palette();
    palette.setColor(QPalette::Window, ctx.ruvo().fillSubtle);
    chip->setPalette(palette);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 0, 2, 0);
    row->setSpacing(6);
    const RuvoGlyph glyph = attachment.isVoiceAudio() ? RuvoGlyph::mic
                            : attachment.isImage()    ? RuvoGlyph::photo
                                                      : RuvoGlyph::file;
    row->addWidget(glyphLabel(chip, glyph, ctx.ruvo().inkMuted, 16));
    QLabel *label = textLabel(QString(), TextRole::preview, std::nullopt, chip, QStringLiteral("attachmentChipLabel"));
    label->setWordWrap(false);
    const QString full = attachment.name() + QStringLiteral(" · ") + attachmentSize(attachment.size());
    // The visible text may be cut short, so the accessible name keeps it whole.
    label->setAccessibleName(full);
    label->setText(label->fontMetrics().elidedText(full, Qt::ElideRight, labelWidth));
    label->setMaximumWidth(labelWidth);
    row->addWidget(label);
    auto *remove = new QToolButton(chip);
    remove->setObjectName(QStringLiteral("attachmentRemove"));
    remove->setToolTip(QStringLiteral("Remove %1").arg(attachment.name()));
    remove->setAccessibleName(remove->toolTip());
    remove->setIcon(ruvoGlyphIcon(RuvoGlyph::close, ctx.ruvo().inkMuted));
    remove->setIconSize(QSize(14, 14));
    remove->setFocusPolicy(Qt::StrongFocus);
    setButtonKind(remove, ButtonKind::icon);
    // Set once per chip: a change of busy() reaches the button because rebuild() makes a new one.
    remove->setEnabled(m_controller && !m_controller->busy());
    // The click handler keeps a weak pointer, since the controller may be gone by then, and its
    // own copy of the attachment, since the parameter refers to a list that rebuild() drops when
    // it returns.
    const QPointer<AttachmentDraftController> controller = m_controller;
    connect(remove, &QToolButton::clicked, this, [controller, attachment] {
        if (controller)
            controller->remove(attachment);
    });
    row->addWidget(remove);
    return chip;
}

void AttachmentComposerStrip::rebuild()
{
    const RuvoContext ctx = RuvoContext::of(this);
    // Keeps the keyboard on the strip when the focused chip goes away.
    const bool hadFocus = m_chips->isAncestorOf(QApplication::focusWidget());
    // The focused chip's index is taken before the chips are hidden, because hiding the focused
    // widget moves the focus elsewhere.
    const QList<QWidget *> oldChips = m_chips->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    qsizetype focusAt = 0;
    for (qsizetype i = 0; i < oldChips.size(); ++i)
        if (oldChips[i]->isAncestorOf(QApplication::focusWidget()))
            focusAt = i;
    // Later: a chip's own remove button may be what brought us here.
    for (QWidget *old : oldChips) {
        old->hide();
        // Detached at once, so that the searches for children below and in layoutChips() find the
        // new chips alone while the old ones wait for deletion.
        old->setParent(nullptr);
        old->deleteLater();
    }
    const QList<Attachment> files = m_controller ? m_controller->attachments() : QList<Attachment>();
    // Leaves 110 pixels of the strip's width for the rest: a width of 300 gives 190, 400 is held
    // to 240, and 100 would give -10 and is raised to 40.
    const int labelWidth = qBound(40, width() - 110, 240);
    for (const Attachment &a : files)
        makeChip(a, labelWidth)->show();
    m_chips->setVisible(!files.isEmpty());
    layoutChips();
    // The chip in the same place takes the keys: the same file after any other change, its
    // neighbour after a removal.
    if (hadFocus && !files.isEmpty()) {
        const QList<QToolButton *> removes = m_chips->findChildren<QToolButton *>();
        // Buttons come in chip order, one per chip. After the last of three chips is removed,
        // focusAt is 2 and two remain, so the index becomes 1, the new last chip.
        removes[std::min(focusAt, removes.size() - 1)]->setFocus();
    }

    const bool busy = m_controller && m_controller->busy();
    m_uploadRow->setVisible(busy);
    if (busy) {
        // The member is a plain QWidget because ProgressCircle is local to this source; the cast
        // holds as long as the constructor creates it as one.
        static_cast<ProgressCircle *>(m_progress)->setProgress(m_controller->uploadProgress(), reducedMotionAt(this));
        const QString text = attachmentUploadText(m_controller->uploadName(), m_controller->uploadProgress());
        // Progress can change far more often than the sentence: 41.2% and 41.9% give the same
        // text, so the second is not announced again.
        if (text != m_uploadText->text()) {
            m_uploadText->setText(text);
            announceAlert(m_uploadText);
        }
    }

    const std::optional<QString> error = m_controller ? m_controller->error() : std::nullopt;
    m_errorRow->setVisible(bool(error));
    if (error) {
        m_errorIcon->setPixmap(
            ruvoGlyphIcon(RuvoGlyph::info, ctx.ruvo().danger).pixmap(QSize(16, 16), devicePixelRatioF()));
        if (*error != m_errorText->text()) {
            m_errorText->setText(*error);
            announceAlert(m_errorText);
        }
    }
    updateGeometry();
}

// Fills rows from left to right and starts a new one when the next chip does not fit. In a width
// of 300 with chips of 140, 120 and 100, the second starts at 148 and ends at 268; the third would
// run from 276 to 376, so it goes to the next row.
void AttachmentComposerStrip::layoutChips()
{
    const int width = qMax(this->width(), 1);
    int x = 0, y = 0, rowHeight = 0;
    for (QWidget *chip : m_chips->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // A chip wider than the strip is cut to its width. Such a chip stands first in its row,
        // where the x > 0 test below keeps it from wrapping again and leaving an empty row.
        const QSize size = chip->sizeHint().boundedTo(QSize(width, chip->height()));
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += rowHeight + kStripGap;
            rowHeight = 0;
        }
        chip->setGeometry(x, y, size.width(), chip->height());
        x += size.width() + kStripGap;
        rowHeight = qMax(rowHeight, chip->height());
    }
    // Includes a gap under the last row, as the other rows have in their margins. Two rows of
    // 32-pixel chips give y = 40 and a height of 80; no chips give 0.
    m_chipsHeight = rowHeight > 0 ? y + rowHeight + kStripGap : 0;
    m_chips->setFixedHeight(m_chipsHeight);
}

QSize AttachmentComposerStrip::sizeHint() const
{
    // A wrapping sentence is as high as it is at this width, not at the label's own guess.
    const auto rowHeight = [this](const QWidget *row) {
        return row->hasHeightForWidth() && width() > 0 ? row->heightForWidth(width()) : row->sizeHint().height();
    };
    // isVisibleTo() answers as if the strip itself were shown, so the hint is right before its
    // first show, when isVisible() would be false throughout.
    int height = m_chips->isVisibleTo(this) ? m_chipsHeight : 0;
    if (m_uploadRow->isVisibleTo(this))
        height += rowHeight(m_uploadRow);
    if (m_errorRow->isVisibleTo(this))
        height += rowHeight(m_errorRow);
    return QSize(240, height);
}

void AttachmentComposerStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Both the length of the labels and the wrapping depend on the width, so the chips are made
    // anew, not just moved.
    rebuild();
}

bool AttachmentComposerStrip::event(QEvent *event)
{
    if (event->type() == RuvoThemeChangeEvent::eventType())
        rebuild();
    return QWidget::event(event);
}

} // namespace ruvo
