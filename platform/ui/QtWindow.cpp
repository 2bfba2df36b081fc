/*
 * Implements the object behind a window handle: it ties a QWidget to message handling, timers,
 * icons and child windows. The widget carries the object's address in a property, which leads from
 * any inner widget back to its handle, and a set of live objects tells whether a handle still
 * names a window. A second set, guarded by a mutex, lists the windows that may answer a message
 * directly on the sending thread. Factories for control classes are kept by name.
 */
#include "platform/ui/QtWindow.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/QtGdi.h"

#include <QAccessible>
#include <QComboBox>
#include <QIcon>
#include <QVariant>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <typeinfo>
#include <unordered_set>

namespace orlemo::ui {
namespace {

const char* const kWindowProperty = "orlemoWindow";

// Has no lock, unlike SenderWindows, so it must be used from one thread only.
std::unordered_set<const Window*>& LiveWindows() {
    static std::unordered_set<const Window*> live;
    return live;
}

// The windows open to senders (TryProcOnSender). A sender holds the lock while the window takes
// its message, so that a window cannot close (and go) in the middle of one.
std::mutex& SenderMutex() {
    static std::mutex mutex;
    return mutex;
}
std::unordered_set<const Window*>& SenderWindows() {
    static std::unordered_set<const Window*> open;
    return open;
}

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                // The cast matters because tolower is undefined for negative char values. "BUTTON"
                // and "Button" count as the same key.
                return std::tolower((unsigned char)x) < std::tolower((unsigned char)y);
            });
    }
};

std::map<std::string, ControlFactory, NoCaseLess>& Factories() {
    static std::map<std::string, ControlFactory, NoCaseLess> factories;
    return factories;
}

} // namespace

Window::Window(QWidget* pWidget) : m_widget(pWidget) {
    LiveWindows().insert(this);
    if (pWidget != nullptr)
        pWidget->setProperty(kWindowProperty, QVariant::fromValue<quintptr>((quintptr)this));
}

Window::~Window() {
    // Waits for a sender that is inside SendOnSender. Derived members are already destroyed at
    // this point, so a class whose TryProcOnSender uses its own members has to close itself
    // earlier, in its own destructor.
    CloseToSenders();
    m_timers.clear();
    // Children first, while their widgets still exist.
    m_children.clear();
    LiveWindows().erase(this);
    if (m_pWnd != nullptr) {
        // The CWnd can outlive this window, so its handle is cleared rather than left dangling.
        m_pWnd->m_hWnd = nullptr;
        m_pWnd->m_bSubclassed = false;
        m_pWnd = nullptr;
    }
    if (m_wrapper) {
        m_wrapper->m_hWnd = nullptr;
        m_wrapper.reset();
    }
    if (m_hSystemMenu != nullptr)
        ::DestroyMenu(m_hSystemMenu);
    // Null when Qt has already deleted the widget. A widget that lives on must lose the property,
    // or FromWidget would return this destroyed object.
    if (QWidget* w = m_widget.data()) {
        w->setProperty(kWindowProperty, QVariant());
        if (m_bOwnsWidget)
            delete w;
    }
}

void Window::StartTimer(UINT_PTR nId, UINT nElapse) {
    // A second start with the same id reuses the timer and only changes its interval, so the
    // timeout is connected once and WM_TIMER is not doubled.
    std::unique_ptr<QTimer>& timer = m_timers[nId];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(),
                         [this, nId] { Dispatch(WM_TIMER, (WPARAM)nId, 0); });
    }
    timer->start((int)nElapse);
}

bool Window::StopTimer(UINT_PTR nId) {
    auto it = m_timers.find(nId);
    if (it == m_timers.end())
        return false;
    // A handler may kill its own timer: the timer goes once the event loop is back.
    it->second->stop();
    // Ownership is released before the erase, which would otherwise delete the timer inside its
    // own timeout signal.
    it->second.release()->deleteLater();
    m_timers.erase(it);
    return true;
}

