#pragma once
// What the work editors share beyond the frame: the check row (box in front, title, subtitle),
// the collapsible selection section, and the write every editor's save ends in.

#include "base/json.h"
#include "work/workspace_work.h"

#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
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

// The write of a work editor: the account check, then the request. nullopt when it went through,
// else the text to show (the server's message, or the general sentence).
QCoro::Task<std::optional<QString>> sendWorkEdit(QPointer<WorkspaceWorkData> data, QString method, QStringList segments,
                                                 json::Object body);

// Opens a filled frame over context's window and waits: true only after a save.
class WorkEditorFrame;
QCoro::Task<bool> runWorkEditor(QWidget *context, WorkEditorFrame *frame, QWidget *initialFocus);

} // namespace ruvo
