/*
 * Implements the window functions and CWnd on top of Qt widgets. The free functions turn a handle
 * into a live Window or its QWidget on the UI thread and act on it there, while the CWnd members
 * mostly pass m_hWnd on to the free function of the same name. A message enters through
 * SendMessage, reaches Window::Dispatch, and goes either straight to Window::Proc or first through
 * a subclassed object's WindowProc, message map and DefWindowProc. The link between object and
 * window is kept on both sides, in CWnd::m_hWnd and Window::m_pWnd, so Attach and Detach must
 * change the two together.
 */
#include "platform/ui/Menu.h"
#include "platform/ui/Messaging.h"
#include "platform/ui/MsgBox.h"
#include "platform/ui/QtSeam.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/WinApp.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include <cstring>

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

namespace orlemo::ui {
namespace {

// The message being handled, for CWnd::Default.
struct CurrentMessage {
    // The object whose WindowProc is running; null outside such a call, so Default finds no match
    // and returns 0.
    CWnd* pWnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
thread_local CurrentMessage t_current;

} // namespace

// Takes the object's route only when the bound object is subclassed; one bound by Attach alone
// leaves its messages to Proc.
LRESULT Window::Dispatch(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    CWnd* pWnd = m_pWnd;
    if (pWnd == nullptr || !pWnd->m_bSubclassed)
        return Proc(nMsg, wParam, lParam);
    // Handlers may send further messages, which nest Dispatch calls on this thread. Saving and
    // restoring the outer message lets a handler call Default correctly even after a nested send
    // has finished.
    CurrentMessage saved = t_current;
    t_current = CurrentMessage{pWnd, nMsg, wParam, lParam};
    LRESULT result = pWnd->WindowProc(nMsg, wParam, lParam);
    // From here on only locals and t_current are used, neither the window nor pWnd, since a
    // handler may have ended either of them.
    t_current = saved;
    return result;
}

} // namespace orlemo::ui

using orlemo::ui::Window;

namespace {
// Runs f on the UI thread: directly there, handed over from any other thread.
template <class F> auto OnUi(F&& f) -> decltype(f()) {
    // Running directly lets these functions nest on the UI thread, as SetFocus does when it calls
    // GetFocus.
    if (orlemo::ui::IsUiThread())
        return f();
    // The answer travels through this captured variable because the handed-over callback itself
    // returns just an LRESULT. Capturing by reference relies on the caller blocking until the
    // callback has run. The result type must be default-constructible.
    decltype(f()) result{};
    orlemo::ui::CallOnUiThread([&]() -> LRESULT {
        result = f();
        return 0;
    });
    return result;
}

// A handle is a raw pointer that may outlive its window, so it has to pass IsLive before it is
// dereferenced. Callers get nullptr for a destroyed window and turn it into their own failure
// value.
Window* Live(HWND h) {
    return Window::IsLive(h) ? h : nullptr;
}
QWidget* WidgetOf(HWND h) {
    Window* w = Live(h);
    return w != nullptr ? w->Widget() : nullptr;
}
} // namespace

// On the UI thread the message is dispatched as a direct call. From another thread the window may
// first take it on the sending thread; otherwise it is handed over and the caller waits for the
// result.
LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd == nullptr)
        return 0;
    // Comes before the thread and liveness checks, so messages to windows that are already gone
    // are reported too.
    orlemo::ui::WatchMessage(hWnd, Msg, wParam, lParam);
    if (!orlemo::ui::IsUiThread()) {
        LRESULT result = 0;
        // True means the message was fully handled here and result holds the answer; handing it
        // over as well would process it twice.
        if (Window::SendOnSender(hWnd, Msg, wParam, lParam, &result))
            return result;
        return orlemo::ui::SendFromOtherThread(hWnd, Msg, wParam, lParam);
    }
    if (!Window::IsLive(hWnd))
        return 0;
    return hWnd->Dispatch(Msg, wParam, lParam);
}

