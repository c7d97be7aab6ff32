/*
 * Sets the window's title, prepares sharing, then loads the appearance settings asynchronously and
 * adds the root widget once they have arrived.
 */
#include "ui/main.h"

#include "appearance.h"
#include "base/async.h"
#include "sharing/share_out_cleanup.h"
#include "ui/appearance_scope.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace ruvo {

namespace {

QCoro::Task<> run(QPointer<QWidget> view)
{
    // The only wait before the first frame: at most 400 ms per stored preference.
    AppearanceController *controller = co_await AppearanceController::load();
    // The window may be destroyed during the wait. The controller has no parent until setParent()
    // below, so it must be deleted here or it would leak.
    if (!view) {
        delete controller;
        co_return;
    }
    controller->setParent(view);
    AppearanceScope::attach(view, controller);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *root = new QWidget(view);
    root->setObjectName(QStringLiteral("ruvoRoot"));
    layout->addWidget(root);
}

} // namespace

void startApplication(QWidget *view, RuvoMessenger_ *)
{
    view->setWindowTitle(QStringLiteral("Ruvo"));
    initializeSharing();
    detach(run(view));
}

} // namespace ruvo
