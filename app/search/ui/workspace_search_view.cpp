/*
 * Presents workspace search: a field, scope chips, a result list or an empty state, and a dialog
 * that answers with the result picked. Typing, chips and arrow keys change WorkspaceSearch; its
 * change notice runs refreshView(), which reads the state back and gives the virtual column new
 * entries, and SearchRows then creates and binds rows by index. A pick travels as a result index
 * through pick() to the owner's callback, which may close the view. While an error shows above
 * results it takes entry 0, so entry and result indexes differ by one. The column must be
 * destroyed before its row delegate.
 */
#include "search/ui/workspace_search_view.h"

#include "base/time_format.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/eased_value.h"
#include "kit/ui/modal.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/rule_line.h"
#include "kit/ui/selectable_accessible.h"
#include "kit/ui/text_label.h"
#include "kit/ui/virtual_column.h"
#include "kit/ui/text_lines.h"
#include "server/api.h"
#include "session/ui/api_photo_source.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// The kind in an entry decides which class createRow() makes, and bindRow() casts on that basis,
// so a further kind needs a branch in both.
constexpr int kResultKind = 0;
constexpr int kErrorKind = 1;

QToolButton *glyphButton(RuvoGlyph glyph, const QString &tip, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    setGlyphIcon(b, glyph, Token::inkMuted);
    b->setIconSize(QSize(18, 18));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

QString channelTitle(const Channel &c) { return c.label(); }

// Declared ahead because the row's constructor installs it, while its body needs
// SearchResultAccessible, which in turn needs the complete row class.
QAccessibleInterface *searchResultFactory(const QString &, QObject *object);

} // namespace

// ---- rows ----

class SearchResultRow : public QWidget {
public:
    SearchResultRow(WorkspaceSearchView *view, QWidget *parent) : QWidget(parent), m_view(view)
    {
        // A function static, so the factory is installed once, with the first row, however many
        // rows follow. installFactory() returns nothing; the comma supplies the value to store.
        static const bool accessible = (QAccessible::installFactory(searchResultFactory), true);
        Q_UNUSED(accessible);
        setObjectName(QStringLiteral("search-result"));
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
        m_tile = new PersonTile(QString(), std::nullopt, 28, std::nullopt, nullptr, std::nullopt, this);
        // Clicks on the tile fall through to the row, so the whole row acts as one target.
        m_tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_selection = new EasedValue(this);
    }

