#pragma once
// The conversation list of the classic layout: the workspace header, five navigation rows, a
// filter field and chips, the channels and direct messages in two sections, and the account
// footer. The shell hands it everything with setArgs() on each of its builds and gets every
// action back through the callbacks; the sidebar keeps only its filter text and chip.

#include "kit/theme/icons.h"
#include "lists/classic/classic_lists.h"
#include "lists/classic/ui/classic_icons.h"
#include "server/api.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <variant>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QScrollArea;
class QVBoxLayout;

namespace ruvo {

class ClassicConversationTile;
class ClassicNavRow;

struct ClassicSidebarArgs {
    using Action = std::function<void()>;
    RuvoApi *api = nullptr;
    QList<Channel> channels;
    std::optional<QString> selectedId;
    QSet<QString> onlineIds;
    bool loading = false;
    bool homeSelected = false;
    bool showBrand = false;
    std::optional<QString> error;
    Action onRefresh;
    Action onCreateChannel;
    Action onNewMessage;
    Action onSearch;
    Action onSignOut;
    Action onOpenAccount;
    Action onOpenGuide;
    Action onOpenHome;
    Action onOpenSaved;
    Action onOpenPeople;
    Action onOpenActivity;
    std::function<void(const Channel &)> onOpenConversation;
    std::function<void(const Channel &)> onOpened;
    // The window is at least 760 px wide: fixed width, the search button, no footer search icon.
    bool wide = true;
};

class ClassicSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 248;
    static inline const QString kFilterHint = QStringLiteral("Filter conversations");

    explicit ClassicSidebar(QWidget *parent = nullptr);
    ~ClassicSidebar() override;

    void setArgs(ClassicSidebarArgs args);
    const ClassicSidebarArgs &args() const { return m_args; }

    ClassicChip chip() const { return m_chip; }
    void setChip(ClassicChip chip);
    QLineEdit *filterField() const { return m_filter; }
    QPushButton *chipButton(ClassicChip chip) const;
    // What the list shows, in order.
    const QList<Channel> &visible() const { return m_visible; }
    QList<ClassicConversationTile *> tiles() const;
    ClassicConversationTile *tileFor(const QString &id) const;
    ClassicNavRow *navRow(const QString &label) const;
    // The title of the empty state shown, or empty.
    QString emptyTitle() const { return m_emptyTitle; }
    // The empty state's button, while one shows.
    QPushButton *emptyAction() const { return m_emptyAction; }
    bool topPinned() const { return m_pinned; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    struct Section {
        QWidget *head = nullptr;
        QLabel *count = nullptr;
    };
    struct EmptyState {
        std::variant<ClassicIcon, RuvoGlyph> icon;
        QString title, text, button;
        std::function<void()> action;
    };
    void rebuild();
    void rebuildList();
    void placeTop();
    QWidget *makeTop();
    void makeFooter();
    Section makeSection(bool direct);
    EmptyState emptyState();
    QWidget *makeEmpty();
    void openMenu(QWidget *anchor);

    ClassicSidebarArgs m_args;
    ClassicChip m_chip = ClassicChip::all;
    QList<Channel> m_visible;
    QString m_emptyTitle;
    QPointer<QPushButton> m_emptyAction;
    bool m_pinned = true;
    QWidget *m_desk = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_top = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_brand = nullptr;
    QLineEdit *m_filter = nullptr;
    QList<QPushButton *> m_chips;
    QList<ClassicNavRow *> m_navRows;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_scrollContent = nullptr;
    QVBoxLayout *m_scrollLayout = nullptr;
    QWidget *m_list = nullptr;
    QProgressBar *m_loadingBar = nullptr;
    QWidget *m_strip = nullptr;
    QWidget *m_items = nullptr;
    Section m_channelsHead, m_directHead;
    QList<ClassicConversationTile *> m_tiles;
    QWidget *m_emptyBox = nullptr;
    QPushButton *m_searchButton = nullptr;
    QWidget *m_footer = nullptr;
    QAbstractButton *m_account = nullptr;
    QLabel *m_footerName = nullptr;
    QLabel *m_footerUsername = nullptr;
    QToolButton *m_footerSearch = nullptr;
};

// One navigation row: icon, label and an optional count pill.
class ClassicNavRow : public QWidget {
    Q_OBJECT
public:
    ClassicNavRow(int icon, const QString &label, QWidget *parent = nullptr);
    void set(qint64 badge, bool selected, std::function<void()> onTap);
    QString label() const { return m_label; }
    qint64 badge() const { return m_badge; }
    QString badgeText() const;
    bool isSelected() const;
    QAbstractButton *surface() const;

private:
    class Surface;
    Surface *m_surface;
    QString m_label;
    qint64 m_badge = 0;
};

} // namespace ruvo
