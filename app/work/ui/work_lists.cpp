/*
 * Builds the decision, task and file lists of a channel's work from WorkspaceWorkData, together
 * with the decision card, the review flow and the file rows. Each list listens for the data's
 * changed signal, builds all its widgets anew in rebuild and hands them to WorkListFrame::present,
 * which replaces the old ones and puts the keyboard focus back. Because cards and rows are
 * short-lived, the state of a review is kept in DecisionReviews, a child of the data that the
 * cards read and listen to. Coroutines here can therefore outlive the widget that started them,
 * and they check a guard or a QPointer after each wait before touching it again.
 */
#include "work/ui/work_lists.h"
#include "kit/ui/grapheme_fields.h"
#include "work/ui/decision_context_panel.h"
#include "work/ui/work_editor_rows.h"

#include "base/api_exception.h"
#include "base/api_failure.h"
#include "base/async.h"
#include "base/guard.h"
#include "base/plural.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/workspace_motion.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/clamped_text.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/outlined_controls.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/row_group.h"
#include "kit/ui/rule_line.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"
#include "kit/ui/workspace_motion_effects.h"
#include "kit/ui/wrap_row.h"
#include "server/api.h"
#include "server/attachment.h"
#include "work/ui/work_editor_frame.h"
#include "work/ui/work_file_chip.h"
#include "kit/ui/focus_path.h"
#include "work/ui/work_pane_controls.h"
#include "work/ui/work_pane_rows.h"
#include "work/work_words.h"
#include "work/workspace_work.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace ruvo {

namespace {

void clearLayout(QLayout *layout)
{
    // Widgets are deleted at once instead of by deleteLater, so cards() and rows(), which search
    // the column's children, do not find old entries beside the new ones after a rebuild.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *l = item->layout())
            clearLayout(l), delete l;
        delete item;
    }
}

// A title that opens the decision: body text at weight 600, a focus ring when reached by keyboard.
class TitleButton : public QAbstractButton {
public:
    TitleButton(const QString &text, QWidget *parent) : QAbstractButton(parent)
    {
        setText(text);
        setAccessibleName(text);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QFont titleFont() const
    {
        // The font is looked up on each use, so measuring and painting both follow the type set in
        // force at that moment.
        QFont f = RuvoContext::of(this).type().body.font();
        f.setWeight(QFont::DemiBold);
        return f;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        const QFontMetrics fm(titleFont());
        // The 4 px taken from the width and added to the height are the 2 px inset on each side in
        // paintEvent; the two have to change together. At a width of 204 the text wraps within
        // 200. The tall rectangle leaves the height open.
        return fm.boundingRect(QRect(0, 0, std::max(1, w - 4), 10'000), Qt::TextWordWrap, text()).height() + 4;
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(titleFont());
        // A short title asks for its own width plus the inset. One that would run to 800 px asks
        // for 520 and the height its wrapped lines need there.
        const int w = std::min(fm.horizontalAdvance(text()) + 4, 520);
        return QSize(w, heightForWidth(w));
    }
    QSize minimumSizeHint() const override { return QSize(40, QFontMetrics(titleFont()).height() + 4); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.fillSubtle);
            p.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        if (showsFocusRing(this)) {
            p.setPen(QPen(t.emphasis, 2));
            p.setBrush(Qt::NoBrush);
            // The pen is 2 px wide and centred on its path, so the ring is drawn 1 px inside the
            // edge to keep it from being clipped.
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
        p.setFont(titleFont());
        p.setPen(t.ink);
        p.drawText(QRectF(rect()).adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text());
    }
};

// "Waiting on you" in the waiting colours.
class SlotBadge : public QWidget {
public:
    explicit SlotBadge(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("waiting-on-you"));
        setAccessibleName(text());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    static QString text() { return QStringLiteral("Waiting on you"); }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(RuvoContext::of(this).type().badge.font());
        // Leaves 6 px on either side of the text. The height is at least 20: a font 14 px high
        // gives 20, one 22 px high gives 26. Rounding up keeps fractional widths from cutting the
        // last letter.
        return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 12)),
                     int(std::ceil(std::max<qreal>(20, fm.height() + 4))));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        const RuvoTokens &t = ctx.ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOutlinedBox(p, QRectF(rect()), t.signal, t.highlight, 4);
        p.setFont(ctx.type().badge.font());
        p.setPen(t.ink);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// A rounded box on a surface with a hairline border.
class CardSurface : public QWidget {
public:
    // Keeps the token and not a colour; the colour is looked up at each paint, so a theme change
    // needs no update here.
    CardSurface(Token fill, qreal radius, QWidget *parent) : QWidget(parent), m_fill(fill), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOutlinedBox(p, QRectF(rect()), t.line, t.colour(m_fill), m_radius);
    }

private:
    Token m_fill;
    qreal m_radius;
};

} // namespace

// ---- words ----

QString decisionMeta(const WorkspaceWorkData &data, const json::Object &decision, bool withWhen, const QDateTime &now)
{
    QStringList parts;
    // Without an account this is empty. Both comparisons below run on ids already found to be
    // non-empty, so nobody is then taken for "you".
    const QString me = data.accountId().value_or(QString());
    const QString by = json::textOrEmpty(decision, "created_by");
    if (!by.isEmpty())
        parts << (by == me ? QStringLiteral("Proposed by you")
                           : QStringLiteral("Proposed by ") + workPersonName(data.members(), by));
    if (withWhen) {
        QString at = workText(decision.if_contains("created_at"));
        // The first history entry stands in when the created_at key is absent altogether; a key
        // that is present but empty does not trigger this. An empty result leaves the time out of
        // the line.
        if (!decision.contains("created_at")) {
            const json::Value *history = decision.if_contains("history");
            if (history && history->is_array() && !history->as_array().empty() && history->as_array()[0].is_object())
                at = workText(history->as_array()[0].as_object().if_contains("at"));
        }
        const QString when = workWhen(at, now);
        if (!when.isEmpty())
            parts << when;
    }
    const QString approver = json::textOrEmpty(decision, "approver_id");
    if (!approver.isEmpty())
        parts << (approver == me ? QStringLiteral("approver: you")
                                 : QStringLiteral("approver: ") + workPersonName(data.members(), approver));
    // Parts with nothing to say were not added, so the separator stands between real parts, as in
    // "Proposed by you · approver: you".
    return parts.join(QStringLiteral(" · "));
}

