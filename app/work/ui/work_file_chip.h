#pragma once
// The work panes' file chip: a chip that opens, saves and shares one stored file.

#include "attachments/ui/attachment_actions.h"
#include "platform/services.h"
#include "server/attachment.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QToolButton;

namespace ruvo {

class RuvoApi;
class WorkChip;

// A file as a chip with its actions: "Open" (handed to the default program; none takes it: the
// save dialog) for the kinds the system may open, else "Save"; a separate save button when the
// chip opens, and a share button where the system can share files. One open or save at a time;
// the last failure stands under the chip.
class WorkFileChip : public QWidget, public FileActionTarget {
    Q_OBJECT
public:
    // Shares through the services' sheet.
    WorkFileChip(RuvoApi *api, const Services &services, Attachment attachment, QWidget *parent = nullptr);

    const Attachment &attachment() const { return m_attachment; }
    bool canOpen() const;
    QString verb() const { return canOpen() ? QStringLiteral("Open") : QStringLiteral("Save"); }
    bool busy() const { return m_busy; }
    bool isBusy() const override { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    WorkChip *chip() const { return m_chip; }
    // The separate save button; none when the chip itself saves.
    QToolButton *saveButton() const { return m_save; }
    // The share button (always enabled); none when the system cannot share files.
    QToolButton *shareButton() const { return m_share; }
    QLabel *errorLabel() const { return m_errorLabel; }

    QCoro::Task<> open();
    QCoro::Task<> save();

private:
    void setBusy(bool busy) override;
    void setError(std::optional<QString> error) override;

    QPointer<RuvoApi> m_api;
    Services m_services;
    Attachment m_attachment;
    bool m_busy = false;
    std::optional<QString> m_error;
    WorkChip *m_chip = nullptr;
    QToolButton *m_save = nullptr;
    QToolButton *m_share = nullptr;
    QLabel *m_errorLabel = nullptr;
};

} // namespace ruvo