    // Fills a pooled row from any kind of pick. Every field that only some kinds set is reset
    // first, or a channel's "#" or a person's tile would linger on the next result. Call
    // setSelected() afterwards: it uses up the m_rebound flag set here.
    void bind(int index, const WorkspaceSearchPick &pick, RuvoApi *api, const Clock &clock)
    {
        // A pooled row taking another result is another row: its selection does not ease.
        m_rebound = m_rebound || index != m_index;
        m_index = index;
        m_glyph.reset();
        m_hash = false;
        m_person.clear();
        m_name.reset();
        m_maxTitleLines = 2;
        std::visit(
            [&](const auto &r) {
                using T = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<T, WorkspaceWorkSearchResult>) {
                    m_glyph = r.kind == QLatin1String("decision") ? RuvoGlyph::approval
                              : r.kind == QLatin1String("task")   ? RuvoGlyph::task
                                                                  : RuvoGlyph::file;
                    // A task titled "Ship it" in a channel labelled "design" gets that title and
                    // the second line "Task · #design". The check for an empty kind guards the
                    // access to its first letter.
                    m_title = r.title();
                    QString kind = r.kind;
                    if (!kind.isEmpty())
                        kind[0] = kind[0].toUpper();
                    m_meta = kind + QStringLiteral(" · #") + r.channel.label();
                } else if constexpr (std::is_same_v<T, WorkspacePersonResult>) {
                    m_person = r.user.username();
                    m_name = r.user.displayName().isEmpty() ? std::nullopt : std::optional(r.user.displayName());
                    m_title = r.user.shownName();
                    m_meta = QStringLiteral("@") + r.user.username() + QStringLiteral(" · Start a direct message");
                } else {
                    const Channel &c = r.channel;
                    if (r.message) {
                        const Message &m = *r.message;
                        m_person = m.username();
                        m_title = m.body();
                        // A message body is the title here and may take four lines, where the
                        // other kinds stop at two.
                        m_maxTitleLines = 4;
                        const QString author = api ? api->nameOf(m.username()) : m.username();
                        m_name = author;
                        m_meta = author + QStringLiteral(" · ") + (c.isDm() ? QString() : QStringLiteral("#"))
                                 + c.label() + QStringLiteral(" · ") + conversationTime(m.createdAt(), clock);
                    } else if (c.isDm()) {
                        const QString peer = c.peer() ? c.peer()->username() : QString();
                        m_person = peer;
                        if (c.peer() && !c.peer()->displayName().isEmpty())
                            m_name = c.peer()->displayName();
                        m_title = channelTitle(c);
                        m_meta = QStringLiteral("@") + peer + QStringLiteral(" · Direct message");
                    } else {
                        m_hash = true;
                        m_title = channelTitle(c);
                        m_meta = QString::number(c.members()) + QStringLiteral(" members · Channel");
                    }
                }
            },
            pick);
        // m_person is the switch between two ways of drawing: with a name the child tile shows,
        // without one the tile is hidden and paintEvent() draws the square with a glyph or "#" in
        // its place.
        m_tile->setVisible(!m_person.isEmpty());
        if (!m_person.isEmpty()) {
            m_tile->setPhotoSource(api ? ApiPhotoSource::of(api) : nullptr);
            m_tile->setPerson(m_person, m_name);
        }
        setAccessibleName(m_title + QStringLiteral(", ") + m_meta);
        layoutTile();
        QWidget::update();
    }

    // The target is set before the early return on purpose: a row bound to another index while
    // still easing has to jump to its end value even if its selected flag stays the same.
    // Assistive technology is told just when the flag really changes.
    void setSelected(bool selected)
    {
        const bool jump = std::exchange(m_rebound, false);
        const Millis ease = jump ? Millis(0) : workspaceMotionDuration(platformSettingsOf(this), Millis(120));
        m_selection->setTarget(selected ? 1 : 0, ease, ruvoCurve());
        if (m_selected == selected)
            return;
        m_selected = selected;
        announceSelectedChanged(this);
        QWidget::update();
    }
    bool isSelected() const { return m_selected; }
    int index() const { return m_index; }
    void pickThis() { m_view->pick(m_index); }
    bool hasHeightForWidth() const override { return true; }
    // Has to measure exactly as paintEvent() draws, with the same fonts, wrap width, line limits
    // and gap of 2, or text is cut off or leaves a hole. At width 400 without touch the text gets
    // 400 - 52 - 36 = 312 pixels.
    int heightForWidth(int w) const override
    {
        const Metrics m = metrics();
        const qreal textW = w - m.textX - m.trail;
        const RuvoType &t = typeOf(this);
        const int title = int(wrapLines(t.rowTitle.font(), m_title, textW, m_maxTitleLines).size());
        const int meta = int(wrapLines(t.meta.font(), m_meta, textW, 2).size());
        const qreal h = linesHeight(t.rowTitle.font(), title) + 2 + linesHeight(t.meta.font(), meta) + 2 * m.pad;
        // The tile sets the least height: 28 + 2 * 7 = 42 normally and 36 + 2 * 10 = 56 on touch.
        // Fractions round up so the last line keeps its full height.
        return int(std::ceil(std::max(h, m.tile + 2 * m.pad)));
    }
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