// Liveness is not checked here, so TRUE means that the message was queued, not that a window will
// handle it.
BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd == nullptr)
        return FALSE;
    return orlemo::ui::QueuePostedMessage(hWnd, Msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL IsWindow(HWND hWnd) {
    if (hWnd == nullptr)
        return FALSE;
    return (BOOL)orlemo::ui::CallOnUiThread([&]() -> LRESULT { return Window::IsLive(hWnd); });
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
    return OnUi([&] {
        Window* w = Live(hDlg);
        return w != nullptr ? w->Child(nIDDlgItem) : nullptr;
    });
}

int GetDlgCtrlID(HWND hWnd) {
    return OnUi([&] {
        Window* w = Live(hWnd);
        return w != nullptr ? w->Id() : 0;
    });
}

HWND GetParent(HWND hWnd) {
    return OnUi([&] {
        Window* w = Live(hWnd);
        return w != nullptr ? w->Parent() : nullptr;
    });
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    // No WM_SHOWWINDOW is sent by this function; the call is reported to the watcher in the form
    // of that message, with the show command as wParam.
    orlemo::ui::WatchMessage(hWnd, WM_SHOWWINDOW, (WPARAM)nCmdShow, 0);
    return (BOOL)orlemo::ui::CallOnUiThread([&]() -> LRESULT {
        QWidget* w = WidgetOf(hWnd);
        if (w == nullptr)
            return FALSE;
        // isVisibleTo the parent ignores whether the parent itself is shown, so a control that is
        // not hidden counts as visible in a dialog not yet on screen. IsWindowVisible uses
        // isVisible and answers FALSE there. This must be read before the switch changes the
        // state.
        BOOL wasVisible = w->isVisibleTo(w->parentWidget()) && !w->isHidden();
        switch (nCmdShow) {
        case SW_HIDE:
            w->hide();
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            w->showMinimized();
            break;
        // Also serves SW_SHOWMAXIMIZED, which has the same value 3; a second label for it would
        // not compile. The same holds for SW_NORMAL and SW_SHOWNORMAL below.
        case SW_MAXIMIZE:
            w->showMaximized();
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            // Window states such as minimized and maximized concern top-level windows, so a child
            // control is simply shown.
            if (w->isWindow())
                w->showNormal();
            else
                w->show();
            break;
        default:
            w->show();
            break;
        }
        return wasVisible;
    });
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    return (BOOL)orlemo::ui::CallOnUiThread([&]() -> LRESULT {
        QWidget* w = WidgetOf(hWnd);
        if (w == nullptr)
            return FALSE;
        // Qt's isEnabled is also false while a parent is disabled, so a control in a disabled
        // dialog reports TRUE here even if it was never disabled itself.
        BOOL wasDisabled = !w->isEnabled();
        w->setEnabled(bEnable != FALSE);
        return wasDisabled;
    });
}

BOOL IsWindowEnabled(HWND hWnd) {
    return OnUi([&] {
        QWidget* w = WidgetOf(hWnd);
        return w != nullptr && w->isEnabled();
    });
}

BOOL IsWindowVisible(HWND hWnd) {
    return OnUi([&] {
        QWidget* w = WidgetOf(hWnd);
        return w != nullptr && w->isVisible();
    });
}

BOOL IsIconic(HWND hWnd) {
    return OnUi([&] {
        QWidget* w = WidgetOf(hWnd);
        return w != nullptr && w->isMinimized();
    });
}

BOOL SetWindowText(HWND hWnd, LPCTSTR lpszString) {
    // The string is passed as a bare pointer, which works because the send does not return before
    // the message is handled. A posted message would need the string to live longer.
    return (BOOL)SendMessage(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpszString));
}

int GetWindowText(HWND hWnd, LPTSTR lpszStringBuf, int nMaxCount) {
    if (lpszStringBuf == nullptr || nMaxCount <= 0)
        return 0;
    // Terminates the buffer first, so the caller reads an empty string if the window is gone and
    // nothing gets copied.
    lpszStringBuf[0] = '\0';
    return (int)SendMessage(hWnd, WM_GETTEXT, (WPARAM)nMaxCount,
                            reinterpret_cast<LPARAM>(lpszStringBuf));
}

