/*
 * Shows one stored attachment as a chip with optional save and share buttons beside it and an
 * error line below. canOpen is the one test behind the verb, the separate save button and what a
 * tap on the chip does, so these agree with each other. The file work itself is done by openFileOf
 * and saveFileOf, which are given the chip as their target; setBusy and setError are the overrides
 * through which a FileActionTarget shows progress and failure. Clicks start the coroutines
 * detached, so nothing waits for them.
 */
#include "work/ui/work_file_chip.h"

#include "attachments/attachment_open.h"
#include "base/async.h"
#include "sharing/ui/share_out_actions.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/action_glyph.h"
#include "kit/ui/scope.h"
#include "kit/ui/text_label.h"
#include "work/ui/work_pane_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// Draws the glyph at twice the pixel density: a size of 16 gives a 32 by 32 pixmap, while the
// painter still works in a 16 by 16 space because the ratio is set before painting starts. The
// fill is needed because a new pixmap has undefined content.
QIcon actionIcon(ActionGlyph glyph, qreal size, const QColor &colour)
{
    const qreal dpr = 2;
    QPixmap pm(QSize(int(size * dpr), int(size * dpr)));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paintActionGlyph(p, QRectF(0, 0, size, size), glyph, colour);
    return QIcon(pm);
}

} // namespace

WorkFileChip::WorkFileChip(RuvoApi *api, const Services &services, Attachment attachment, QWidget *parent)
    : QWidget(parent), m_api(api), m_services(services), m_attachment(std::move(attachment))
{
    setObjectName(QStringLiteral("work-file-chip"));
    const QString name = m_attachment.name();
    const QString size = attachmentSize(m_attachment.size());
    const bool phone = phoneOf(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    WorkChip::Args args;
    args.label = name;
    args.detail = size;
    // Voice audio is tested first, then images; everything else gets the general file glyph.
    args.glyph = m_attachment.isVoiceAudio() ? RuvoGlyph::mic
                 : m_attachment.isImage()    ? RuvoGlyph::photo
                                             : RuvoGlyph::file;
    if (phone)
        args.tapHeight = 44;
    args.semanticsLabel = verb() + QLatin1Char(' ') + name + QStringLiteral(", ") + size;
    args.tooltip = verb() + QLatin1Char(' ') + name;
    m_chip = new WorkChip(std::move(args), this);
    row->addWidget(m_chip, 0, Qt::AlignLeft);
    // The extra button exists when a tap on the chip opens the file. Otherwise the tap already
    // saves, and m_save stays null.
    if (canOpen()) {
        m_save = new QToolButton(this);
        m_save->setObjectName(QStringLiteral("work-file-save"));
        const RuvoContext ctx = RuvoContext::of(this);
        const qreal icon = ctx.type().phone ? 22 : 16;
        m_save->setIcon(actionIcon(ActionGlyph::download, icon, ctx.ruvo().inkMuted));
        m_save->setIconSize(QSize(int(icon), int(icon)));
        m_save->setToolTip(QStringLiteral("Save ") + name);
        m_save->setAccessibleName(QStringLiteral("Save ") + name);
        connect(m_save, &QToolButton::clicked, this, [this] { detach(save()); });
        row->addWidget(m_save, 0, Qt::AlignVCenter);
    }
    if (canShareAttachment(m_attachment, m_services)) {
        m_share = new QToolButton(this);
        m_share->setObjectName(QStringLiteral("work-file-share"));
        const RuvoContext ctx = RuvoContext::of(this);
        const qreal icon = ctx.type().phone ? 22 : 16;
        m_share->setIcon(actionIcon(ActionGlyph::share, icon, ctx.ruvo().inkMuted));
        m_share->setIconSize(QSize(int(icon), int(icon)));
        m_share->setToolTip(QStringLiteral("Share ") + name);
        m_share->setAccessibleName(QStringLiteral("Share ") + name);
        connect(m_share, &QToolButton::clicked, this, [this] {
            // The api is held by a QPointer and may be gone by the time of the click, in which
            // case nothing happens.
            if (m_api)
                detach(shareAttachment(m_share, m_services, *m_api, m_attachment));
        });
        row->addWidget(m_share, 0, Qt::AlignVCenter);
    }
    row->addStretch();
    column->addLayout(row);
    m_errorLabel = textLabel(QString(), TextRole::meta, Token::danger, this, QStringLiteral("work-file-error"));
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);
    // Sets the chip's first tap action, so it has to come after both m_chip and the optional
    // m_save exist.
    setBusy(false);
}

bool WorkFileChip::canOpen() const
{
    // Images and voice audio are ruled out before the open kind is asked for, so their chips save
    // on a tap even where an open kind exists.
    return !m_attachment.isImage() && !m_attachment.isVoiceAudio() && attachmentOpenKind(m_attachment).has_value();
}

void WorkFileChip::setBusy(bool busy)
{
    // While busy the chip has an empty tap and the save button is disabled, so neither can start a
    // second run; the share button is left alone. When the work ends, the tap is chosen again by
    // canOpen.
    m_busy = busy;
    m_chip->setBusy(busy);
    if (busy)
        m_chip->setTap({});
    else if (canOpen())
        m_chip->setTap([this] { detach(open()); });
    else
        m_chip->setTap([this] { detach(save()); });
    if (m_save)
        m_save->setEnabled(!busy);
}

void WorkFileChip::setError(std::optional<QString> error)
{
    // nullopt clears the text and hides the label. The announcement comes last, when the label
    // already holds the text and is no longer hidden.
    m_error = std::move(error);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    if (m_error)
        announceAlert(m_errorLabel);
}

QCoro::Task<> WorkFileChip::open()
{
    // The chip is passed twice, as it is both the widget the action starts from and the
    // FileActionTarget that reports back.
    QCoro::Task<> opening = openFileOf(this, this, m_services.urlLauncher, m_api, m_attachment);
    co_await std::move(opening);
}

QCoro::Task<> WorkFileChip::save()
{
    QCoro::Task<> saving = saveFileOf(this, this, m_api, m_attachment);
    co_await std::move(saving);
}

} // namespace ruvo