protected:
    void resizeEvent(QResizeEvent *) override { layoutTile(); }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton)
            m_pressed = true;
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Counts as a click when the left button went down on this row and comes up inside it;
        // dragging off before letting go cancels, as with a button.
        const bool picked = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
        m_pressed = false;
        if (picked)
            m_view->pick(m_index); // may end the view: nothing after this
    }
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &tok = tokensOf(this);
        const RuvoType &type = typeOf(this);
        const Metrics m = metrics();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The fill stands in from the row's edges, which leaves a gap between a hovered row and
        // the selected one beside it.
        const QRectF box = QRectF(rect()).adjusted(4, 1, -4, -1);
        const qreal selection = m_selection->value();
        if (selection > 0 || underMouse()) {
            // The fade starts from the hover fill under the mouse and from its fully transparent
            // form elsewhere. Selection 0 therefore gives plain hover and 1 gives fillStrong in
            // both cases.
            QColor from = tok.fillSubtle;
            if (!underMouse())
                from.setAlpha(0);
            QPainterPath path;
            path.addRoundedRect(box, 6, 6);
            p.fillPath(path, lerpColor(from, tok.fillStrong, selection));
        }
        const QRectF tile(m.left, m.pad, m.tile, m.tile);
        if (m_person.isEmpty()) {
            QPainterPath path;
            const double r = personTileRadius(m.tile);
            path.addRoundedRect(tile, r, r);
            p.fillPath(path, tok.highlight);
            if (m_glyph) {
                const double g = m.touch ? 22 : 16;
                RuvoGlyphPainter(*m_glyph, tok.inkMuted)
                    .paint(p, QRectF(tile.center() - QPointF(g / 2, g / 2), QSizeF(g, g)));
            } else if (m_hash) {
                QFont f = type.rowTitle.font();
                f.setPixelSize(m.touch ? 16 : 13);
                p.setFont(f);
                p.setPen(tok.inkMuted);
                p.drawText(tile, Qt::AlignCenter, QStringLiteral("#"));
            }
        }
        const qreal textW = width() - m.textX - m.trail;
        qreal y = m.pad;
        y += drawLines(p, type.rowTitle.font(), tok.ink,
                       wrapLines(type.rowTitle.font(), m_title, textW, m_maxTitleLines), m.textX, y);
        y += 2;
        drawLines(p, type.meta.font(), tok.inkMuted, wrapLines(type.meta.font(), m_meta, textW, 2), m.textX, y);
        // Follows the flag and not the eased value, so the arrow moves at once while the fill is
        // still fading.
        if (m_selected && !m.touch) {
            const double g = 16;
            RuvoGlyphPainter(RuvoGlyph::forward, tok.inkMuted)
                .paint(p, QRectF(width() - 12 - g, height() / 2.0 - g / 2, g, g));
        }
    }

private:
    struct Metrics {
        bool touch;
        qreal tile, left, textX, pad, trail;
    };
    // Without touch the text begins at 12 + 28 + 12 = 52, with touch at 12 + 36 + 12 = 60. The
    // trailing 36 holds the 16 pixel arrow, its 12 to the edge and 8 to the text; touch draws no
    // arrow and needs just 16.
    Metrics metrics() const
    {
        const bool touch = m_view->touchLayout();
        const qreal tile = touch ? 36 : 28;
        const qreal left = 12;
        return {touch, tile, left, left + tile + 12, touch ? 10.0 : 7.0, touch ? 16.0 : 36.0};
    }
    void layoutTile()
    {
        const Metrics m = metrics();
        if (m_tile->tileSize() != m.tile) {
            delete m_tile;
            m_tile = new PersonTile(m_person, m_name, m.tile, std::nullopt, nullptr, std::nullopt, this);
            m_tile->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_tile->setVisible(!m_person.isEmpty());
        }
        m_tile->setGeometry(int(m.left), int(m.pad), int(m.tile), int(m.tile));
    }

    WorkspaceSearchView *m_view;
    PersonTile *m_tile;
    // Matches no result, so the first bind() counts as a change of index.
    int m_index = -1;
    bool m_selected = false;
    // True until the first setSelected(), so a newly made row appears selected without easing in.
    bool m_rebound = true;
    EasedValue *m_selection = nullptr;
    bool m_pressed = false;
    // Set for decisions, tasks and files, while m_hash marks a channel. Both stay clear when the
    // row shows a person.
    std::optional<RuvoGlyph> m_glyph;
    bool m_hash = false;
    QString m_person;
    std::optional<QString> m_name;
    QString m_title, m_meta;
    int m_maxTitleLines = 2;
};

namespace {

// A result as assistive technology sees it: one list item with its texts, selected while it is
// the one Enter opens.
class SearchResultAccessible : public SelectableAccessible<SearchResultRow> {
public:
    explicit SearchResultAccessible(SearchResultRow *row) : SelectableAccessible(row, QAccessible::ListItem) {}

protected:
    // Takes the same route as a mouse click, so it too may end the view.
    void press() override { item()->pickThis(); }
};

// The class name Qt passes is no help, because the row has no Q_OBJECT and reports its base's
// name; the cast identifies it. Null lets Qt go on to its other factories.
QAccessibleInterface *searchResultFactory(const QString &, QObject *object)
{
    if (auto *row = dynamic_cast<SearchResultRow *>(object))
        return new SearchResultAccessible(row);
    return nullptr;
}

} // namespace