int GetWindowTextLength(HWND hWnd) {
    return (int)SendMessage(hWnd, WM_GETTEXTLENGTH, 0, 0);
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
    return OnUi([&] {
        QWidget* w = WidgetOf(hWnd);
        if (w == nullptr || lpRect == nullptr)
            return FALSE;
        *lpRect = RECT{0, 0, w->width(), w->height()};
        return TRUE;
    });
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
    return OnUi([&] {
        QWidget* w = WidgetOf(hWnd);
        if (w == nullptr || lpRect == nullptr)
            return FALSE;
        // A top-level window is measured with its frame; a child is placed by mapping its origin
        // to the screen. The right and bottom edges are computed from the size because
        // QRect::right() is left + width - 1: for left 10 and width 100 it gives 109, while RECT
        // needs the exclusive edge 110.
        QRect r =
            w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
        *lpRect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
        return TRUE;
    });
}

BOOL InvalidateRect(HWND hWnd, LPCRECT lpRect, BOOL) {
    return (BOOL)orlemo::ui::CallOnUiThread([&]() -> LRESULT {
        QWidget* w = WidgetOf(hWnd);
        if (w == nullptr)
            return FALSE;
        // update() schedules a later repaint, and a null rectangle means the whole widget. RECT
        // holds edges and QRect takes sizes, so left 10 and right 110 become a width of 100.
        if (lpRect == nullptr)
            w->update();
        else
            w->update(QRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left,
                            lpRect->bottom - lpRect->top));
        return TRUE;
    });
}

BOOL UpdateWindow(HWND hWnd) {
    return OnUi([&] {
        QWidget* w = WidgetOf(hWnd);
        if (w == nullptr)
            return FALSE;
        // repaint() paints before it returns, unlike the update() behind InvalidateRect.
        w->repaint();
        return TRUE;
    });
}

HWND SetFocus(HWND hWnd) {
    return OnUi([&] {
        // Has to be read before setFocus, which would otherwise make the new window the answer.
        HWND previous = GetFocus();
        if (QWidget* w = WidgetOf(hWnd))
            w->setFocus(Qt::OtherFocusReason);
        return previous;
    });
}

HWND GetFocus() {
    return OnUi([&] { return Window::FromWidget(QApplication::focusWidget()); });
}

// WM_DESTROY is sent while the window still exists, so its handlers can use it. After that a
// top-level window is deleted, but a child is only hidden: its handle stays live and IsWindow
// still answers TRUE for it.
BOOL DestroyWindow(HWND hWnd) {
    return OnUi([&] {
        Window* w = Live(hWnd);
        if (w == nullptr)
            return FALSE;
        ::SendMessage(w, WM_DESTROY, 0, 0);
        if (Window* parent = w->Parent()) {
            (void)parent;
            // A control lives as long as its dialog; hiding it is all a child's destruction needs
            // here.
            if (QWidget* widget = w->Widget())
                widget->hide();
            return TRUE;
        }
        delete w;
        return TRUE;
    });
}

BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL) {
    return OnUi([&] {
        QWidget* w = WidgetOf(hWnd);
        if (w == nullptr)
            return FALSE;
        if (w->isWindow()) {
            // move() places a top-level window by its outer frame, whereas setGeometry() would
            // place the area inside the frame. A child has no such frame and takes coordinates
            // relative to its parent.
            w->move(x, y);
            w->resize(nWidth, nHeight);
        } else {
            w->setGeometry(x, y, nWidth, nHeight);
        }
        return TRUE;
    });
}

BOOL GetCursorPos(LPPOINT lpPoint) {
    if (lpPoint == nullptr)
        return FALSE;
    QPoint p = QCursor::pos();
    *lpPoint = POINT{p.x(), p.y()};
    return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    return OnUi([&] {
        QWidget* w = WidgetOf(hWnd);
        if (w == nullptr || lpPoint == nullptr)
            return FALSE;
        QPoint p = w->mapToGlobal(QPoint(lpPoint->x, lpPoint->y));
        *lpPoint = POINT{p.x(), p.y()};
        return TRUE;
    });
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT nElapse, void* lpTimerFunc) {
    ASSERT(lpTimerFunc == nullptr);
    (void)lpTimerFunc;
    return OnUi([&]() -> UINT_PTR {
        Window* w = Live(hWnd);
        if (w == nullptr)
            return 0;
        w->StartTimer(nIDEvent, nElapse);
        // Since 0 also reports failure, a timer with id 0 cannot be told from one that did not
        // start.
        return nIDEvent;
    });
}

