#include "lists/classic/ui/workspace_activity_page.h"

#include "base/api_failure.h"
#include "base/api_exception.h"
#include "base/async.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/navigator.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/text_label.h"
#include "lists/classic/classic_lists.h"
#include "lists/classic/ui/classic_icons.h"
#include "server/api.h"
#include "session/ui/api_photo_source.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ruvo {

namespace {

// One activity row: avatar or channel icon, label, last message, unread badge.
class ActivityRow : public QAbstractButton {
public:
    ActivityRow(Channel channel, ProfilePhotoSource *photos, QWidget *parent)
        : QAbstractButton(parent), m_channel(std::move(channel))
    {
        setObjectName(QStringLiteral("activity-row-") + m_channel.id());
        // A direct conversation shows its peer's avatar: the photo once it loads.
        if (m_channel.isDm()) {
            m_avatar =
                userAvatar(m_channel.peer() ? m_channel.peer()->username() : QStringLiteral("?"), 40, photos, {}, this);
            m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(72);
        QString name = m_channel.label();
        if (m_channel.unread() >= 1)
            name += QStringLiteral(", ") + QString::number(m_channel.unread()) + QStringLiteral(" unread");
        setAccessibleName(name);
        setAccessibleDescription(classicActivitySubtitle(m_channel));
    }
    const Channel &channel() const { return m_channel; }
    QString badgeText() const { return m_channel.unread() >= 1 ? QString::number(m_channel.unread()) : QString(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        if (underMouse()) {
            p.fillRect(rect(), t.fillSubtle);
        }
        if (hasFocus()) {
            p.setPen(QPen(t.emphasis, 2));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
        const QRectF lead = leadBox();
        // A direct conversation's avatar is a widget of its own.
        if (!m_channel.isDm() && m_channel.isPrivate())
            RuvoGlyphPainter(RuvoGlyph::lock, t.accent).paint(p, lead.adjusted(8, 8, -8, -8));
        else if (!m_channel.isDm())
            paintClassicIcon(p, lead.adjusted(8, 8, -8, -8), ClassicIcon::tag, t.accent);
        qreal right = width() - 20 - 12;
        if (m_channel.unread() >= 1) {
            const QFont f = sizedFont(12, 600);
            const QString text = badgeText();
            const qreal w = std::max<qreal>(22, QFontMetricsF(f).horizontalAdvance(text) + 12);
            const QRectF box(right - w, height() / 2.0 - 10, w, 20);
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawRoundedRect(box, 10, 10);
            p.setPen(t.onAccent);
            p.setFont(f);
            p.drawText(box, Qt::AlignCenter, text);
            right = box.left() - 12;
        }
        const qreal left = lead.right() + 16;
        const qreal w = std::max<qreal>(0, right - left);
        const QFont title = sizedFont(15, 600), sub = sizedFont(13, 400);
        const QFontMetricsF tm(title), sm(sub);
        const qreal y = 8 + 4;
        p.setFont(title);
        p.setPen(t.ink);
        p.drawText(QRectF(left, y, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(m_channel.label(), Qt::ElideRight, w));
        p.setFont(sub);
        p.setPen(t.inkMuted);
        p.drawText(QRectF(left, y + tm.height() + 2, w, sm.height() * 2), Qt::AlignLeft | Qt::TextWordWrap,
                   sm.elidedText(classicActivitySubtitle(m_channel), Qt::ElideRight, w * 2 - 20));
    }

    void resizeEvent(QResizeEvent *e) override
    {
        QAbstractButton::resizeEvent(e);
        if (m_avatar)
            m_avatar->move(leadBox().topLeft().toPoint());
    }

private:
    QRectF leadBox() const { return QRectF(20 + 12, (height() - 40) / 2.0, 40, 40); }

    Channel m_channel;
    PersonTile *m_avatar = nullptr;
};

class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect().adjusted(20, 0, -20, 0), RuvoContext::of(this).ruvo().line);
    }
};

} // namespace

WorkspaceActivityPage::WorkspaceActivityPage(RuvoApi *api, std::function<void(const Channel &)> onOpenConversation,
                                             QWidget *parent)
    : QWidget(parent), m_api(api), m_open(std::move(onOpenConversation))
{
    setObjectName(QStringLiteral("workspace-activity"));
    auto *refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("activity-refresh"));
    refresh->setToolTip(QStringLiteral("Refresh activity"));
    refresh->setAccessibleName(QStringLiteral("Refresh activity"));
    {
        QPixmap pm(QSize(18, 18) * devicePixelRatioF());
        pm.setDevicePixelRatio(devicePixelRatioF());
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paintClassicIcon(p, QRectF(0, 0, 18, 18), ClassicIcon::refresh, RuvoContext::of(this).ruvo().ink);
        p.end();
        refresh->setIcon(QIcon(pm));
    }
    setButtonKind(refresh, ButtonKind::icon);
    connect(refresh, &QToolButton::clicked, this, [this] { detach(load()); });
    m_refresh = refresh;

