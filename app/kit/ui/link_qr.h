#pragma once
// The QR code of a link on a white square with a quiet margin, rounded corners and a hairline
// border; one image to assistive technology.

#include "platform/ui/qr_painter.h"

#include <QLabel>
#include <QString>

namespace ruvo {

class LinkQr : public QLabel {
    Q_OBJECT
public:
    static inline const QString kAccessibleName = QStringLiteral("QR code for this link");

    // size: the side of the square in logical pixels.
    LinkQr(QString link, int size, QWidget *parent = nullptr);

    const QString &link() const { return m_link; }
    int side() const { return m_size; }
    // 16 from 200 px up, else 12.
    int margin() const { return m_size >= 200 ? 16 : 12; }
    const platform::QrModules &modules() const { return m_modules; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_link;
    int m_size;
    platform::QrModules m_modules;
};

} // namespace ruvo