// The error and its "Retry", first in the list while an error shows.
class SearchErrorNotice : public QWidget {
public:
    // Used in two places with the same behaviour: as a row above results and inside the empty
    // state. Both callbacks lead to WorkspaceSearchView::retry().
    SearchErrorNotice(std::function<void()> onRetry, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("search-error"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 12, 8);
        m_text = textLabel(QString(), TextRole::preview, Token::danger, this);
        auto *retry = new QPushButton(QStringLiteral("Retry"), this);
        retry->setObjectName(QStringLiteral("search-retry"));
        setButtonKind(retry, ButtonKind::text);
        retry->setIcon(paintedIcon(refreshIconPaint(), tokensOf(parent).ink, tokensOf(parent).inkFaint));
        connect(retry, &QPushButton::clicked, this, [fn = std::move(onRetry)] { fn(); });
        row->addWidget(m_text, 1);
        row->addWidget(retry);
    }
    void setText(const QString &text)
    {
        // refreshView() passes the text on every change of the search, so without this check an
        // error that stays would be read out again and again.
        if (m_text->text() == text)
            return;
        m_text->setText(text);
        // Set before the alert is sent, so that a reader asking for the name on hearing it gets
        // the new sentence.
        setAccessibleName(text);
        // A live region: the new sentence is announced.
        QAccessibleEvent ev(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&ev);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout()->heightForWidth(w); }

private:
    QLabel *m_text;
};

// The link between the column and the search: it stores no results but reads them from the view at
// each bind, which is why the view must outlive it.
class SearchRows : public VirtualRows {
public:
    explicit SearchRows(WorkspaceSearchView *view) : m_view(view) {}

    QWidget *createRow(int kind, QWidget *parent) override
    {
        if (kind == kErrorKind)
            return new SearchErrorNotice([v = m_view] { v->retry(); }, parent);
        return new SearchResultRow(m_view, parent);
    }
    void bindRow(QWidget *row, int index) override
    {
        WorkspaceSearch *s = m_view->search();
        // With an error showing, entry 0 is the notice and entry 3 is result 2; without one the
        // numbers agree. refreshView() and reveal() apply the same shift and must stay in step
        // with it.
        const int offset = s->error() ? 1 : 0;
        if (auto *notice = dynamic_cast<SearchErrorNotice *>(row)) {
            notice->setText(s->error().value_or(QString()));
            return;
        }
        auto *r = static_cast<SearchResultRow *>(row);
        const int i = index - offset;
        // Results can shrink before the column has its new entries; a row bound in between keeps
        // what it had instead of reading past the end.
        if (i < 0 || i >= s->results().size())
            return;
        r->bind(i, s->results().at(i), m_view->m_args.api, *m_view->m_args.clock);
        r->setSelected(i == s->selected());
    }
    // Slightly above the least heights that heightForWidth() can return, which are 56 and 42.
    int estimateHeight(int, int) const override { return m_view->touchLayout() ? 60 : 48; }

private:
    WorkspaceSearchView *m_view;
};

// ---- view ----

namespace {

class Keycap : public QLabel {
public:
    Keycap(const QString &text, QWidget *parent) : QLabel(text, parent)
    {
        setTextRole(this, TextRole::badge, Token::inkMuted);
        setAlignment(Qt::AlignCenter);
        setMinimumSize(20, 20);
        setContentsMargins(5, 1, 5, 1);
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RuvoTokens &t = tokensOf(this);
        paintOutlinedBox(p, QRectF(rect()), t.line, t.fillSubtle, 4);
        // Ended by hand because QLabel opens a painter of its own on this widget, and Qt allows
        // one at a time. The box comes first so the text lies on top.
        p.end();
        QLabel::paintEvent(e);
    }
};

QWidget *keyboardHints(QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("search-hints"));
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(4);
    // Captures by reference, which is fine as it is used up before the function returns. The
    // spacing at the end separates one group of keys and text from the next.
    const auto hint = [&](const QStringList &keys, const QString &text) {
        for (const QString &k : keys)
            row->addWidget(new Keycap(k, w));
        QLabel *l = textLabel(text, TextRole::meta, Token::inkMuted, w);
        l->setWordWrap(false);
        row->addWidget(l);
        row->addSpacing(12);
    };
    hint({QStringLiteral("\u2191"), QStringLiteral("\u2193")}, QStringLiteral("to choose"));
    hint({QStringLiteral("Enter")}, QStringLiteral("to open"));
    hint({QStringLiteral("Esc")}, QStringLiteral("to close"));
    row->addStretch(1);
    return w;
}

} // namespace

