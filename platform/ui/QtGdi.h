// Layer-internal: the objects behind HICON and HDC. Shows Qt.
#pragma once

#include "platform/ui/WinTypes.h"

#include <QIcon>
#include <QImage>
#include <QPainter>

#include <memory>

namespace orlemo::ui {

class Icon {
public:
    explicit Icon(QIcon icon, bool shared) : m_icon(std::move(icon)), m_bShared(shared) {}
    const QIcon& Get() const { return m_icon; }
    bool Shared() const { return m_bShared; }

private:
    QIcon m_icon;
    bool m_bShared;
};

// Something to paint on: a QPainter on a widget during its paint event, or on a scratch image.
class Painter {
public:
    explicit Painter(QPaintDevice* device) : m_painter(device) {}
    explicit Painter(const QSize& scratchSize);
    QPainter& Get() { return m_painter; }

private:
    std::unique_ptr<QImage> m_scratch;
    QPainter m_painter;
};

// The QIcon of h; an empty icon for nullptr.
QIcon IconQIcon(HICON h);
// A new icon handle that the caller frees with DestroyIcon (not shared).
HICON NewIcon(const QIcon& icon);

} // namespace orlemo::ui
