#pragma once
// The dialog that chooses what a screen share shows: it lists the screens and windows (read
// within 10 s), lets the user pick one, checks just before confirming that the choice still
// exists, and answers its id (none when cancelled). Failures stay in the dialog as a text with
// its support code; the call is never touched.

#include "base/clock.h"
#include "base/guard.h"
#include "calls/desktop_share_sources.h"
#include "kit/ui/navigator.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ruvo {

class DesktopSharePicker : public QWidget {
    Q_OBJECT
public:
    static constexpr Millis kReadLimit{10'000};
    static inline const QString kListFailed = QStringLiteral(
        "Ruvo could not list your screens and windows. Try Refresh. Your call stays connected.\nSupport code: SHARE-SOURCES");
    static inline const QString kGone =
        QStringLiteral("That screen or window is no longer available. Choose another.\nSupport code: SHARE-SOURCE");
    static inline const QString kCheckFailed =
        QStringLiteral("Ruvo could not check the selected screen or window. Try Refresh.\nSupport code: SHARE-SOURCES");
    static inline const QString kEmpty =
        QStringLiteral("No screens or windows are available. Open the window you want to share, then Refresh.");

    DesktopSharePicker(DesktopShareLoader loadSources, Timers &timers, QWidget *parent = nullptr);

    // Opens the picker over the window of context; its route answers a QString id or nothing.
    static Route *open(QWidget *context, DesktopShareLoader loadSources, Timers &timers);
    static QCoro::Task<std::optional<QString>> answerOf(Route *route);

    const QList<DesktopShareSource> &sources() const { return m_sources; }
    const std::optional<QString> &selected() const { return m_selected; }
    const std::optional<QString> &error() const { return m_error; }
    bool loading() const { return m_loading; }
    bool checking() const { return m_checking; }

    void refresh();
    void select(const QString &id);
    void confirm();

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> runRefresh();
    QCoro::Task<> runConfirm();
    QCoro::Task<QList<DesktopShareSource>> read();
    void rebuild();
    bool shown() const;

    DesktopShareLoader m_load;
    Timers &m_timers;
    QList<DesktopShareSource> m_sources;
    std::optional<QString> m_selected;
    std::optional<QString> m_error;
    bool m_loading = true;
    bool m_checking = false;
    bool m_started = false;
    Generation m_reads;

    QVBoxLayout *m_list = nullptr;
    QWidget *m_listHost = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_ring = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_share = nullptr;
};

} // namespace ruvo
