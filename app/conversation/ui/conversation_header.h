#pragma once
// The bar over an open conversation: its name, what it is (members, privacy, presence, a call,
// connection trouble, a guest not yet arrived), the back control, the call control and the
// conversation's actions. A desktop form and a compact form for phone-sized windows, which also
// carries the inbox slot's line and its "Done". It holds no state: the screen sets its args.

#include "kit/theme/icons.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace ruvo {

struct HeaderAction {
    QString label;
    QString value;
    friend bool operator==(const HeaderAction &, const HeaderAction &) = default;
};

// What decides which actions the menu holds.
struct HeaderActionFacts {
    bool compact = false;
    bool isDm = false;
    bool guest = false;         // a guest conversation
    bool mayShare = false;      // a named private channel
    bool sharedEnabled = false; // the shared-channels store reports them enabled
    bool canSchedule = false;
    bool slotCanAct = false;   // compact with an inbox slot that can act
    bool guestLinksOn = false; // guests enabled and links allowed
};
QList<HeaderAction> headerActions(const HeaderActionFacts &facts);

struct HeaderMetaFacts {
    bool isDm = false;
    bool peerOnline = false;
    bool isPrivate = false;
    qint64 members = 0;
    bool socketOnline = true;
    bool guestWaiting = false; // a guest link exists and was not claimed yet
};
// "Online now", "Direct conversation", "Private · 2 members", "… · Reconnecting", or
// "Waiting for your guest to open the link".
QString conversationMeta(const HeaderMetaFacts &facts);

// The compact toolbar's height: the title's and the meta line's line heights (each role's size
// times the text scale times its line height), rounded up, at least 44 px.
int compactToolbarHeight(double titleLineHeight, double metaLineHeight, double textScale);

class ConversationHeader : public QWidget {
    Q_OBJECT
public:
    static inline const QString kBackTip = QStringLiteral("Back to conversations");
    static inline const QString kCallHere = QStringLiteral("A call is happening here");
    static inline const QString kJoinCall = QStringLiteral("Join call");
    static inline const QString kStartCall = QStringLiteral("Start voice call");
    static inline const QString kActions = QStringLiteral("Conversation actions");

    struct Args {
        QString title;
        QString meta;
        bool isChannel = true;
        bool isPrivate = false;
        bool agentDm = false;
        bool guest = false;
        bool shared = false;
        bool callHere = false;
        bool compact = false;
        bool showBack = false;
        std::optional<QString> backLabel;
        std::function<void()> onBack;
        std::function<void()> onCall;     // none: no call control
        std::function<void()> onSchedule; // none: no button
        std::function<void()> onInfo;     // none: no button
        QList<HeaderAction> actions;
        std::function<void(const QString &value)> onAction;
        std::optional<QString> slotLine;
        std::function<void()> onSlotDone;
    };

    explicit ConversationHeader(QWidget *parent = nullptr);

    void setArgs(Args args);
    const Args &args() const { return m_args; }
    // The meta line as shown.
    QString metaText() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void build();
    QWidget *titleRow(QWidget *parent, bool pane);
    QWidget *metaLine(QWidget *parent, Qt::Alignment alignment);
    QWidget *callButton(QWidget *parent, int minHeight, bool compact);
    QWidget *moreButton(QWidget *parent);
    // An 18 px glyph button in the muted ink that runs one of the arguments' callbacks.
    QWidget *iconButton(QWidget *parent, RuvoGlyph glyph, const QString &tip, const QString &name,
                        std::function<void()> Args::*action);
    void buildDesktop();
    void buildCompact();

    Args m_args;
    QWidget *m_content = nullptr;
    QString m_metaShown;
};

} // namespace ruvo