BOOL KillTimer(HWND hWnd, UINT_PTR nIDEvent) {
    return OnUi([&] {
        Window* w = Live(hWnd);
        return w != nullptr && w->StopTimer(nIDEvent) ? TRUE : FALSE;
    });
}

BOOL SetWindowAccessibleName(HWND hWnd, LPCTSTR lpszName) {
    return OnUi([&] {
        QWidget* w = WidgetOf(hWnd);
        if (w == nullptr)
            return FALSE;
        w->setAccessibleName(QString::fromUtf8(lpszName != nullptr ? lpszName : ""));
        return TRUE;
    });
}

// ---- CWnd

CWnd::CWnd() : m_hWnd(nullptr) {}

CWnd::~CWnd() {
    // A wrapper is owned by its window and never entered in m_pWnd, so it has no binding to undo.
    if (m_hWnd != nullptr && Window::IsLive(m_hWnd) && !m_bWrapper)
        Detach();
}

// Binding is one to one: it fails if either side is already bound. An existing wrapper does not
// stand in the way, because it leaves m_pWnd null.
BOOL CWnd::Attach(HWND hWndNew) {
    if (m_hWnd != nullptr || !Window::IsLive(hWndNew) || hWndNew->m_pWnd != nullptr)
        return FALSE;
    m_hWnd = hWndNew;
    hWndNew->m_pWnd = this;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    // The window's side is cleared only if it still points to this object; a wrapper, for example,
    // must not cut the link of the object that is really bound. The object's own fields are reset
    // in every case, even when the window is gone.
    if (h != nullptr && Window::IsLive(h) && h->m_pWnd == this) {
        h->m_pWnd = nullptr;
        h->m_bObjectTakesSends.store(false);
    }
    m_hWnd = nullptr;
    m_bSubclassed = false;
    return h;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
    if (!Attach(hWnd))
        return FALSE;
    // Decides whether messages from other threads must reach this object instead of being taken on
    // the sender's thread. The window judges that from the object, and Detach sets the flag back
    // to false.
    hWnd->m_bObjectTakesSends.store(!hWnd->ObjectLeavesSenderMessages(*this));
    m_bSubclassed = true;
    return TRUE;
}

HWND CWnd::UnsubclassWindow() {
    return Detach();
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    return OnUi([&]() -> CWnd* {
        Window* w = Live(hWnd);
        if (w == nullptr)
            return nullptr;
        // A bound object wins over a wrapper, even one created earlier, so the answer for the same
        // handle can change after Attach.
        if (w->m_pWnd != nullptr)
            return w->m_pWnd;
        // The wrapper is made once and reused, so repeated calls return the same pointer. It lives
        // no longer than the window and must not be deleted by the caller. With m_pWnd left unset,
        // Dispatch bypasses it and FromHandlePermanent does not return it.
        if (!w->m_wrapper) {
            w->m_wrapper = std::make_unique<CWnd>();
            w->m_wrapper->m_hWnd = w;
            w->m_wrapper->m_bWrapper = true;
        }
        return w->m_wrapper.get();
    });
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    return OnUi([&]() -> CWnd* {
        Window* w = Live(hWnd);
        return w != nullptr ? w->m_pWnd : nullptr;
    });
}