WorkspaceSearchView::WorkspaceSearchView(Args args, QWidget *parent) : QWidget(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("workspace-search"));
    // Dereferences m_args.timers here, and bindRow() does the same with m_args.clock, so the
    // caller must supply both and keep them alive as long as the view.
    m_search = new WorkspaceSearch(m_args.api, m_args.channels, m_args.scope, *m_args.timers, this);
    m_rows = new SearchRows(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_topRow = new QWidget(this);
    auto *top = new QHBoxLayout(m_topRow);
    top->setContentsMargins(12, 12, 12, 8);
    top->setSpacing(8);
    m_field = new QLineEdit(m_topRow);
    m_field->setObjectName(QStringLiteral("search-field"));
    setGlyphIcon(m_field->addAction(QIcon(), QLineEdit::LeadingPosition), m_field, RuvoGlyph::search, Token::inkMuted);
    // The filter serves two needs: placing the clear button whenever the field is resized, and
    // taking Up and Down from the line edit.
    m_field->installEventFilter(this);
    // Inside the field, at its end: beside "Close search" it would read as a second close button.
    m_clear = glyphButton(RuvoGlyph::close, QStringLiteral("Clear search"), m_field);
    m_clear->setObjectName(QStringLiteral("search-clear"));
    m_clear->setIconSize(QSize(14, 14));
    m_clear->setCursor(Qt::ArrowCursor);
    m_clear->hide();
    top->addWidget(m_field, 1);
    // A view without onClose gets no close button, no key hints and no handling of Escape; the
    // pointers stay null and later code tests for that.
    if (m_args.onClose) {
        m_close = glyphButton(RuvoGlyph::close, QStringLiteral("Close search"), m_topRow);
        m_close->setObjectName(QStringLiteral("search-close"));
        top->addWidget(m_close);
        connect(m_close, &QToolButton::clicked, this, [this] { m_args.onClose(); });
    }
    outer->addWidget(m_topRow);

    // Finding a channel has no scopes to choose, so m_chipRow stays null and m_chips empty in that
    // mode.
    if (!m_search->findChannel()) {
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("search-chips"));
        // Tab goes to the chips themselves; the row follows the one focused.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        m_chipRow = new QWidget(scroll);
        auto *chips = new QHBoxLayout(m_chipRow);
        chips->setContentsMargins(12, 0, 12, 8);
        chips->setSpacing(6);
        for (const QString &label : searchChipLabels()) {
            auto *chip = new QPushButton(label, m_chipRow);
            chip->setObjectName(QStringLiteral("scope-") + label.toLower());
            chip->setCheckable(true);
            setButtonKind(chip, ButtonKind::chip);
            connect(chip, &QPushButton::clicked, this, [this, label] {
                // The label itself is the scope's identity: refreshView() checks the chip whose
                // text equals scopeLabel(). Focus returns to the field so that typing can go on.
                m_search->setScopeLabel(label);
                m_field->setFocus();
            });
            chips->addWidget(chip);
            m_chips.append(chip);
        }
        chips->addStretch(1);
        scroll->setWidget(m_chipRow);
        // The chips sit on the view's own surface.
        scroll->viewport()->setAutoFillBackground(false);
        m_chipRow->setAutoFillBackground(false);
        // Read after the chips were added, since an empty row would give too small a hint.
        scroll->setFixedHeight(m_chipRow->sizeHint().height());
        outer->addWidget(scroll);
    }

    m_progress = progressLine(this, QStringLiteral("search-progress"), true);
    outer->addWidget(m_progress);

    m_list = new VirtualColumn(m_rows, this);
    m_list->setObjectName(QStringLiteral("search-results"));
    m_list->setPadding(4, 8);
    outer->addWidget(m_list, 1);
    m_list->installEventFilter(this);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("search-empty"));
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(24, 24, 24, 24);
    empty->addStretch(1);
    auto *glyph = new RuvoIcon(RuvoGlyph::search, 24, Token::inkMuted, m_empty);
    empty->addWidget(glyph, 0, Qt::AlignHCenter);
    m_emptyTitle = textLabel(QString(), TextRole::paneTitle, Token::ink, m_empty, QStringLiteral("search-empty-title"));
    m_emptyTitle->setWordWrap(false);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyTitle);
    m_emptyLine =
        textLabel(QString(), TextRole::preview, Token::inkMuted, m_empty, QStringLiteral("search-empty-line"));
    m_emptyLine->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyLine);
    m_emptyError = new SearchErrorNotice([this] { retry(); }, m_empty);
    empty->addWidget(m_emptyError);
    empty->addStretch(2);
    outer->addWidget(m_empty, 1);

    if (m_args.onClose) {
        m_hints = new QWidget(this);
        auto *h = new QVBoxLayout(m_hints);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        h->addWidget(new RuleLine(Qt::Horizontal, Token::line, m_hints));
        h->addWidget(keyboardHints(m_hints));
        outer->addWidget(m_hints);
    }

    // textEdited reports the user's typing and not changes made by code, so the clear button below
    // has to pass the empty text to the search itself.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &t) { m_search->setText(t); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // The clamp turns any selected index into a valid one: with five results, -1 opens the
        // first and 7 the last. It needs a list that is not empty, hence the check.
        if (!m_search->results().isEmpty())
            pick(std::clamp(m_search->selected(), 0, int(m_search->results().size()) - 1));
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_field->clear();
        m_search->setText(QString());
        m_field->setFocus();
    });
    m_searchListener = m_search->follow(this, [this] { refreshView(); });
    // A new query starts at the top; otherwise the scroll position of the previous results would
    // carry over.
    connect(m_search, &WorkspaceSearch::queryReset, this, [this] { m_list->jumpTo(m_list->minExtent()); });
    setFocusProxy(m_field);
    refreshView();
    m_search->start();
}

