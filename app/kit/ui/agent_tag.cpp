/*
 * Measures, shortens and paints the agent chip and the name row that carries it. The chip's size
 * and drawing are static functions over a context widget, so the chip widget and rows that paint
 * their own content get the same result from the same theme. The name row keeps the full name and
 * gives its label a shortened copy. No layout manages the label and tag: fit() divides the current
 * width between them, so a change of name, width or font has to end there.
 */
#include "kit/ui/agent_tag.h"

#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/text_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace ruvo {

namespace {

constexpr int kTagPadH = 6;
constexpr int kTagPadV = 1;
constexpr int kTagGap = 8;

QFont badgeFont(const QWidget *w) { return RuvoContext::of(w).type().badge.font(); }

// The text in at most maxLines lines of width, the last cut with an ellipsis.
QString elideAgentName(const QString &text, const QFont &font, int width, int maxLines)
{
    if (width <= 0)
        return QString();
    const QFontMetrics fm(font);
    if (maxLines <= 1)
        return fm.elidedText(text, Qt::ElideRight, width);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QString out;
    for (int line = 0; line < maxLines; ++line) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(width);
        // A piece keeps the spaces at its end, so the joined pieces give back the original text
        // when nothing is cut. fit() relies on this when it compares the result with the full
        // name.
        const QString part = text.mid(l.textStart(), l.textLength());
        if (line == maxLines - 1) {
            // The last line takes all the text that is left, not just what the layout put on it: a
            // rest that fits passes unchanged, a longer one ends in the ellipsis.
            out += fm.elidedText(text.mid(l.textStart()), Qt::ElideRight, width);
            break;
        }
        out += part;
    }
    layout.endLayout();
    return out;
}

} // namespace

AgentTag::AgentTag(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("agent-tag"));
    setAccessibleName(kText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AgentTag::sizeFor(const QWidget *context)
{
    const QFontMetrics fm(badgeFont(context));
    // The final 2 is one pixel of border on each side: text 30 wide and 14 high gives 30 + 12 + 2
    // = 44 by 14 + 2 + 2 = 18.
    return QSize(fm.horizontalAdvance(kText) + 2 * kTagPadH + 2, fm.height() + 2 * kTagPadV + 2);
}

QSize AgentTag::sizeHint() const { return sizeFor(this); }

void AgentTag::paintAt(QPainter &p, QPointF at, const QWidget *context)
{
    const RuvoTokens &t = RuvoContext::of(context).ruvo();
    const QSize box = sizeFor(context);
    // The half-pixel offset puts the 1 px pen on whole pixels, and the size less one keeps the
    // stroke inside the box: a box 44 wide at x 0 is outlined from 0.5 to 43.5.
    const QRectF r(at.x() + 0.5, at.y() + 0.5, box.width() - 1, box.height() - 1);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.colour(Token::line), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 4, 4);
    p.setFont(badgeFont(context));
    p.setPen(t.colour(Token::inkMuted));
    p.drawText(r, Qt::AlignCenter, kText);
    p.restore();
}

bool AgentTag::event(QEvent *e)
{
    if (e->type() == RuvoThemeChangeEvent::eventType())
        updateGeometry();
    return QWidget::event(e);
}

void AgentTag::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintAt(p, QPointF(0, (height() - sizeHint().height()) / 2.0), this);
}

AgentName::AgentName(QString name, bool agent, TextRole role, Token colour, int maxLines, QWidget *parent)
    : QWidget(parent), m_name(std::move(name)), m_role(role), m_maxLines(std::max(1, maxLines))
{
    setObjectName(QStringLiteral("agent-name"));
    m_label = textLabel(QString(), role, colour, this);
    m_label->setWordWrap(m_maxLines > 1);
    // The label's font arrives with the theme it ends up under; the layout follows it.
    m_label->installEventFilter(this);
    if (agent)
        m_tag = new AgentTag(this);
    setAccessibleName(agent ? m_name + QStringLiteral(", ") + AgentTag::kText : m_name);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    fit();
}

void AgentName::setName(const QString &name)
{
    m_name = name;
    setAccessibleName(m_tag ? m_name + QStringLiteral(", ") + AgentTag::kText : m_name);
    updateGeometry();
    // A new name may leave the widget's size as it was, and then no resize event comes to do this.
    fit();
}

QFont AgentName::nameFont() const { return m_label->font(); }

QSize AgentName::sizeHint() const
{
    const QFontMetrics fm(nameFont());
    int w = fm.horizontalAdvance(m_name) + 2;
    int h = fm.height() * (m_maxLines > 1 ? 2 : 1);
    if (m_tag) {
        w += kTagGap + m_tag->sizeHint().width();
        h = std::max(h, m_tag->sizeHint().height());
    }
    return QSize(w, h);
}

QSize AgentName::minimumSizeHint() const
{
    const QFontMetrics fm(nameFont());
    // The name may shrink to its ellipsis; the tag never does.
    int w = fm.horizontalAdvance(QStringLiteral("…"));
    int h = fm.height();
    if (m_tag) {
        w += kTagGap + m_tag->sizeHint().width();
        h = std::max(h, m_tag->sizeHint().height());
    }
    return QSize(w, h);
}

void AgentName::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    fit();
}

bool AgentName::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_label && e->type() == QEvent::FontChange) {
        updateGeometry();
        // The filter runs before the label has handled its font change, and fit() sets the label's
        // text and geometry, so the call waits for the event loop.
        QMetaObject::invokeMethod(
            this, [this] { fit(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, e);
}

bool AgentName::event(QEvent *e)
{
    const bool handled = QWidget::event(e);
    // The label's theme reaches this widget while the label is being made.
    if (m_label && (e->type() == RuvoThemeChangeEvent::eventType() || e->type() == QEvent::Show)) {
        updateGeometry();
        fit();
    }
    return handled;
}

void AgentName::fit()
{
    const QFont font = nameFont();
    const QFontMetrics fm(font);
    // With a tag 44 wide and a name needing 82, a width of 300 gives the label 82 and puts the tag
    // at 90. A width of 120 leaves 120 - 52 = 68 for the label, so the name is cut and the tag
    // sits at 76. Below 52 the label gets 0 and no text.
    int room = width();
    if (m_tag)
        room -= kTagGap + m_tag->sizeHint().width();
    const int natural = fm.horizontalAdvance(m_name) + 2;
    // The name takes what it needs and no more, so the tag sits right after it.
    const int labelWidth = std::max(0, std::min(room, natural));
    const QString shown = elideAgentName(m_name, font, labelWidth, m_maxLines);
    m_label->setText(shown);
    m_label->setToolTip(shown == m_name ? QString() : m_name);
    const int labelHeight = m_maxLines > 1 ? m_label->heightForWidth(std::max(1, labelWidth)) : fm.height();
    m_label->setGeometry(0, std::max(0, (height() - labelHeight) / 2), labelWidth, std::min(height(), labelHeight));
    if (m_tag) {
        const QSize t = m_tag->sizeHint();
        m_tag->setGeometry(labelWidth + kTagGap, std::max(0, (height() - t.height()) / 2), t.width(), t.height());
    }
}

} // namespace ruvo