    auto *body = new QScrollArea;
    body->setWidgetResizable(true);
    body->setFrameShape(QFrame::NoFrame);
    body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(holder);
    content->setMaximumWidth(860);
    centre->addWidget(content);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto *chips = new QHBoxLayout;
    chips->setContentsMargins(20, 20, 20, 20);
    chips->setSpacing(10);
    m_unreadChip = new QPushButton(QStringLiteral("Unread"), content);
    m_unreadChip->setObjectName(QStringLiteral("activity-chip-unread"));
    m_recentChip = new QPushButton(QStringLiteral("Recent conversations"), content);
    m_recentChip->setObjectName(QStringLiteral("activity-chip-recent"));
    for (QPushButton *b : {m_unreadChip, m_recentChip}) {
        b->setCheckable(true);
        setButtonKind(b, ButtonKind::chip);
        chips->addWidget(b);
    }
    chips->addStretch(1);
    connect(m_unreadChip, &QPushButton::clicked, this, [this] { setUnreadOnly(true); });
    connect(m_recentChip, &QPushButton::clicked, this, [this] { setUnreadOnly(false); });
    m_column->addLayout(chips);
    m_progress = new QProgressBar(content);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(3);
    m_column->addWidget(m_progress);
    m_errorLabel = textLabel(QString(), TextRole::body, Token::danger, content, QStringLiteral("activity-error"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setContentsMargins(20, 20, 20, 20);
    m_column->addWidget(m_errorLabel);
    m_column->addStretch(1);
    body->setWidget(holder);

    RuvoPage::Args page;
    page.title = QStringLiteral("Activity");
    page.actions = {refresh};
    page.body = body;
    m_page = new RuvoPage(std::move(page), this);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_page);
    rebuild();
    detach(load());
}

void WorkspaceActivityPage::setUnreadOnly(bool on)
{
    m_unreadOnly = on;
    rebuild();
}

QList<Channel> WorkspaceActivityPage::rows() const { return classicActivityRows(m_conversations, m_unreadOnly); }

QList<QAbstractButton *> WorkspaceActivityPage::rowButtons() const
{
    QList<QAbstractButton *> out;
    if (m_rows)
        for (QAbstractButton *b : m_rows->findChildren<QAbstractButton *>())
            out << b;
    return out;
}

QString WorkspaceActivityPage::emptyTitle() const
{
    if (m_loading || !rows().isEmpty())
        return {};
    if (m_error)
        return QStringLiteral("Activity couldn’t load");
    return m_unreadOnly ? QStringLiteral("You’re all caught up") : QStringLiteral("Your workspace starts here");
}

QCoro::Task<> WorkspaceActivityPage::load()
{
    const Guard guard = m_api->guard(m_loads.next(this));
    m_hold.hold();
    m_loading = true;
    m_error.reset();
    rebuild();
    std::optional<QString> failure;
    QList<Channel> loaded;
    try {
        QCoro::Task<QList<Channel>> loading = m_api->channels();
        loaded = co_await std::move(loading);
    } catch (const std::exception &) {
        failure = failureMessageOf(std::current_exception(), FailureReach::any);
    }
    if (!guard)
        co_return;
    if (failure) {
        m_error = failure;
    } else {
        std::stable_sort(loaded.begin(), loaded.end(),
                         [](const Channel &a, const Channel &b) { return classicTimeKey(a) > classicTimeKey(b); });
        m_conversations = loaded;
    }
    m_loading = false;
    rebuild();
    m_hold.release();
}

void WorkspaceActivityPage::rebuild()
{
    m_unreadChip->setChecked(m_unreadOnly);
    m_recentChip->setChecked(!m_unreadOnly);
    m_refresh->setEnabled(!m_loading);
    m_progress->setVisible(m_loading);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    if (m_rows) {
        m_column->removeWidget(m_rows);
        m_rows->hide();
        m_rows->deleteLater();
    }
    m_rows = new QWidget(m_progress->parentWidget());
    auto *col = new QVBoxLayout(m_rows);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const QList<Channel> shown = rows();
    if (!shown.isEmpty() || m_loading) {
        for (int i = 0; i < shown.size(); ++i) {
            if (i > 0)
                col->addWidget(new Divider(m_rows));
            auto *row = new ActivityRow(shown[i], m_api ? ApiPhotoSource::of(m_api) : nullptr, m_rows);
            connect(row, &QAbstractButton::clicked, this, [this, c = shown[i]] {
                // Close the page first, then open the conversation.
                const auto open = m_open;
                if (Route *route = Route::of(this))
                    route->close();
                if (open)
                    open(c);
            });
            col->addWidget(row);
        }
    } else {
        col->setContentsMargins(24, 24, 24, 24);
        class DoneIcon : public QWidget {
        public:
            explicit DoneIcon(QWidget *parent) : QWidget(parent) { setFixedSize(38, 38); }

        protected:
            void paintEvent(QPaintEvent *) override
            {
                QPainter p(this);
                paintClassicIcon(p, QRectF(rect()), ClassicIcon::doneAll, RuvoContext::of(this).ruvo().accent);
            }
        };
        col->addWidget(new DoneIcon(m_rows), 0, Qt::AlignHCenter);
        col->addSpacing(16);
        QLabel *title =
            textLabel(emptyTitle(), sizedFont(21, 500), Token::ink, m_rows, QStringLiteral("activity-empty-title"));
        title->setWordWrap(false);
        title->setAlignment(Qt::AlignCenter);
        col->addWidget(title);
        col->addSpacing(8);
        auto *text = textLabel(QStringLiteral("New conversations and unread messages appear here."), TextRole::body,
                               Token::inkMuted, m_rows);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        col->addWidget(text);
    }
    m_column->insertWidget(m_column->count() - 1, m_rows);
}

} // namespace ruvo