WorkspaceSearchView::~WorkspaceSearchView()
{
    // The rows are the column's; it must go before their delegate.
    delete m_list;
    // The search still exists at this point, and a late notice from it would run refreshView(),
    // which takes a null list as the sign to do nothing.
    m_list = nullptr;
    delete m_rows;
}

bool WorkspaceSearchView::touchLayout() const { return typeOf(this).phone || window()->width() < 600; }

// The title and the line joined by "|", the second part empty when no line is set. Visibility is
// asked relative to m_empty, so the text can be read while results cover it.
QString WorkspaceSearchView::emptyTexts() const
{
    return m_emptyTitle->text() + QLatin1Char('|')
           + (m_emptyLine->isVisibleTo(m_empty) ? m_emptyLine->text() : QString());
}

// Copies the search's state into the widgets and changes nothing in the search, so it can run
// after any notice. List and empty state share one place, and exactly one of them is shown.
void WorkspaceSearchView::refreshView()
{
    if (!m_list)
        return;
    WorkspaceSearch *s = m_search;
    for (QPushButton *chip : std::as_const(m_chips))
        chip->setChecked(chip->text() == s->scopeLabel());
    m_clear->setVisible(!m_field->text().isEmpty());
    // Keeps long text from running beneath the clear button that lies on top of the field.
    m_field->setTextMargins(0, 0, m_clear->isVisible() ? m_clear->width() : 0, 0);
    m_progress->setVisible(s->busy());

    const std::optional<QString> error = s->error();
    const QList<WorkspaceSearchPick> &results = s->results();
    const bool empty = results.isEmpty();
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
    if (empty) {
        m_emptyTitle->setText(s->emptyTitle());
        const std::optional<QString> line = s->emptyLine();
        m_emptyLine->setText(line.value_or(QString()));
        m_emptyLine->setVisible(line.has_value());
        static_cast<SearchErrorNotice *>(m_emptyError)->setText(error.value_or(QString()));
        m_emptyError->setVisible(error.has_value());
    }
    // An error with two results gives "error", "r0", "r1". The keys name places and not results,
    // so a new answer of the same length yields equal entries; the refresh() that follows is there
    // to get the rows bound to the new results.
    QList<VirtualEntry> entries;
    // With no results the error goes to the empty state's own notice instead, so it is not shown
    // twice.
    if (error && !empty)
        entries.append({QStringLiteral("error"), kErrorKind});
    if (!empty)
        for (int i = 0; i < results.size(); ++i)
            entries.append({QStringLiteral("r") + QString::number(i), kResultKind});
    m_list->setEntries(entries);
    m_list->refresh();
    applyWidth();
}