// Searches direct children only; with duplicate ids the one added first wins.
Window* Window::Child(int nId) const {
    for (const auto& child : m_children) {
        if (child->m_nId == nId)
            return child.get();
    }
    return nullptr;
}

// The default handling, for messages that nothing else took. Unknown messages give 0.
LRESULT Window::Proc(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    QWidget* w = Widget();
    switch (nMsg) {
    case WM_SETTEXT:
        SetText(lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
        return TRUE;
    case WM_GETTEXT: {
        auto* buf = reinterpret_cast<char*>(lParam);
        if (buf == nullptr || wParam == 0)
            return 0;
        std::string text = Text();
        // wParam is the buffer size including the terminator: "Orlemo" with wParam 4 stores "Orl"
        // and returns 3.
        size_t n = std::min(text.size(), (size_t)wParam - 1);
        text.copy(buf, n);
        buf[n] = '\0';
        return (LRESULT)n;
    }
    case WM_GETTEXTLENGTH:
        // Counts UTF-8 bytes, not characters, so a buffer needs this value plus one.
        return (LRESULT)Text().size();
    case WM_SETREDRAW:
        if (w != nullptr) {
            w->setUpdatesEnabled(wParam != 0);
            if (wParam != 0)
                w->update();
        }
        return 0;
    case WM_SETICON: {
        // The replaced handle goes back to the sender and is not freed here. Any wParam other than
        // ICON_BIG means the small icon.
        HICON previous = wParam == ICON_BIG ? m_hIconBig : m_hIconSmall;
        (wParam == ICON_BIG ? m_hIconBig : m_hIconSmall) = reinterpret_cast<HICON>(lParam);
        if (w != nullptr && w->isWindow()) {
            // Every image of both icons as it is, the large ones included: the window system
            // picks the size it shows, at the screen's scale.
            QIcon icon;
            for (HICON h : {m_hIconBig, m_hIconSmall}) {
                if (h != nullptr)
                    for (const QSize& size : IconQIcon(h).availableSizes())
                        icon.addPixmap(IconQIcon(h).pixmap(size, 1.0));
            }
            w->setWindowIcon(icon);
        }
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? m_hIconBig : m_hIconSmall);
    case WM_SYSCOMMAND:
        if (w == nullptr)
            return 0;
        // The low four bits are not part of the command: 0xF063 is handled as 0xF060.
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
            w->showMinimized();
            return 0;
        case SC_RESTORE:
            w->showNormal();
            return 0;
        // Sent as a message rather than closing the widget, so that the window's own WM_CLOSE
        // handler decides.
        case SC_CLOSE:
            ::SendMessage(this, WM_CLOSE, 0, 0);
            return 0;
        default:
            return 0;
        }
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(m_hIconBig);
    default:
        return 0;
    }
}

std::string Window::Text() const {
    QWidget* w = Widget();
    return w != nullptr ? w->windowTitle().toStdString() : std::string();
}