// ---- review note ----

QCoro::Task<std::optional<QString>> askReviewNote(QWidget *context)
{
    // Shows a dialog with one text field and suspends until it closes. The answer is the trimmed
    // note, or nullopt when the dialog ended without one.
    auto *panel = new DialogPanel(QStringLiteral("What needs to change?"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(textLabel(QStringLiteral("Review note"), TextRole::label, Token::inkMuted, body));
    auto *field = new QPlainTextEdit(body);
    field->setObjectName(QStringLiteral("review-note"));
    field->setAccessibleName(QStringLiteral("Review note"));
    field->setPlaceholderText(QStringLiteral("Give the owner a clear next step."));
    field->setTabChangesFocus(true);
    const int line = QFontMetrics(field->font()).lineSpacing();
    // Room for five lines plus 16 px for the frame and margins.
    field->setFixedHeight(line * 5 + 16);
    // Keeps the dialog inside a narrow window: one 500 px wide gives a field of at least 380, and
    // from 540 on, or without a context, it is 420.
    field->setMinimumWidth(std::min(420, context ? context->window()->width() - 120 : 420));
    column->addWidget(field);
    QLabel *counter = textLabel(QStringLiteral("0/2000"), TextRole::meta, Token::inkMuted, body);
    counter->setAlignment(Qt::AlignRight);
    column->addWidget(counter);
    limitGraphemes(field, 2000);
    countGraphemes(field, counter, 2000);
    panel->setBody(new OutlinedControls(body));
    panel->addAction(QStringLiteral("Cancel"), std::any(), ActionLook::text, QStringLiteral("review-cancel"));
    QPushButton *send = panel->addAction(QStringLiteral("Request changes"), std::any(), ActionLook::filled,
                                         QStringLiteral("review-request"));
    // The answer is the text as it stands when pressed.
    QObject::disconnect(send, &QPushButton::clicked, nullptr, nullptr);
    // addAction was given an empty answer because the text is not known yet when the button is
    // made. The existing clicked connections were therefore dropped above, and this handler reads
    // the field at the moment of the press.
    QObject::connect(send, &QPushButton::clicked, panel, [panel, field] {
        if (Route *route = Route::of(panel))
            route->close(std::any(field->toPlainText().trimmed()));
    });
    DialogOptions options;
    options.name = QStringLiteral("review-note");
    Route *route = openDialog(context, panel, options);
    field->setFocus(Qt::OtherFocusReason);
    QCoro::Task<std::any> waiting = routeAnswer(route);
    const std::any answer = co_await std::move(waiting);
    // The pointer form of any_cast gives null for an empty answer, as Cancel sends, and does not
    // throw. A note left blank is still a QString, so it comes back as an empty text and not as
    // nullopt.
    if (const QString *note = std::any_cast<QString>(&answer))
        co_return *note;
    co_return std::nullopt;
}

// ---- reviews ----

DecisionReviews::DecisionReviews(WorkspaceWorkData *data) : QObject(data), m_data(data)
{
    // of() finds the object by this name, so the two have to match.
    setObjectName(QStringLiteral("decision-reviews"));
}

DecisionReviews *DecisionReviews::of(WorkspaceWorkData *data)
{
    // One object per work data, made on first use and owned by the data as its child. Every card
    // of that data thus shares the same states, and a card built in the middle of a review picks
    // up where the old one stood.
    if (auto *found =
            data->findChild<DecisionReviews *>(QStringLiteral("decision-reviews"), Qt::FindDirectChildrenOnly))
        return found;
    return new DecisionReviews(data);
}

void DecisionReviews::set(const QString &id, State state)
{
    // The state is stored before the signal goes out, because listeners read it back from here.
    m_states.insert(id, std::move(state));
    emit changed(id);
}

// Runs one review from start to finish: an optional note, the request, then the outcome as a snack
// bar or an error in the state. The decision is taken by value, since the card that passed it may
// be rebuilt while this waits.
QCoro::Task<> DecisionReviews::review(QWidget *from, json::Object decision, QString action)
{
    const QString id = json::textOrEmpty(decision, "id");
    // One review at a time for each decision; a second call is dropped without a message. Other
    // decisions are not held up.
    if (m_states.value(id).busy)
        co_return;
    const Guard guard(this);
    // Looked up before the first wait, while the widget is known to exist; it may be gone by the
    // time the success message is due.
    QPointer<SnackBarHost> snacks = from ? scopeOf<SnackBarHost>(from) : nullptr;
    QString note;
    if (action == QLatin1String("request_changes")) {
        const QPointer<QWidget> context(from);
        QCoro::Task<std::optional<QString>> asking = askNote(from);
        const std::optional<QString> answer = co_await std::move(asking);
        // Everything may have changed while the dialog was open, so all of it is checked again:
        // this object, the widget that asked, whether a note was given at all, and whether another
        // review of the same decision has started since. The decision is not marked busy until
        // after this point.
        if (!guard || !context || !answer || m_states.value(id).busy)
            co_return;
        note = *answer;
    }
    set(id, State{true, std::nullopt});
    // The exception is carried out of the handler because a coroutine may not co_await inside a
    // catch block, and the conflict path below has to wait for a reload.
    std::exception_ptr failure;
    try {
        QCoro::Task<> sending = m_data->review(decision, action, note);
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing may be touched once this object is gone, and data already disposed of has no card
    // left to tell.
    if (!guard || m_data->disposed())
        co_return;
    if (!failure) {
        if (snacks)
            snacks->showSnackBar(action == QLatin1String("approve") ? kApproved : kChangesRequested,
                                 std::chrono::seconds(3));
        set(id, State{});
        co_return;
    }
    set(id, State{true, failureMessageOf(failure).value_or(WorkspaceWorkData::kUnreachable)});
    // The error is now set but busy is still true, so the buttons stay disabled through a reload.
    // For a 409 the states run from busy, to busy with error, to the reload, to idle with error.
    bool conflict = false;
    try {
        // Rethrowing is how the type behind the exception_ptr is recovered. Anything other than an
        // ApiException leaves conflict false and is swallowed, its text having been stored
        // already.
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        conflict = e.status() == 409;
    } catch (...) {
    }
    if (conflict) {
        // The decision changed meanwhile: show it as it now stands.
        QCoro::Task<> reloading = m_data->refresh();
        co_await std::move(reloading);
        if (!guard)
            co_return;
    }
    set(id, State{false, m_states.value(id).error});
}

// ---- decision card ----

DecisionCard::DecisionCard(WorkspaceWorkData *data, json::Object decision, std::function<void()> open, bool inlineForm,
                           QWidget *parent)
    : QWidget(parent), m_data(data), m_decision(std::move(decision)), m_open(std::move(open)), m_inline(inlineForm)
{
    setObjectName(QStringLiteral("decision-card"));
    // Its height follows the width it is given: capped at its hint (taken on the widest card), a
    // narrower card cut the lines its summary wraps into.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    const bool phone = phoneOf(this);
    QString status = json::textOrEmpty(m_decision, "status");
    // A decision without a status gets the pending badge, in step with statusLabel, which falls
    // back to "Pending" as well.
    if (status.isEmpty())
        status = QStringLiteral("pending");
    // Decides both the "Waiting on you" badge and the buttons: those who may review get Approve
    // and Request changes, everyone else gets View context.
    const bool reviewable = data->canReview(m_decision);
    const QString proposal = json::textOrEmpty(m_decision, "body").trimmed();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    const QString badgeKey =
        (m_inline ? QStringLiteral("inline-decision-") : QStringLiteral("decision-")) + decisionId();
    top->addWidget(new WorkStatusBadge(status, statusLabel(), RuvoGlyph::approval, this, badgeKey), 0, Qt::AlignLeft);
    if (reviewable)
        top->addWidget(new SlotBadge(this));
    top->addStretch();
    column->addLayout(top);
    column->addSpacing(8);
    auto *title = new TitleButton(json::textOrEmpty(m_decision, "title"), this);
    title->setObjectName(QStringLiteral("decision-title"));
    connect(title, &QAbstractButton::clicked, this, [this] {
        if (m_open)
            m_open();
    });
    column->addWidget(title);
    if (!m_inline && !proposal.isEmpty()) {
        column->addSpacing(4);
        // At most two lines in the type set in force where the card is shown (a phone's is larger
        // than the one the card is made in).
        auto *body = new ClampedText(TextRole::preview, Token::inkMuted, this);
        body->setObjectName(QStringLiteral("decision-proposal"));
        body->setText(proposal);
        body->setMaxLines(2);
        column->addWidget(body);
    }
    // The time is left out in the inline form on a phone, where the line has the least room.
    m_metaText = decisionMeta(*data, m_decision, !(m_inline && phone), workClock(*data->services().clock));
    if (!m_metaText.isEmpty()) {
        column->addSpacing(4);
        column->addWidget(
            textLabel(m_metaText, TextRole::meta, Token::inkMuted, this, QStringLiteral("decision-meta")));
    }

    // Matches the decision's evidence ids against the data's files. The result follows the order
    // of the files, and an id with no matching file is passed over.
    const QStringList ids = workIds(m_decision.if_contains("evidence_attachment_ids"));
    QList<json::Object> evidence;
    for (const json::Object &f : data->files()) {
        if (ids.contains(json::textOrEmpty(f, "id")))
            evidence << f;
    }
    if (!evidence.isEmpty()) {
        column->addSpacing(8);
        auto *chips = new QHBoxLayout;
        chips->setSpacing(8);
        // At most three chips are made and the rest become a number: five files give three chips
        // and "+2 more". m_evidence records the names that got a chip.
        for (int i = 0; i < std::min<qsizetype>(3, evidence.size()); ++i) {
            const json::Object &f = evidence[i];
            const json::Value *nameValue = f.if_contains("name");
            const QString name =
                nameValue && nameValue->is_string() ? json::str(nameValue->as_string()) : QStringLiteral("File");
            const json::Value *sizeValue = f.if_contains("size");
            // A missing or unusable size counts as 0, so the chip can still be made.
            const qint64 size = json::wholeNumber(sizeValue, json::Fractions::truncated).value_or(0);
            WorkChip::Args args;
            args.label = name;
            args.detail = attachmentSize(size);
            args.glyph = RuvoGlyph::file;
            args.onTap = [this] {
                if (m_open)
                    m_open();
            };
            args.semanticsLabel = QStringLiteral("Evidence ") + name + QStringLiteral(", ") + args.detail;
            m_evidence << name;
            chips->addWidget(new WorkChip(std::move(args), this));
        }
        if (evidence.size() > 3) {
            m_more = textLabel(QStringLiteral("+%1 more").arg(evidence.size() - 3), TextRole::meta, Token::inkMuted,
                               this, QStringLiteral("evidence-more"));
            m_more->setWordWrap(false);
            chips->addWidget(m_more);
        }
        chips->addStretch();
        column->addLayout(chips);
    }

    column->addSpacing(12);
    auto *buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (reviewable) {
        m_approve = new QPushButton(QStringLiteral("Approve"), buttons);
        m_approve->setObjectName(QStringLiteral("decision-approve"));
        setButtonKind(m_approve, ButtonKind::filled);
        WorkspacePress::attach(m_approve, 0.97);
        m_requestChanges = new QPushButton(QStringLiteral("Request changes"), buttons);
        m_requestChanges->setObjectName(QStringLiteral("decision-request-changes"));
        setButtonKind(m_requestChanges, ButtonKind::outlined);
        const QPointer<WorkspaceWorkData> weak = data;
        // Starts a review for both buttons and does not wait for it. What happens next comes back
        // through the changed signal connected at the end of this constructor. The weak pointer
        // turns a click after the data is gone into nothing.
        auto run = [this, weak](const QString &action) {
            if (weak)
                detach(DecisionReviews::of(weak)->review(this, m_decision, action));
        };
        connect(m_approve, &QPushButton::clicked, this, [run] { run(QStringLiteral("approve")); });
        connect(m_requestChanges, &QPushButton::clicked, this, [run] { run(QStringLiteral("request_changes")); });
        row->addWidget(m_approve);
        row->addWidget(m_requestChanges);
    } else {
        m_context = new QPushButton(QStringLiteral("View context"), buttons);
        m_context->setObjectName(QStringLiteral("decision-view-context"));
        styleWorkLink(m_context);
        connect(m_context, &QPushButton::clicked, this, [this] {
            if (!m_open)
                return;
            // Everything needed later is copied before m_open runs, since opening may rebuild the
            // list and destroy this card along with the button.
            const QPointer<QWidget> top = window();
            const QPointer<QPushButton> button = m_context;
            const QString id = decisionId();
            m_open();
            // The keys follow to the context that opened, unless something else took them.
            QTimer::singleShot(0, top, [top, button, id] {
                // A button that still exists but has lost the focus means something else took it,
                // and then it is left there. A button that is gone does not stop the search, as
                // its card may simply have been rebuilt.
                if (!top || (button && !button->hasFocus()))
                    return;
                // Picks the visible panel that shows this same decision, and goes on to the next
                // one if the focus could not be placed in it.
                for (DecisionContextPanel *panel : top->findChildren<DecisionContextPanel *>())
                    if (panel->decisionId() == id && panel->isVisible() && FocusPath().restore(panel))
                        return;
            });
        });
        row->addWidget(m_context);
    }
    row->addStretch();
    column->addWidget(new OutlinedControls(buttons, this));
    m_error = textLabel(QString(), TextRole::meta, Token::danger, this, QStringLiteral("decision-error"));
    m_error->setContentsMargins(0, 8, 0, 0);
    column->addWidget(m_error);

    // The signal goes to every card of the data, so each one filters by its own id. With the card
    // as the receiver, the connection ends when the card does.
    connect(DecisionReviews::of(data), &DecisionReviews::changed, this, [this](const QString &id) {
        if (id == decisionId())
            sync();
    });
    // Needed at construction too: a review may be under way, or may have failed, before this card
    // was built.
    sync();
}

QString DecisionCard::decisionId() const { return json::textOrEmpty(m_decision, "id"); }

QString DecisionCard::statusLabel() const
{
    // Any status other than the two named ones, a missing one included, reads as pending.
    const QString status = json::textOrEmpty(m_decision, "status");
    if (status == QLatin1String("approved"))
        return QStringLiteral("Decision · Approved");
    if (status == QLatin1String("changes_requested"))
        return QStringLiteral("Decision · Changes requested");
    return QStringLiteral("Decision · Pending");
}

QSize DecisionCard::sizeHint() const
{
    const int w = 560;
    // The height is worked out for the same 560 px that the hint reports, because wrapped text
    // makes it depend on the width.
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : layout()->totalSizeHint().height();
    return QSize(w, h);
}

QString DecisionCard::moreText() const { return m_more ? m_more->text() : QString(); }

// Shows the shared review state on this card. It is called once at the end of construction and
// again on each change of this decision's state; without the data it shows the idle state.
void DecisionCard::sync()
{
    const DecisionReviews::State state =
        m_data ? DecisionReviews::of(m_data)->state(decisionId()) : DecisionReviews::State{};
    // The two review buttons are made together, so this one test covers both. Qt moves the focus
    // away from a button that gets disabled, which is why hold() comes before the disabling and
    // release() after the enabling.
    if (m_approve) {
        if (state.busy)
            m_hold.hold();
        m_approve->setText(state.busy ? QStringLiteral("Saving…") : QStringLiteral("Approve"));
        m_approve->setEnabled(!state.busy);
        m_requestChanges->setEnabled(!state.busy);
        if (!state.busy)
            m_hold.release();
    }
    // Asks whether the label itself is hidden and not whether it can be seen, as isVisible would
    // be false for any card in a window or tab that is not showing.
    const bool had = !m_error->isHidden();
    m_error->setText(state.error.value_or(QString()));
    m_error->setVisible(state.error.has_value());
    // Announced when an error first appears. A failed review sets the same error twice, once busy
    // and once idle, and the second time stays silent.
    if (state.error && !had)
        announceAlert(m_error);
    updateGeometry();
}

DecisionCard::Surface DecisionCard::targetSurface() const
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    return {t.canvas, t.line};
}

DecisionCard::Surface DecisionCard::currentSurface() const
{
    // Until a theme change has set the animated surface, the colours come straight from the theme.
    return m_surface.isSet() ? m_surface.current() : targetSurface();
}

void DecisionCard::retargetSurface()
{
    // A card not on screen, or made just now, takes the new look at once.
    m_surface.setTarget(targetSurface(), workspaceMotionDuration(platformSettingsOf(this), Millis(200)));
}

bool DecisionCard::event(QEvent *e)
{
    // Starts the move to the new colours and still passes the event on, so the base class handles
    // the theme change as well.
    if (isThemeChange(e))
        retargetSurface();
    return QWidget::event(e);
}

void DecisionCard::paintEvent(QPaintEvent *)
{
    const Surface surface = currentSurface();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintOutlinedBox(p, QRectF(rect()), surface.border, surface.fill, 12);
}

// ---- list frame ----

WorkListFrame::WorkListFrame(QWidget *parent) : QScrollArea(parent)
{
    // Tab goes to the controls it holds, and it follows the one focused: as a stop of its own it
    // drew a ring round the whole tab.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *outer = new QWidget;
    auto *h = new QHBoxLayout(outer);
    const int side = phoneOf(this) ? 16 : 24;
    h->setContentsMargins(side, 16, side, 24);
    m_column = new QWidget(outer);
    // The column grows with the window up to 720 px; beyond that the stretch beside it takes the
    // remaining width, which keeps the column at the left.
    m_column->setMaximumWidth(720);
    auto *v = new QVBoxLayout(m_column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    h->addWidget(m_column, 1);
    h->addStretch(0);
    setWidget(outer);
}

// Replaces the whole content of the list. It takes over the widgets in actions and items, which
// arrive without a parent: they are put into the layout here, or deleted where they are not shown.
void WorkListFrame::present(Content c)
{
    auto *v = static_cast<QVBoxLayout *>(m_column->layout());
    // Painting is off while the old content is taken out and the new put in, so no half-built list
    // flashes up. It has to be turned on again before leaving, which is why this method has no
    // early return.
    m_column->setUpdatesEnabled(false);
    // Every change of the data makes the list anew: the keys go to the same control of the new one.
    const FocusPath focused = FocusPath::of(m_column);
    // The focus path was taken just before, since this call deletes the focused control along with
    // the rest. The two pointers after it refer to widgets deleted here and are cleared for the
    // same reason.
    clearLayout(v);
    m_summary = nullptr;
    m_empty = nullptr;
    if (!c.summary.isEmpty() || !c.actions.isEmpty()) {
        // The summary and the actions at both ends; where they do not fit side by side, the
        // actions move to a line of their own rather than squeezing the summary.
        auto *line = new QWidget(m_column);
        line->setObjectName(QStringLiteral("work-list-head"));
        auto *row = new WrapRow(12, 8, Qt::AlignVCenter, line);
        row->setSpread(true);
        m_summary = textLabel(c.summary, TextRole::preview, Token::inkMuted, line, QStringLiteral("work-list-summary"));
        // Assistive technology hears the list's title before the summary, as in "Tasks, 5 tasks ·
        // 3 open", while the label shows the summary alone.
        m_summary->setAccessibleName(c.summary.isEmpty() ? c.title : c.title + QStringLiteral(", ") + c.summary);
        markHeading(m_summary);
        row->addWidget(m_summary);
        if (!c.actions.isEmpty()) {
            auto *actions = new QWidget;
            auto *ar = new WrapRow(8, 8, Qt::AlignVCenter, actions);
            for (QPushButton *b : std::as_const(c.actions))
                ar->addWidget(b);
            auto *styled = new OutlinedControls(actions, line);
            styled->setObjectName(QStringLiteral("work-list-actions"));
            row->addWidget(styled);
        }
        v->addWidget(line);
    }
    v->addSpacing(16);
    if (c.loading) {
        auto *ring = new QWidget(m_column);
        auto *rl = new QVBoxLayout(ring);
        rl->setContentsMargins(24, 24, 24, 24);
        rl->addWidget(new RuvoBusyRing(24, ring), 0, Qt::AlignCenter);
        ring->setObjectName(QStringLiteral("work-list-loading"));
        v->addWidget(ring);
        // The items have no parent yet and are not going into the layout, so they would leak if
        // they were not deleted.
        qDeleteAll(c.items);
    } else if (c.items.isEmpty() && c.failed) {
        // The workbench's error row tells the failure.
    } else if (c.items.isEmpty()) {
        // Reached when nothing is loading, nothing failed and there are no items. A failure with
        // items at hand goes on to the last branch, which still shows them.
        auto *card = new CardSurface(Token::surface, 12, m_column);
        m_empty = card;
        card->setObjectName(QStringLiteral("work-list-empty"));
        auto *cl = new QVBoxLayout(card);
        cl->setContentsMargins(24, 32, 24, 32);
        cl->setSpacing(0);
        auto *box = new CardSurface(Token::fillSubtle, 8, card);
        box->setFixedSize(40, 40);
        auto *bl = new QVBoxLayout(box);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->addWidget(new RuvoIcon(RuvoGlyph(c.glyph), phoneOf(this) ? 22 : 18, Token::inkMuted, box), 0,
                      Qt::AlignCenter);
        cl->addWidget(box, 0, Qt::AlignHCenter);
        cl->addSpacing(12);
        QLabel *title =
            textLabel(c.emptyTitle, TextRole::preview, Token::ink, card, QStringLiteral("work-list-empty-title"));
        title->setAlignment(Qt::AlignHCenter);
        cl->addWidget(title);
        cl->addSpacing(4);
        QLabel *hint = textLabel(c.emptyHint, TextRole::meta, Token::inkMuted, card);
        hint->setAlignment(Qt::AlignHCenter);
        cl->addWidget(hint);
        v->addWidget(card);
    } else {
        for (QWidget *item : std::as_const(c.items))
            v->addWidget(item);
    }
    // Held at the top by a stretch: an aligned layout takes its hint's height, which is short of
    // what wrapped lines need, and squeezes the cards under them.
    v->addStretch(1);
    m_column->setUpdatesEnabled(true);
    // Applies when the focus was inside the list before. If its control has no counterpart now,
    // the frame itself takes the keys; the NoFocus policy rules out Tab and clicks but not a call
    // from code. A focus held elsewhere gave an empty path and is left where it is.
    if (!focused.isEmpty() && !focused.restore(m_column))
        setFocus(Qt::OtherFocusReason);
}

// ---- decisions ----

WorkDecisionList::WorkDecisionList(WorkspaceWorkData *data, std::function<void()> propose,
                                   std::function<void()> startReview, std::function<void(const json::Object &)> open,
                                   QWidget *parent)
    : WorkListFrame(parent), m_data(data), m_propose(std::move(propose)), m_startReview(std::move(startReview)),
      m_open(std::move(open))
{
    setObjectName(QStringLiteral("work-decisions"));
    connect(data, &ChangeNotifier::changed, this, [this] { rebuild(); });
    // The first build; later ones come from the changed signal.
    rebuild();
}

// Searched anew on each call because every rebuild deletes the cards. Callers should not keep the
// pointers past a change of the data.
QList<DecisionCard *> WorkDecisionList::cards() const { return column()->findChildren<DecisionCard *>(); }

void WorkDecisionList::rebuild()
{
    if (!m_data)
        return;
    const QList<json::Object> &decisions = m_data->decisions();
    // Two separate counts: waiting covers what this account may review and goes into the summary,
    // while pending goes by the status and decides whether Start review is offered. The summary
    // reads like "3 decisions · 1 waiting on you".
    int waiting = 0, pending = 0;
    for (const json::Object &d : decisions) {
        waiting += m_data->canReview(d) ? 1 : 0;
        pending += json::textOrEmpty(d, "status") == QLatin1String("pending") ? 1 : 0;
    }
    Content c;
    c.title = QStringLiteral("Decisions");
    if (!decisions.isEmpty()) {
        c.summary = plural(decisions.size(), "decision", "decisions");
        if (waiting > 0)
            c.summary += QStringLiteral(" · %1 waiting on you").arg(waiting);
    }
    if (pending > 0) {
        auto *review = new QPushButton(QStringLiteral("Start review"));
        review->setObjectName(QStringLiteral("work-start-review"));
        setButtonKind(review, ButtonKind::outlined);
        connect(review, &QPushButton::clicked, this, [this] {
            if (m_startReview)
                m_startReview();
        });
        c.actions << review;
    }
    auto *propose = new QPushButton(QStringLiteral("Propose decision"));
    propose->setObjectName(QStringLiteral("work-propose"));
    setButtonKind(propose, ButtonKind::filled);
    // There is nothing to propose into until the workspace has been loaded; the change that brings
    // it rebuilds the list and enables the button.
    propose->setEnabled(m_data->workspace().has_value());
    connect(propose, &QPushButton::clicked, this, [this] {
        if (m_propose)
            m_propose();
    });
    c.actions << propose;
    for (const json::Object &d : decisions) {
        // The holder adds the 12 px gap under each card. It has no parent until present() puts it
        // into the column or deletes it.
        auto *holder = new QWidget;
        auto *hl = new QVBoxLayout(holder);
        hl->setContentsMargins(0, 0, 0, 12);
        // The open callback keeps its own copy of the decision, because the list it came from may
        // be replaced while the card is still on screen.
        auto *card = new DecisionCard(
            m_data, d,
            [this, d] {
                if (m_open)
                    m_open(d);
            },
            false, holder);
        // Replaces the general name set by the card's constructor, so each card in the list can be
        // told apart by its decision's id.
        card->setObjectName(json::textOrEmpty(d, "id"));
        hl->addWidget(card);
        c.items << holder;
    }
    c.emptyTitle = QStringLiteral("No decisions yet. Start with an idea or propose one from a message.");
    c.emptyHint = QStringLiteral("Give an idea an owner, keep its evidence close, and review it together.");
    c.glyph = int(RuvoGlyph::approval);
    // The ring is for the first load. Once a workspace is there, a reload or a failure leaves the
    // present list standing.
    c.loading = m_data->loading() && !m_data->workspace();
    c.failed = m_data->error().has_value() && !m_data->workspace();
    present(std::move(c));
}

// ---- tasks ----

WorkTaskList::WorkTaskList(WorkspaceWorkData *data, std::function<void()> add,
                           std::function<void(const json::Object &)> open, QWidget *parent)
    : WorkListFrame(parent), m_data(data), m_add(std::move(add)), m_open(std::move(open))
{
    setObjectName(QStringLiteral("work-tasks"));
    connect(data, &ChangeNotifier::changed, this, [this] { rebuild(); });
    rebuild();
}

void WorkTaskList::rebuild()
{
    if (!m_data)
        return;
    const QList<json::Object> &tasks = m_data->tasks();
    int open = 0;
    // Whatever is not "done" counts as open, a task without a status included: five tasks with two
    // done read "5 tasks · 3 open".
    for (const json::Object &t : tasks)
        open += json::textOrEmpty(t, "status") != QLatin1String("done") ? 1 : 0;
    Content c;
    c.title = QStringLiteral("Tasks");
    if (!tasks.isEmpty())
        c.summary = plural(tasks.size(), "task", "tasks") + QStringLiteral(" · %1 open").arg(open);
    auto *add = new QPushButton(QStringLiteral("Add task"));
    add->setObjectName(QStringLiteral("work-add-task"));
    setButtonKind(add, ButtonKind::filled);
    add->setEnabled(m_data->workspace().has_value());
    connect(add, &QPushButton::clicked, this, [this] {
        if (m_add)
            m_add();
    });
    c.actions << add;
    // All the tiles go into one group, which is a single item. It is made for a non-empty list
    // alone, since an empty group would still count as an item and keep the empty card from
    // showing.
    if (!tasks.isEmpty()) {
        QList<QWidget *> rows;
        for (const json::Object &t : tasks) {
            rows << new WorkTaskTile(*m_data, t, [this, t] {
                if (m_open)
                    m_open(t);
            });
        }
        c.items << new RowGroup(rows);
    }
    c.emptyTitle = QStringLiteral("No tasks yet. Add the next step for this channel.");
    c.emptyHint = QStringLiteral("Clear owners. Small steps. Work that keeps moving.");
    c.glyph = int(RuvoGlyph::task);
    c.loading = m_data->loading() && !m_data->workspace();
    c.failed = m_data->error().has_value() && !m_data->workspace();
    present(std::move(c));
}

// ---- files ----

namespace {
bool isLatest(const json::Object &f)
{
    // A file is left out when is_latest is explicitly false. A missing key, or a value that is no
    // bool, counts as the latest.
    const json::Value *latest = f.if_contains("is_latest");
    return !(latest && latest->is_bool() && !latest->as_bool());
}

Attachment attachmentOf(const json::Object &f)
{
    // A record that cannot be read in full still gets a chip, from its id and name alone, so one
    // bad record does not stop the whole list from being built.
    try {
        return Attachment::fromJson(f);
    } catch (...) {
        return Attachment({.id = json::textOrEmpty(f, "id"), .name = json::textOrEmpty(f, "name")});
    }
}

QString versionOf(const json::Object &f)
{
    // A missing or null version reads as "1", and so does a number that yields no whole value. A
    // numeric 2.0 becomes "2", and any other kind is shown as its text.
    const json::Value *v = f.if_contains("version");
    if (!v || v->is_null())
        return QStringLiteral("1");
    if (v->is_number())
        return QString::number(json::wholeNumber(*v, json::Fractions::truncated).value_or(1));
    return workText(v);
}
} // namespace

WorkFilesList::WorkFilesList(WorkspaceWorkData *data, std::function<void(const Message &)> openSource,
                             LinkRevision linkRevision, QWidget *parent)
    : WorkListFrame(parent), m_data(data), m_openSource(std::move(openSource)), m_link(std::move(linkRevision))
{
    setObjectName(QStringLiteral("work-files"));
    connect(data, &ChangeNotifier::changed, this, [this] { rebuild(); });
    rebuild();
}

QList<WorkFileRow *> WorkFilesList::rows() const { return column()->findChildren<WorkFileRow *>(); }

void WorkFilesList::rebuild()
{
    if (!m_data)
        return;
    // Superseded versions are filtered out before counting, so the summary matches the rows shown;
    // the older ones are reached through a row's Revision history.
    QList<json::Object> files;
    for (const json::Object &f : m_data->files())
        if (isLatest(f))
            files << f;
    Content c;
    c.title = QStringLiteral("Files");
    if (!files.isEmpty())
        c.summary = plural(files.size(), "file", "files");
    for (int i = 0; i < files.size(); ++i) {
        auto *holder = new QWidget;
        auto *hl = new QVBoxLayout(holder);
        hl->setContentsMargins(0, 0, 0, 0);
        hl->setSpacing(0);
        // The line belongs to the row below it, which leaves none above the first row or under the
        // last.
        if (i > 0) {
            hl->addWidget(new RuleLine(Qt::Horizontal, Token::line, holder));
            hl->addSpacing(12);
        }
        hl->addWidget(new WorkFileRow(m_data, files[i], m_openSource, m_link, holder));
        hl->addSpacing(12);
        c.items << holder;
    }
    c.emptyTitle = QStringLiteral("No shared files yet. Attach a file to a message to add it here.");
    c.emptyHint = QStringLiteral("Files shared in this channel, with their original conversations.");
    c.glyph = int(RuvoGlyph::file);
    c.loading = m_data->loading() && !m_data->workspace();
    c.failed = m_data->error().has_value() && !m_data->workspace();
    present(std::move(c));
}

WorkFileRow::WorkFileRow(WorkspaceWorkData *data, json::Object file, std::function<void(const Message &)> openSource,
                         WorkFilesList::LinkRevision linkRevision, QWidget *parent)
    : QWidget(parent), m_data(data), m_file(std::move(file)), m_linkRevision(std::move(linkRevision))
{
    setObjectName(QStringLiteral("work-file-row"));
    // Gives the row a key that stays the same when the list is built anew, as the id does not
    // depend on the position or the name.
    setProperty("focusKey", json::textOrEmpty(m_file, "id"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new WorkFileChip(data->api(), data->services(), attachmentOf(m_file), this));
    // Where the width runs out, whole items move to a further line: the meta keeps its one line
    // and no action is cut at the window's edge.
    auto *line = new WrapRow(16, 0, Qt::AlignVCenter);
    m_meta = textLabel(metaText(), TextRole::meta, Token::inkMuted, this, QStringLiteral("work-file-meta"));
    line->addWidget(m_meta);
    m_source = new WorkSourceButton(data->api(), json::textOrEmpty(m_file, "message_id"), std::move(openSource), this);
    line->addWidget(m_source);
    m_history = new QPushButton(QStringLiteral("Revision history"), this);
    m_history->setObjectName(QStringLiteral("work-file-history"));
    styleWorkLink(m_history);
    connect(m_history, &QPushButton::clicked, this, [this] { detach(showHistory()); });
    line->addWidget(m_history);
    const json::Value *canLink = m_file.if_contains("can_link_revision");
    // The record itself must grant this with a true value; a missing key or any other type means
    // no button, and m_link stays null.
    if (canLink && canLink->is_bool() && canLink->as_bool()) {
        m_link = new QPushButton(QStringLiteral("Link new version"), this);
        m_link->setObjectName(QStringLiteral("work-file-link"));
        styleWorkLink(m_link);
        connect(m_link, &QPushButton::clicked, this, [this] { detach(linkVersion()); });
        line->addWidget(m_link);
    }
    column->addLayout(line);
}

QString WorkFileRow::metaText() const
{
    // Without the data the name is looked up in an empty member list, so the line can still be put
    // together.
    return QStringLiteral("Version ") + versionOf(m_file) + QStringLiteral(" · ")
           + workPersonName(m_data ? m_data->members() : QList<User>{}, json::textOrEmpty(m_file, "user_id"))
           + QStringLiteral(" · ") + workDate(m_file.if_contains("created_at"));
}

// Holds before the history button is disabled and releases after it is enabled again, the same
// order as in DecisionCard::sync. The link button is optional and is disabled along with it.
void WorkFileRow::setBusy(bool busy)
{
    m_busy = busy;
    if (busy)
        m_hold.hold();
    m_history->setText(busy ? QStringLiteral("Loading…") : QStringLiteral("Revision history"));
    m_history->setEnabled(!busy);
    if (m_link)
        m_link->setEnabled(!busy);
    if (!busy)
        m_hold.release();
}

// Lets the caller's editor link a new version to this file, then reloads the data if something was
// saved.
QCoro::Task<> WorkFileRow::linkVersion()
{
    if (!m_linkRevision || !m_data || m_busy)
        co_return;
    const Guard guard(this);
    QCoro::Task<bool> editing = m_linkRevision(m_file);
    const bool saved = co_await std::move(editing);
    // The list may have been rebuilt while the editor was open, which destroys this row, so its
    // members are not read before the guard has been asked.
    if (!guard || !saved || !m_data)
        co_return;
    QCoro::Task<> reloading = m_data->refresh();
    // Nothing of the row is used after this wait: a reload that changes the data makes the list
    // delete and rebuild its rows.
    co_await std::move(reloading);
}

// Loads the revisions of this file and shows them in a frame. The row stays busy from the request
// until the frame is closed, so the history cannot be opened twice from it.
QCoro::Task<> WorkFileRow::showHistory()
{
    if (m_busy || !m_data || !m_data->api())
        co_return;
    const Guard guard(this);
    setBusy(true);
    // A pointer of its own in the coroutine frame, which can still be tested after a wait that may
    // have destroyed the row and its members.
    QPointer<WorkspaceWorkData> data = m_data;
    std::exception_ptr failure;
    QList<json::Object> revisions;
    bool sameAccount = false;
    try {
        const std::optional<QString> path =
            data->path({QStringLiteral("files"), json::textOrEmpty(m_file, "id"), QStringLiteral("revisions")});
        // Thrown so that a missing path ends in the same snack bar as a failed request.
        if (!path)
            throw RuvoError(WorkspaceWorkData::kUnreachable);
        QCoro::Task<json::Object> loading = data->api()->requestJson(QStringLiteral("GET"), *path);
        const json::Object answer = co_await std::move(loading);
        if (!guard || !data || !data->api())
            co_return;
        // Compares the account the data belongs to with the one the api is now signed in as. If
        // they differ, the answer is dropped without a message and the row just becomes usable
        // again.
        sameAccount = data->accountId() == data->api()->meId();
        revisions = workRecords(answer.if_contains("files"));
    } catch (...) {
        // Kept and handled after the block, once the guard has confirmed that the row is still
        // there to show a message.
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    if (failure) {
        if (SnackBarHost *snacks = scopeOf<SnackBarHost>(this))
            snacks->showSnackBar(failureMessageOf(failure).value_or(WorkspaceWorkData::kUnreachable));
    } else if (sameAccount) {
        auto *content = new QWidget;
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        QLabel *helper =
            workHelperText(QStringLiteral("Each version keeps its original file and conversation."), content);
        v->addWidget(helper);
        // Walks the answer from its end, so revisions that arrive as 1, 2, 3 are listed as 3, 2,
        // 1. Each gets its own chip and can be opened or saved separately.
        for (auto it = revisions.crbegin(); it != revisions.crend(); ++it) {
            v->addSpacing(20);
            QLabel *title = textLabel(QStringLiteral("Version ") + versionOf(*it) + QStringLiteral(" · ")
                                          + workPersonName(data->members(), json::textOrEmpty(*it, "user_id")),
                                      TextRole::body, Token::ink, content,
                                      QStringLiteral("revision-") + json::textOrEmpty(*it, "id"));
            QFont f = title->font();
            f.setWeight(QFont::DemiBold);
            title->setFont(f);
            v->addWidget(title);
            v->addSpacing(4);
            v->addWidget(new WorkFileChip(data->api(), data->services(), attachmentOf(*it), content));
        }
        auto *frame = new WorkEditorFrame(QStringLiteral("Revision history"), content, {});
        frame->setObjectName(QStringLiteral("revision-history"));
        Route *route = WorkEditorFrame::open(this, frame);
        QCoro::Task<std::any> waiting = routeAnswer(route);
        co_await std::move(waiting);
        // The data may have changed while the frame was open and the row been rebuilt; there is
        // then no busy state left to end.
        if (!guard)
            co_return;
    }
    setBusy(false);
}

} // namespace ruvo