CWnd* CWnd::GetDlgItem(int nID) const {
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}
int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}
CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    return ::ShowWindow(m_hWnd, nCmdShow);
}
BOOL CWnd::EnableWindow(BOOL bEnable) {
    return ::EnableWindow(m_hWnd, bEnable);
}
BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}
BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}
BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}
void CWnd::SetWindowText(LPCTSTR lpszString) {
    ::SetWindowText(m_hWnd, lpszString);
}
int CWnd::GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const {
    return ::GetWindowText(m_hWnd, lpszStringBuf, nMaxCount);
}
void CWnd::GetWindowText(CString& rString) const {
    // The length leaves out the terminator, hence n + 1 below: a text of 5 characters asks for 6
    // bytes. If the window goes away between the two calls, the buffer still holds an empty string
    // for ReleaseBuffer.
    int n = ::GetWindowTextLength(m_hWnd);
    ::GetWindowText(m_hWnd, rString.GetBuffer(n), n + 1);
    rString.ReleaseBuffer();
}
int CWnd::GetWindowTextLength() const {
    return ::GetWindowTextLength(m_hWnd);
}
void CWnd::GetClientRect(LPRECT lpRect) const {
    ::GetClientRect(m_hWnd, lpRect);
}
void CWnd::GetWindowRect(LPRECT lpRect) const {
    ::GetWindowRect(m_hWnd, lpRect);
}
void CWnd::ClientToScreen(LPPOINT lpPoint) const {
    ::ClientToScreen(m_hWnd, lpPoint);
}
UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpTimerFunc) {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpTimerFunc);
}
BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    return ::KillTimer(m_hWnd, nIDEvent);
}
void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}
void CWnd::Invalidate(BOOL bErase) {
    ::InvalidateRect(m_hWnd, nullptr, bErase);
}
void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) {
    ::InvalidateRect(m_hWnd, lpRect, bErase);
}
void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}
void CWnd::SetRedraw(BOOL bRedraw) {
    SendMessage(WM_SETREDRAW, (WPARAM)bRedraw, 0);
}
CWnd* CWnd::SetFocus() {
    // Returns the object of the window that had the focus before, not this one.
    return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::GetFocus() {
    return FromHandle(::GetFocus());
}
BOOL CWnd::DestroyWindow() {
    return ::DestroyWindow(m_hWnd);
}
HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType) {
    return orlemo::ui::ShowMessageBox(m_hWnd, lpszText, lpszCaption, nType);
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const {
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert));
}

// Replays the message recorded by Dispatch, so changes a handler made to its own parameters have
// no effect. It goes to DefWindowProc rather than back through Dispatch, which would run the same
// handler again. For an object whose message is not the current one the answer is 0.
LRESULT CWnd::Default() {
    const auto& cur = orlemo::ui::t_current;
    if (cur.pWnd != this)
        return 0;
    return DefWindowProc(cur.msg, cur.wParam, cur.lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// Returning FALSE makes WindowProc run the window's own procedure, so *pResult counts only with
// TRUE. A handled WM_COMMAND answers 1, while WM_NOTIFY passes on the handler's own result.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *pResult = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        LRESULT result = 0;
        if (!OnNotify(wParam, lParam, &result))
            return FALSE;
        *pResult = result;
        return TRUE;
    }
    // Other messages carry no notification code or control id, so both are given as 0 for the
    // lookup.
    return DispatchMessageEntry(message, 0, 0, wParam, lParam, pResult);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Checked again because a handler may have destroyed the window before the default processing
    // is reached.
    Window* w = Live(m_hWnd);
    return w != nullptr ? w->Proc(message, wParam, lParam) : 0;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    LRESULT ignored = 0;
    // The high word is the notification code and the low word the id: wParam 0x00010064 is code 1
    // (CBN_SELCHANGE) from control 100. This object's map is tried before the application's, and
    // the handler's result is dropped because only handled or not matters.
    if (DispatchMessageEntry(WM_COMMAND, HIWORD(wParam), LOWORD(wParam), wParam, lParam, &ignored))
        return TRUE;
    // Commands no window handles go to the application's map (ID_HELP).
    if (CWinApp* app = AfxGetApp())
        return app->DispatchMessageEntry(WM_COMMAND, HIWORD(wParam), LOWORD(wParam), wParam, lParam,
                                         &ignored);
    return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr == nullptr)
        return FALSE;
    // The lookup needs only the header's code and id, but the handler gets the whole lParam, so it
    // can cast it to the larger record that starts with this NMHDR. The wParam is passed on as 0.
    return DispatchMessageEntry(WM_NOTIFY, hdr->code, (UINT)hdr->idFrom, 0, lParam, pResult);
}

// The parameters can be ignored because Default takes the original ones from the recorded message.
// These handlers therefore work only while this object's message is being dispatched.
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(Default());
}
void CWnd::OnClose() {
    Default();
}

// The map has no entries of its own, so the default handlers above run only when a derived class
// maps or calls them. Otherwise those messages reach DefWindowProc directly.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()
