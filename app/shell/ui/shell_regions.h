#pragma once
// The desk frame's three focus regions (sidebar, tray, main column) and moving the keyboard
// focus from one to the next.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>

namespace ruvo {

class ShellRegions : public QObject {
    Q_OBJECT
public:
    enum Region { A, B, C };

    explicit ShellRegions(QObject *parent = nullptr);
    ~ShellRegions() override;

    // "Region A", "Region B", "Region C".
    static QString label(Region region);

    // Makes widget the region's node: Tab skips the node itself and visits only what it holds.
    void attach(Region region, QWidget *widget);
    void detach(Region region);
    QWidget *node(Region region) const { return m_nodes[region]; }
    // The attached nodes, A, B, C in order.
    QList<QWidget *> all() const;

    // Focuses the first focusable element of the region after the one holding the focus
    // (the first shown region when none does); false when no region is shown.
    bool cycle();

    void dispose();

private:
    std::array<QPointer<QWidget>, 3> m_nodes;
};

} // namespace ruvo