// The single way out for a result, shared by mouse, keyboard and assistive technology. An index
// out of range or a missing callback is ignored. The callback may close the dialog around this
// view, so callers should do nothing with it afterwards.
void WorkspaceSearchView::pick(int index)
{
    if (index < 0 || index >= m_search->results().size() || !m_args.onPick)
        return;
    m_args.onPick(m_search->results().at(index));
}

bool WorkspaceSearchView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::Resize) {
        // A field 400 wide and 36 high gives a square of 30 at x = 400 - 30 - 3 = 367, with 3
        // pixels free above, below and to the right. The floor of 0 covers a field lower than 6.
        const int side = std::max(0, m_field->height() - 6);
        m_clear->setGeometry(m_field->width() - side - 3, 3, side, side);
        m_field->setTextMargins(0, 0, m_clear->isVisible() ? side : 0, 0);
    }
    // The list is a Tab stop of its own: there the arrows choose and Enter opens, as in the field,
    // instead of scrolling past a selection that stays where it was.
    if ((watched == m_field || watched == m_list) && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const int delta = key->key() == Qt::Key_Down ? 1 : key->key() == Qt::Key_Up ? -1 : 0;
        // When moveSelection() declines, the key is not consumed and goes on to the field or the
        // list as usual.
        if (delta != 0 && m_search->moveSelection(delta)) {
            queueReveal();
            return true;
        }
        // Limited to the list because the field reports Enter through returnPressed; handling it
        // here as well would pick twice. The keypad's Enter carries KeypadModifier, which is
        // masked out, while Ctrl, Shift or Alt leave the key alone.
        if (watched == m_list && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!m_search->results().isEmpty())
                pick(std::clamp(m_search->selected(), 0, int(m_search->results().size()) - 1));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceSearchView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_args.onClose) {
        m_args.onClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Accepting the override makes Qt deliver Escape as an ordinary key press instead of triggering a
// shortcut, and that press then reaches keyPressEvent(). Without onClose the key is left to
// whatever surrounds the view.
bool WorkspaceSearchView::event(QEvent *event)
{
    // Escape reaches the dialog's route first; the view closes itself before that.
    if (event->type() == QEvent::ShortcutOverride && m_args.onClose) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// Focus moves to the field because the Retry button that had it may vanish as soon as the error
// clears.
void WorkspaceSearchView::retry()
{
    m_search->retry();
    m_field->setFocus();
}

void WorkspaceSearchView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Kept between showings: conversations joined meanwhile are searched too.
    if (m_args.currentChannels)
        m_search->setChannels(m_args.currentChannels());
    // Repeated here because in the constructor window() may still have been the view itself, with
    // a width that says nothing about the real window.
    applyWidth();
    m_field->setFocus();
}

void WorkspaceSearchView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

// Goes by the window's width alone: at 599 the side margins are 16 and the key hints are hidden,
// at 600 they are 12 and the hints show.
void WorkspaceSearchView::applyWidth()
{
    const bool narrow = window()->width() < 600;
    QString hint;
    if (m_search->findChannel())
        hint = QStringLiteral("Find a channel");
    else if (narrow)
        hint = QStringLiteral("Search your workspace");
    else
        hint = QStringLiteral("Search people, channels and messages");
    m_field->setPlaceholderText(hint);
    const int side = narrow ? 16 : 12;
    m_topRow->layout()->setContentsMargins(side, 12, side, 8);
    if (m_chipRow)
        m_chipRow->layout()->setContentsMargins(side, 0, side, 8);
    if (m_hints)
        m_hints->setVisible(!narrow);
}

void WorkspaceSearchView::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), tokensOf(this).surface); }

