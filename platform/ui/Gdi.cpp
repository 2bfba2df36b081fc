/*
 * Icon handles wrap QIcon, and device contexts wrap a painter. LoadIcon builds an icon from its
 * resource template on first use and then serves it from a cache; DrawIcon paints it through the
 * context. CPaintDC chooses what that context paints on by comparing the window's widget with
 * t_paintingWidget.
 */
#include "platform/ui/Gdi.h"

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/QtGdi.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/Seam.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <map>
#include <memory>

namespace orlemo::ui {

// The widget whose paint event is running, so that CPaintDC paints on it.
thread_local QWidget* t_paintingWidget = nullptr;

// A QImage without width or height is null and cannot be painted on, so 0 by 40 becomes 1 by 40.
Painter::Painter(const QSize& scratchSize)
    : m_scratch(std::make_unique<QImage>(scratchSize.expandedTo(QSize(1, 1)),
                                         QImage::Format_ARGB32_Premultiplied)),
      m_painter(m_scratch.get()) {}

QIcon IconQIcon(HICON h) {
    return h != nullptr ? h->Get() : QIcon();
}

// Not shared, so DestroyIcon really deletes it.
HICON NewIcon(const QIcon& icon) {
    return new Icon(icon, false);
}

namespace {

QIcon IconFromTemplate(const IconTemplate& t) {
    QIcon icon;
    for (int i = 0; i < t.imageCount; ++i) {
        const IconImageTemplate& source = t.images[i];
        QImage image = source.xpm != nullptr
                           ? QImage(source.xpm)
                           : QImage::fromData(source.png, (int)source.pngSize, "PNG");
        // An image that fails to decode is skipped; the icon keeps the others, or stays empty.
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace
} // namespace orlemo::ui

using namespace orlemo::ui;

int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return 0;
        QSize size = screen->size();
        return nIndex == SM_CXSCREEN ? size.width() : size.height();
    }
    default:
        return 0;
    }
}

HICON LoadIcon(HINSTANCE, LPCTSTR lpIconName) {
    if (!IS_INTRESOURCE(lpIconName))
        return nullptr;
    UINT id = (UINT)(uintptr_t)lpIconName;
    // Shared icons, one per id, kept for the whole program as the platform keeps them.
    static std::map<UINT, std::unique_ptr<Icon>> shared;
    auto it = shared.find(id);
    if (it != shared.end())
        return it->second.get();
    const IconTemplate* t = FindIconTemplate(id);
    if (t == nullptr)
        return nullptr;
    auto icon = std::make_unique<Icon>(IconFromTemplate(*t), true);
    // Taken before the move empties icon; the object's address stays the same in the map.
    HICON h = icon.get();
    shared.emplace(id, std::move(icon));
    return h;
}

BOOL DestroyIcon(HICON hIcon) {
    // The map in LoadIcon owns shared icons; deleting one here would leave later loads a dangling
    // handle.
    if (hIcon != nullptr && !hIcon->Shared())
        delete hIcon;
    return TRUE;
}

BOOL DrawIcon(HDC hDC, int x, int y, HICON hIcon) {
    // The responder is told even of calls that fail below on a null handle.
    if (TestResponder* responder = GetTestResponder())
        responder->OnDrawIcon(hDC, x, y, hIcon);
    if (hDC == nullptr || hIcon == nullptr)
        return FALSE;
    hDC->Get().drawPixmap(x, y, hIcon->Get().pixmap(QSize(32, 32)));
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* pWnd) {
    QWidget* w = pWnd != nullptr && Window::IsLive(pWnd->m_hWnd) ? pWnd->m_hWnd->Widget() : nullptr;
    // Qt lets a widget be painted only during its own paint event; otherwise the drawing lands on
    // a scratch image.
    if (w != nullptr && w == t_paintingWidget)
        m_hDC = new Painter(w);
    else
        m_hDC = new Painter(w != nullptr ? w->size() : QSize(1, 1));
}

CPaintDC::~CPaintDC() {
    delete m_hDC;
}
