#pragma once
// What the work editors share beyond the frame: the check row (box in front, title, subtitle),
// the collapsible selection section, and the write every editor's save ends in.

#include "base/json.h"
#include "work/workspace_work.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace ruvo {

// A check box with a title (at most titleLines lines) and a muted subtitle under it; the whole
// row toggles, by pointer or by Space on the box.
class WorkCheckRow : public QWidget {
    Q_OBJECT
public:
    WorkCheckRow(const QString &title, const QString &subtitle, bool checked, std::function<void(bool)> onToggled,
                 int titleLines = 1, QWidget *parent = nullptr);

    QCheckBox *box() const { return m_box; }
    QString title() const;
    QString subtitle() const;
    bool isChecked() const { return m_box->isChecked(); }
    void setRowEnabled(bool enabled);

protected:
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    QCheckBox *m_box;
    QLabel *m_title;
    QLabel *m_subtitle;
    QString m_fullTitle;
};

// A section that opens and closes: the label at weight 600 over "{count} linked", then, while
// open, its rows in a scrolling box at most 280 px high. Collapsed at first.
class WorkSelectionSection : public QWidget {
    Q_OBJECT
public:
    explicit WorkSelectionSection(QString label, QWidget *parent = nullptr);

    void setCount(int count);
    void setExpanded(bool expanded);
    bool expanded() const { return m_expanded; }
    QToolButton *header() const { return m_header; }
    // The rows' column; the owner empties and fills it.
    QVBoxLayout *rows() const { return m_rows; }
    QWidget *rowsHost() const { return m_rowsHost; }
    int count() const { return m_count; }
    void clearRows();
    // The box takes the height of its rows, up to 280.
    void fitRows();

private:
    void sync();

    QString m_label;
    int m_count = 0;
    bool m_expanded = false;
    QToolButton *m_header;
    QScrollArea *m_scroll;
    QWidget *m_rowsHost;
    QVBoxLayout *m_rows;
};

// Editors ask to be as wide as the frame allows; a narrow window still narrows them.
inline constexpr int kWorkEditorWidth = 528;
QSize workEditorHint(const QSize &natural);

// Ids as a JSON list, in their order.
json::Value workIdList(const QStringList &ids);

// The title of an item: a one-line field under its caption (which names it for assistive
// technology), and under it an error line (named name + "-message") and the count against limit.
struct WorkTitleField {
    QLineEdit *field = nullptr;
    QLabel *message = nullptr;
    // Shows text under the field with the field in its error state; an empty text clears both.
    // True when an error shows.
    bool showError(const QString &text) const;
};
WorkTitleField addWorkTitleField(QBoxLayout *column, const QString &caption, const QString &text, int limit,
                                 const QString &name, QWidget *parent);

// The body of an item's save: an existing item's version first (null when it has none).
json::Object workEditBody(const std::optional<json::Object> &existing);

// The write of a work editor: the account check, then the request. nullopt when it went through,
// else the text to show (the server's message, or the general sentence).
QCoro::Task<std::optional<QString>> sendWorkEdit(QPointer<WorkspaceWorkData> data, QString method, QStringList segments,
                                                 json::Object body);

// The save of an item of collection ("tasks", "decisions"): a PATCH of the existing item, else a
// POST of a new one. nullopt when it went through, else the text to show.
QCoro::Task<std::optional<QString>> sendWorkItem(QPointer<WorkspaceWorkData> data, QString collection,
                                                 std::optional<json::Object> existing, json::Object body);
class WorkEditorFrame;
// What an editor's save ends in: its route closes with true when the save went through; otherwise
// the frame shows why, endSaving ends the editor's busy state and Save takes focus again.
void finishWorkSave(QWidget *editor, WorkEditorFrame *frame, const std::optional<QString> &failure,
                    const std::function<void()> &endSaving);

// Opens a filled frame over context's window and waits: true only after a save.
class WorkEditorFrame;
QCoro::Task<bool> runWorkEditor(QWidget *context, WorkEditorFrame *frame, QWidget *initialFocus);

} // namespace ruvo