// Waits a frame so the rows can be laid out for the new selection before they are measured.
// Several key presses within one frame share a single call.
void WorkspaceSearchView::queueReveal()
{
    if (m_revealQueued)
        return;
    m_revealQueued = true;
    afterNextFrame(this, [this] {
        // Cleared before reveal() and not after, since reveal() may queue the next step itself and
        // would be refused while the flag is set.
        m_revealQueued = false;
        reveal();
    });
}

// Scrolls by the least amount that brings the selected row fully into view, and leaves a row that
// already fits where it is.
void WorkspaceSearchView::reveal()
{
    if (!isVisible() || !m_list->hasDimensions())
        return;
    const int selected = m_search->selected();
    if (selected < 0 || selected >= m_search->results().size())
        return;
    const int entry = selected + (m_search->error() ? 1 : 0);
    const double offset = m_list->offset();
    const int viewport = m_list->viewportHeight();
    if (const std::optional<QRect> box = m_list->entryRect(entry)) {
        // The rectangle is relative to the viewport. At offset 200 a top of -30 scrolls to 170. In
        // a viewport of 400, a 48 high row at 380 has bottom() 427, so the list moves on by 428 -
        // 400 = 28.
        if (box->top() < 0)
            m_list->jumpTo(offset + box->top());
        else if (box->bottom() + 1 > viewport)
            m_list->jumpTo(offset + (box->bottom() + 1 - viewport));
        return;
    }
    // A row that is not built has no rectangle, so the list moves one viewport towards it and
    // tries again next frame, until the row exists and the exact step above applies.
    const int smallest = m_list->firstBuilt();
    const double step = entry < smallest ? -viewport : viewport;
    const double next = std::clamp(offset + step, m_list->minExtent(), m_list->maxExtent());
    // Once the clamp leaves the offset unchanged the end is reached and the steps stop; without
    // this test a row that never gets built would queue a new attempt every frame.
    if (next != offset) {
        m_list->jumpTo(next);
        queueReveal();
    }
}

// ---- dialog ----

QCoro::Task<std::optional<WorkspaceSearchPick>> WorkspaceSearchDialog::open(QWidget *context, RuvoApi *api,
                                                                            QList<Channel> channels,
                                                                            WorkspaceSearchScope scope, Timers *timers,
                                                                            const Clock *clock)
{
    // The callbacks need the route, but the route exists only after openDialog() has received the
    // view that holds them. They share this empty holder, filled in below, and the QPointer inside
    // turns null if the route is deleted.
    auto route = std::make_shared<QPointer<Route>>();
    WorkspaceSearchView::Args args;
    args.api = api;
    args.channels = std::move(channels);
    args.scope = scope;
    args.timers = timers;
    args.clock = clock;
    // The isFinished() test makes a second pick, or an Escape after a pick, harmless: the first
    // close decides the answer.
    args.onPick = [route](const WorkspaceSearchPick &pick) {
        if (*route && !(*route)->isFinished())
            (*route)->close(pick);
    };
    args.onClose = [route] {
        if (*route && !(*route)->isFinished())
            (*route)->close();
    };
    auto *view = new WorkspaceSearchView(std::move(args));
    // Without a context the width counts as 1024, which gives the wide margin of 48; a window
    // below 600 gets 16 so the dialog keeps more of the room.
    const int windowWidth = context && context->window() ? context->window()->width() : 1024;
    const int edge = windowWidth >= 600 ? 48 : 16;
    DialogOptions options;
    options.width = 620;
    options.maxWidth = 620;
    options.heightFraction = 0.76;
    options.inset = QMargins(edge, edge, edge, edge);
    options.name = QStringLiteral("workspace-search-dialog");
    Route *opened = openDialog(context, view, options);
    *route = opened;
    // The field gets the keys at once, so the user can type without clicking first.
    if (opened)
        opened->setInitialFocus(view->field());
    QCoro::Task<std::optional<WorkspaceSearchPick>> answer = routeResult<WorkspaceSearchPick>(opened);
    co_return co_await std::move(answer);
}

} // namespace ruvo
