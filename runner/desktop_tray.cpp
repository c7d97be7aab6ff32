#include "desktop_tray.h"

#include "badge.h"
#include "tray_rules.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace ruvo::runner {

namespace {

// The sizes trays and panels ask for, at one device pixel each.
constexpr int kTraySizes[] = {16, 22, 24, 32, 48, 64};

QString text16(const std::u16string &s) { return QString::fromStdU16String(s); }

} // namespace

void ShowInFront(QWidget *window)
{
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

QImage BadgedMark(const QIcon &mark, int size, int64_t count)
{
    QImage image = mark.pixmap(QSize(size, size), 1.0).toImage();
    if (image.size() != QSize(size, size))
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Straight alpha, 0xAARRGGBB per pixel, as the badge drawing takes it.
    image = image.convertToFormat(QImage::Format_ARGB32);
    const std::string text = host::BadgeText(count);
    if (text.empty() || image.size() != QSize(size, size))
        return image;

    // White text on nothing: its coverage is the green channel, as on Windows.
    const host::BadgeGeometry layout = host::BadgeLayout(size, true);
    QImage textImage(size, size, QImage::Format_ARGB32_Premultiplied);
    textImage.fill(Qt::transparent);
    {
        QPainter p(&textImage);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont font = QApplication::font();
        const double k = text.size() == 1 ? 0.72 : 0.6;
        font.setPixelSize(std::max(int(std::lround(2 * layout.radius * k)), 6));
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(layout.textLeft, layout.textTop, layout.textRight - layout.textLeft,
                         layout.textBottom - layout.textTop),
                   Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(text));
    }
    std::vector<float> coverage(size_t(size) * size);
    std::vector<uint32_t> pixels(size_t(size) * size);
    for (int y = 0; y < size; ++y) {
        const auto *textRow = reinterpret_cast<const QRgb *>(textImage.constScanLine(y));
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            coverage[size_t(y) * size + x] = float(qGreen(textRow[x])) / 255.0f;
            pixels[size_t(y) * size + x] = row[x];
        }
    }
    host::CompositeBadge(pixels.data(), size, true, coverage.data());
    for (int y = 0; y < size; ++y)
        std::copy_n(pixels.data() + size_t(y) * size, size, reinterpret_cast<QRgb *>(image.scanLine(y)));
    return image;
}

DesktopTray::DesktopTray(QWidget *window, QDBusConnection bus, Hooks hooks, QObject *parent)
    : QObject(parent), m_window(window), m_bus(std::move(bus)), m_hooks(std::move(hooks))
{
    m_window->installEventFilter(this);
}

// Made with the mark, which comes after the window's first frame: making a tray icon asks the bus
// whether the desktop has a tray, and start-up would wait for the answer.
void DesktopTray::makeIcon()
{
    m_icon = new QSystemTrayIcon(this);
    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    QAction *open = m_menu->addAction(QString::fromUtf16(host::kTrayOpenText));
    open->setObjectName(QStringLiteral("trayOpen"));
    m_menu->addSeparator();
    QAction *quitAction = m_menu->addAction(QString::fromUtf16(host::kTrayQuitText));
    quitAction->setObjectName(QStringLiteral("trayQuit"));
    connect(open, &QAction::triggered, this, &DesktopTray::restore);
    connect(quitAction, &QAction::triggered, this, &DesktopTray::quit);
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, &DesktopTray::onActivated);
}

DesktopTray::~DesktopTray()
{
    if (m_window)
        m_window->removeEventFilter(this);
    delete m_note;
    if (m_icon)
        m_icon->hide();
}

void DesktopTray::setBrandMark(const QIcon &mark)
{
    m_mark = mark;
    if (!m_icon)
        makeIcon();
    refresh();
    if (!m_mark.isNull() && !m_icon->isVisible())
        m_icon->show();
}

bool DesktopTray::trayAdded() { return m_icon && m_icon->isVisible() && m_hooks.trayAvailable(); }

void DesktopTray::showBadge(int64_t count)
{
    m_count = count;
    refresh();
    tellLauncher();
}

void DesktopTray::refresh()
{
    if (!m_icon)
        return;
    m_icon->setToolTip(text16(host::TrayTip(m_count)));
    if (m_mark.isNull())
        return;
    QIcon icon;
    for (const int size : kTraySizes)
        icon.addPixmap(QPixmap::fromImage(BadgedMark(m_mark, size, m_count)));
    m_icon->setIcon(icon);
}

void DesktopTray::tellLauncher()
{
    // Docks and task bars that show counts listen for this; elsewhere nobody hears it.
    if (!m_bus.isConnected())
        return;
    const QString desktopId =
        QGuiApplication::desktopFileName().isEmpty() ? QStringLiteral("ruvo") : QGuiApplication::desktopFileName();
    QDBusMessage update =
        QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/ruvo"),
                                   QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    update << QStringLiteral("application://%1.desktop").arg(desktopId)
           << QVariantMap{{QStringLiteral("count"), qint64(m_count)}, {QStringLiteral("count-visible"), m_count > 0}};
    m_bus.send(update);
}

void DesktopTray::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A left click or double click opens the window; the menu comes on its own.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        restore();
}

void DesktopTray::restore()
{
    if (m_window)
        ShowInFront(m_window);
}

void DesktopTray::quit()
{
    m_quitting = true;
    // Closed on a later turn, as the close Windows posts: the close goes through the usual rule.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_window && m_window->close() && m_hooks.quit)
                m_hooks.quit();
        },
        Qt::QueuedConnection);
}

bool DesktopTray::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::Close)
        return false;
    if (!host::CloseHidesToTray(m_quitting, trayAdded(), m_accountBound()))
        return false;
    event->ignore();
    hideToTray();
    return true;
}

void DesktopTray::hideToTray()
{
    if (!m_window)
        return;
    if (m_noteShown) {
        m_window->hide();
        return;
    }
    m_noteShown = true;
    // The window goes once the note is read, as the Windows host hides it after its message box.
    // A window of its own: the application's look reaches only what lies inside its own root, so a
    // child of the window would be drawn without it.
    auto *note = new QMessageBox(QMessageBox::Information, QString::fromUtf16(host::kCloseNoteTitle),
                                 QString::fromUtf16(host::kCloseNoteText), QMessageBox::Ok);
    note->setObjectName(QStringLiteral("closeToTrayNote"));
    // Reading the note while the window is hidden must not end the program.
    note->setAttribute(Qt::WA_QuitOnClose, false);
    m_note = note;
    connect(note, &QDialog::finished, this, [this, note] {
        note->deleteLater();
        if (!m_quitting && m_window)
            m_window->hide();
    });
    // Shown on the next turn: shown while the close is still being handled, it stays unpainted on
    // X11.
    QMetaObject::invokeMethod(
        note,
        [note] {
            note->show();
            note->raise();
            note->activateWindow();
        },
        Qt::QueuedConnection);
}

} // namespace ruvo::runner
