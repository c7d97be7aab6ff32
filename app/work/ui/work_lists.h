#pragma once
// The Decisions, Tasks and Files tabs of a channel's workbench, the decision card (full, and the
// compact form after a message) with its review, the review note, and the file row with its
// revision history. Lists show the records in the server's order and are rebuilt from the work
// data whenever it changes; a card's review state lives with the data, so a rebuilt card shows
// the review still running and its last failure.

#include "base/json.h"
#include "kit/ui/eased_value.h"
#include "kit/ui/focus_hold.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ruvo {

class WorkspaceWorkData;

// "Proposed by you · Yesterday 14:30 · approver: Bob", parts left out when unknown.
QString decisionMeta(const WorkspaceWorkData &data, const json::Object &decision, bool withWhen, const QDateTime &now);

// The review note: the text trimmed (possibly empty), or nullopt when cancelled.
QCoro::Task<std::optional<QString>> askReviewNote(QWidget *context);

// The reviews of one data's decisions, by decision id; made once per data, ends with it.
class DecisionReviews : public QObject {
    Q_OBJECT
public:
    static inline const QString kApproved = QStringLiteral("Decision approved. The team can see your review.");
    static inline const QString kChangesRequested =
        QStringLiteral("Changes requested. Your review is saved in History.");

    struct State {
        bool busy = false;
        std::optional<QString> error;
    };
    static DecisionReviews *of(WorkspaceWorkData *data);
    State state(const QString &decisionId) const { return m_states.value(decisionId); }

    // "approve" or "request_changes" (which asks for a note first). A review already running
    // for the decision makes this one do nothing. A 409 reloads the data.
    QCoro::Task<> review(QWidget *from, json::Object decision, QString action);

    // Replaces the note dialog (tests).
    std::function<QCoro::Task<std::optional<QString>>(QWidget *)> askNote = askReviewNote;

signals:
    void changed(const QString &decisionId);

private:
    explicit DecisionReviews(WorkspaceWorkData *data);
    void set(const QString &id, State state);
    WorkspaceWorkData *m_data;
    QHash<QString, State> m_states;
};

class DecisionCard : public QWidget {
    Q_OBJECT
public:
    DecisionCard(WorkspaceWorkData *data, json::Object decision, std::function<void()> open, bool inlineForm,
                 QWidget *parent = nullptr);
    const json::Object &decision() const { return m_decision; }
    QString decisionId() const;
    bool inlineForm() const { return m_inline; }
    QPushButton *approveButton() const { return m_approve; }
    QPushButton *requestChangesButton() const { return m_requestChanges; }
    QPushButton *contextButton() const { return m_context; }
    QLabel *errorLabel() const { return m_error; }
    QString statusLabel() const;
    QStringList evidenceNames() const { return m_evidence; }
    QString moreText() const;
    QString metaText() const { return m_metaText; }
    // As wide as a card may be (560), as tall as its content is there; a narrower card is as tall
    // as its content at its own width (heightForWidth, from its layout).
    QSize sizeHint() const override;
    // The surface as drawn now: a change of theme eases it to the new colours over 200 ms.
    QColor surfaceFill() const { return currentSurface().fill; }
    QColor surfaceBorder() const { return currentSurface().border; }

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *) override;

private:
    using Surface = SurfaceColours;
    Surface targetSurface() const;
    Surface currentSurface() const;
    void retargetSurface();
    void sync();
    QPointer<WorkspaceWorkData> m_data;
    json::Object m_decision;
    std::function<void()> m_open;
    bool m_inline;
    QStringList m_evidence;
    QString m_metaText;
    QLabel *m_more = nullptr;
    QPushButton *m_approve = nullptr;
    QPushButton *m_requestChanges = nullptr;
    QPushButton *m_context = nullptr;
    QLabel *m_error = nullptr;
    EasedLook<Surface> m_surface{this};
    // The review button pressed keeps the focus through the review it starts.
    FocusHold m_hold{this};
};

// The list frame: the summary line with its actions, then a progress ring while loading, the
// empty card, nothing after a failed first load, or the items.
class WorkListFrame : public QScrollArea {
    Q_OBJECT
public:
    struct Content {
        QString title;
        QString summary;
        QString emptyHint;
        QString emptyTitle;
        int glyph = 0; // RuvoGlyph
        QList<QPushButton *> actions;
        QList<QWidget *> items;
        bool loading = false;
        bool failed = false;
    };
    explicit WorkListFrame(QWidget *parent = nullptr);
    void present(Content content);
    QLabel *summaryLabel() const { return m_summary; }
    QWidget *emptyCard() const { return m_empty; }
    QWidget *column() const { return m_column; }

private:
    QWidget *m_column;
    QLabel *m_summary = nullptr;
    QWidget *m_empty = nullptr;
};

// The three tabs; each rebuilds from the data when it changes.
class WorkDecisionList : public WorkListFrame {
    Q_OBJECT
public:
    WorkDecisionList(WorkspaceWorkData *data, std::function<void()> propose, std::function<void()> startReview,
                     std::function<void(const json::Object &)> open, QWidget *parent = nullptr);
    QList<DecisionCard *> cards() const;

private:
    void rebuild();
    QPointer<WorkspaceWorkData> m_data;
    std::function<void()> m_propose, m_startReview;
    std::function<void(const json::Object &)> m_open;
};

class WorkTaskList : public WorkListFrame {
    Q_OBJECT
public:
    WorkTaskList(WorkspaceWorkData *data, std::function<void()> add, std::function<void(const json::Object &)> open,
                 QWidget *parent = nullptr);

private:
    void rebuild();
    QPointer<WorkspaceWorkData> m_data;
    std::function<void()> m_add;
    std::function<void(const json::Object &)> m_open;
};

class WorkFileRow;

class WorkFilesList : public WorkListFrame {
    Q_OBJECT
public:
    // linkRevision: the revision editor for a file; answers true when something was saved.
    using LinkRevision = std::function<QCoro::Task<bool>(const json::Object &file)>;
    WorkFilesList(WorkspaceWorkData *data, std::function<void(const Message &)> openSource, LinkRevision linkRevision,
                  QWidget *parent = nullptr);
    QList<WorkFileRow *> rows() const;

private:
    void rebuild();
    QPointer<WorkspaceWorkData> m_data;
    std::function<void(const Message &)> m_openSource;
    LinkRevision m_link;
};

// One file: its chip, "Version n · who · date", "View message", "Revision history" and, where
// allowed, "Link new version".
class WorkFileRow : public QWidget {
    Q_OBJECT
public:
    WorkFileRow(WorkspaceWorkData *data, json::Object file, std::function<void(const Message &)> openSource,
                WorkFilesList::LinkRevision linkRevision, QWidget *parent = nullptr);
    QString metaText() const;
    QPushButton *historyButton() const { return m_history; }
    QPushButton *linkButton() const { return m_link; }
    QPushButton *sourceButton() const { return m_source; }
    bool busy() const { return m_busy; }
    QCoro::Task<> showHistory();
    QCoro::Task<> linkVersion();

private:
    void setBusy(bool busy);
    QPointer<WorkspaceWorkData> m_data;
    json::Object m_file;
    WorkFilesList::LinkRevision m_linkRevision;
    bool m_busy = false;
    QLabel *m_meta = nullptr;
    QPushButton *m_source = nullptr;
    QPushButton *m_history = nullptr;
    QPushButton *m_link = nullptr;
    // The button pressed keeps the focus through the load, the dialog and a refusal.
    FocusHold m_hold{this};
};

} // namespace ruvo
