/*
 * Makes the labels that show text or pictures, and gives headings their role for assistive
 * technology. Both textLabel overloads go through plainLabel, which creates the widget, marks a
 * heading and sets the text; the caller then adds font and colour. Marking only sets a property: a
 * factory installed at the first marking reads it when Qt builds a widget's accessible interface.
 */
#include "kit/ui/text_label.h"

#include "kit/theme/ui/widget_look.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QVBoxLayout>

namespace ruvo {

namespace {

constexpr char kHeadingProp[] = "ruvoHeading";

// A label of its own class: Qt's accessibility for plain labels answers before installed
// factories are asked about "QLabel", so headings need a class name of their own.
class HeadingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

class HeadingAccessible : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override
    {
        // QAccessibleWidget does not look at a label's text, so a heading without an accessible
        // name would otherwise go unnamed.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            if (auto *label = qobject_cast<QLabel *>(widget()))
                return label->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *headingFactory(const QString &, QObject *object)
{
    // Qt offers non-widget objects here too, so the type is checked before the cast. An unset
    // property reads as false, and null leaves the object to other factories.
    if (object && object->isWidgetType() && object->property(kHeadingProp).toBool())
        return new HeadingAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

void ensureHeadingFactory()
{
    // The initialiser of a local static runs once, so later headings install nothing.
    static const bool installed = [] {
        QAccessible::installFactory(headingFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

namespace {

QLabel *plainLabel(const QString &text, QWidget *parent, const QString &name, LabelKind kind)
{
    QLabel *label = kind == LabelKind::heading ? new HeadingLabel(parent) : new QLabel(parent);
    // Marked before anything is set: setting text already makes Qt build (and keep) the label's
    // accessible interface.
    if (kind == LabelKind::heading)
        markHeading(label);
    // Set before the text: under QLabel's default AutoText, "<b>x</b>" would first be taken as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

} // namespace

QLabel *textLabel(const QString &text, TextRole role, std::optional<Token> colour, QWidget *parent, const QString &name,
                  LabelKind kind)
{
    QLabel *label = plainLabel(text, parent, name, kind);
    setTextRole(label, role, colour);
    return label;
}

QLabel *textLabel(const QString &text, const QFont &font, Token colour, QWidget *parent, const QString &name)
{
    QLabel *label = plainLabel(text, parent, name, LabelKind::text);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

QLabel *pictureLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QWidget *labelledField(const QString &caption, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel *label = textLabel(caption, TextRole::label, Token::inkMuted, box);
    label->setBuddy(field);
    column->addWidget(label);
    // The box becomes the field's owner, whatever parent it had.
    field->setParent(box);
    column->addWidget(field);
    return box;
}

void markHeading(QWidget *widget)
{
    ensureHeadingFactory();
    widget->setProperty(kHeadingProp, true);
}

void announceAlert(QWidget *widget)
{
    // Also false while a parent is hidden. The alert is dropped, not kept for later, so show the
    // widget first.
    if (!widget->isVisible())
        return;
    QAccessibleEvent ev(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&ev);
}

} // namespace ruvo

#include "text_label.moc"