void Window::SetText(const std::string& text) {
    QWidget* w = Widget();
    if (w == nullptr)
        return;
    QString title = QString::fromUtf8(text.data(), (int)text.size());
    // Setting the same title again stops here, so a screen reader does not hear a change that did
    // not happen.
    if (title == w->windowTitle())
        return;
    w->setWindowTitle(title);
    // A window without a name of its own is named by its caption; Qt tells no screen reader
    // when a title changes, so the change is announced here (Qt drops it while no screen reader
    // listens).
    if (w->isWindow() && w->accessibleName().isEmpty()) {
        QAccessibleEvent event(w, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

// Only an editable combo box asks for the key; other widgets, and a window without one, do not.
bool Window::WantsReturnKey() const {
    auto* combo = qobject_cast<QComboBox*>(Widget());
    return combo != nullptr && combo->isEditable();
}

LRESULT Window::NotifyParentCommand(UINT nCode) {
    if (m_pParent == nullptr)
        return 0;
    // The id goes in the low word and the code in the high word: id 1002 with code 1 gives
    // 0x103EA. lParam names the sending control.
    return ::SendMessage(m_pParent, WM_COMMAND, MAKEWPARAM(m_nId, nCode),
                         reinterpret_cast<LPARAM>(this));
}

LRESULT Window::NotifyParent(NMHDR& hdr) {
    if (m_pParent == nullptr)
        return 0;
    // Fills in the sender fields; the notification code is left to the caller. The parent gets a
    // pointer to the caller's own structure and may write to it.
    hdr.hwndFrom = this;
    hdr.idFrom = (UINT_PTR)m_nId;
    return ::SendMessage(m_pParent, WM_NOTIFY, (WPARAM)m_nId, reinterpret_cast<LPARAM>(&hdr));
}

// An override runs on the sender's thread with the sender mutex held. It must not send through
// SendOnSender again, because the mutex is not recursive.
bool Window::TryProcOnSender(UINT, WPARAM, LPARAM, LRESULT*) {
    return false;
}

// True only for a plain CWnd. A derived class may handle messages itself, so its sends cannot be
// answered behind its back.
bool Window::ObjectLeavesSenderMessages(const CWnd& object) const {
    return typeid(object) == typeid(CWnd);
}

bool Window::SendOnSender(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    std::lock_guard<std::mutex> lock(SenderMutex());
    // The set is checked first because hWnd may point to a window that is gone; it is dereferenced
    // only once found. False tells the caller that the message was not handled here.
    if (SenderWindows().count(hWnd) == 0 || hWnd->m_bObjectTakesSends.load())
        return false;
    return hWnd->TryProcOnSender(nMsg, wParam, lParam, pResult);
}

void Window::OpenToSenders() {
    std::lock_guard<std::mutex> lock(SenderMutex());
    SenderWindows().insert(this);
}

void Window::CloseToSenders() {
    std::lock_guard<std::mutex> lock(SenderMutex());
    SenderWindows().erase(this);
}

// Walks up the parents, so a widget inside a control finds the nearest enclosing Window.
Window* Window::FromWidget(const QWidget* pWidget) {
    for (const QWidget* w = pWidget; w != nullptr; w = w->parentWidget()) {
        QVariant v = w->property(kWindowProperty);
        if (v.isValid())
            return reinterpret_cast<Window*>(v.value<quintptr>());
    }
    return nullptr;
}

bool Window::IsLive(const Window* pWindow) {
    // Compares the address without dereferencing it, so a stale handle may be passed.
    return pWindow != nullptr && LiveWindows().count(pWindow) != 0;
}

void Window::SetTemplateInfo(int nId, const char* className, DWORD dwStyle, DWORD dwExStyle) {
    m_nId = nId;
    m_className = className != nullptr ? className : "";
    m_dwStyle = dwStyle;
    m_dwExStyle = dwExStyle;
}

Window* Window::AddChild(std::unique_ptr<Window> child) {
    child->m_pParent = this;
    m_children.push_back(std::move(child));
    // Ownership has moved into m_children; the returned pointer stays valid until the child is
    // removed or this window is destroyed.
    return m_children.back().get();
}

void RegisterControlClass(const char* className, ControlFactory factory) {
    // Registering a name again, in whatever case, replaces the earlier factory.
    Factories()[className] = factory;
}

void EnsureControlClasses() {
    static bool done = false;
    if (done)
        return;
    // Set before the registration, so a nested call returns at once instead of recursing.
    done = true;
    RegisterControlClasses();
}

ControlFactory FindControlClass(const char* className) {
    // An unknown or unregistered name gives nullptr, which the caller has to check before calling
    // the result.
    auto it = Factories().find(className != nullptr ? className : "");
    return it != Factories().end() ? it->second : nullptr;
}

} // namespace orlemo::ui
