// Windows and messages: HWND, CWnd, SendMessage / PostMessage and the window messages.
//
// How the window system works, and how a control plugs in:
//
// - A window (HWND) is an orlemo::ui::Window (platform/ui/QtWindow.h, layer-internal, the only
//   header that shows Qt): one Qt widget plus the window's own procedure, the virtual
//   Window::Proc(msg, wParam, lParam). Window::Proc is what DefWindowProc and CWnd::Default
//   run; a control class derives from Window, creates its widget as a child of the dialog's
//   widget (Qt owns it through its parent) and overrides Proc to drive the widget for the
//   messages it knows (LVM_xxx, CB_xxx, PBM_xxx, WM_SETREDRAW ...), passing the rest to
//   Window::Proc. The UI thread owns every window: Proc only ever runs on the UI thread.
//   A control may take a few messages on the sending thread instead: a send from another thread
//   first offers its message to the virtual Window::TryProcOnSender (the progress bar takes its
//   range and position there, and repaints at the screen's pace); see QtWindow.h for its rules.
// - A control reports user actions to its parent with Window::NotifyParentCommand(code)
//   (WM_COMMAND, wParam MAKEWPARAM(id, code), lParam the control's HWND) and
//   Window::NotifyParent(NMHDR&) (WM_NOTIFY, wParam the id, lParam the record, hwndFrom and
//   idFrom filled in). Both are sends: the parent's handler has run when they return.
// - A dialog template names each control's class ("button", "static", "SysListView32",
//   "ComboBoxEx32", "msctls_progress32"). The layer turns a class name into a Window through a
//   factory registry: orlemo::ui::RegisterControlClass(name, factory), compared without regard
//   to case. platform/ui/controls defines orlemo::ui::RegisterControlClasses(), which registers
//   its factories; the layer calls it once, when the UI runtime starts. A factory gets the
//   template item and the control's rectangle in pixels; the layer applies the rectangle to a
//   widget the factory left unplaced, then WS_VISIBLE, WS_DISABLED, WS_TABSTOP and the tab order.
//   A class with no factory becomes a plain, empty widget. Enter that the focused control does
//   not take itself becomes the dialog's default command; Window::WantsReturnKey lets a control
//   claim it. The dialog judges Enter and Escape by the control that had the focus when the key
//   came in, and a key during whose handling a modal window (a message box) ran is the
//   control's: it never becomes IDOK or IDCANCEL.
// - A CWnd is a C++ object that may be bound to a window. CWnd::Attach binds without taking the
//   messages; CWnd::SubclassWindow (what DDX_Control does with the template's control of the
//   given id) binds so that every message to the window first reaches the object's virtual
//   WindowProc, which routes it through the object's message map (OnWndMsg) and gives what no
//   entry handled to DefWindowProc, the window's own procedure. When the window is destroyed,
//   the object is detached (m_hWnd becomes nullptr); when a bound object is destroyed first,
//   it detaches itself. CWnd::FromHandle gives the bound object, or a wrapper object that the
//   window owns.
//
// Threads: the UI thread owns every window. Any thread may call the functions and CWnd members
// of this file: on the UI thread they act directly; from any other thread they are handed to
// the UI thread, and the caller blocks until they are done (SendMessage then returns the
// procedure's result), except for the messages a window takes on the sender's thread
// (Window::TryProcOnSender), which return at once. PostMessage only queues. While the UI thread
// waits (a modal loop, WaitForSingleObject) it keeps running what other threads hand it, so a
// thread that sends to a window while the UI thread waits for that thread cannot deadlock. Attach,
// Detach, SubclassWindow, Default and the message-map members belong to the UI thread.
#pragma once

#include "platform/core/String.h"
#include "platform/ui/MsgMap.h"
#include "platform/ui/WinTypes.h"

class CMenu;

// Window messages (the platform's numbers).
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_ICONERASEBKGND 0x0027
#define WM_QUERYDRAGICON 0x0037
#define WM_NOTIFY 0x004E
#define WM_CONTEXTMENU 0x007B
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_USER 0x0400

// Virtual-key codes of the keys the controls report.
#define VK_BACK 0x08
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_ESCAPE 0x1B
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_UP 0x26
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_APPS 0x5D
#define VK_F2 0x71
#define VK_F5 0x74
#define VK_F10 0x79

// WM_SETICON / WM_GETICON wParam.
#define ICON_SMALL 0
#define ICON_BIG 1

// WM_SYSCOMMAND commands (wParam & 0xFFF0).
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// Notification codes that more than one control class uses. Control-specific codes (LVN_xxx,
// CBN_xxx beyond these) live with their control.
#define BN_CLICKED 0
#define CBN_SELCHANGE 1
#define CBN_DROPDOWN 7
#define NM_FIRST 0U
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_RDBLCLK (NM_FIRST - 6)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)

// The header of every WM_NOTIFY record.
struct NMHDR {
    HWND hwndFrom;   // the control that sends
    UINT_PTR idFrom; // its id
    UINT code;       // NM_xxx, LVN_xxx ...
};
typedef NMHDR* LPNMHDR;

// Runs hWnd's procedure with the message and returns its result; see the top of this file for
// threads. 0 for a handle that is not (or no longer) a window.
LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam = 0, LPARAM lParam = 0);
// Queues the message for hWnd and returns at once; the UI thread runs it later, in the order
// of posting. FALSE for a null handle. Any thread.
BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam = 0, LPARAM lParam = 0);
#define SendMessageA SendMessage
#define PostMessageA PostMessage

BOOL IsWindow(HWND hWnd);
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
int GetDlgCtrlID(HWND hWnd);
HWND GetParent(HWND hWnd);
BOOL ShowWindow(HWND hWnd, int nCmdShow);   // TRUE when it was visible before
BOOL EnableWindow(HWND hWnd, BOOL bEnable); // TRUE when it was disabled before
BOOL IsWindowEnabled(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
BOOL IsIconic(HWND hWnd);
BOOL SetWindowText(HWND hWnd, LPCTSTR lpszString);                 // sends WM_SETTEXT
int GetWindowText(HWND hWnd, LPTSTR lpszStringBuf, int nMaxCount); // sends WM_GETTEXT
int GetWindowTextLength(HWND hWnd);
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect); // screen coordinates
BOOL InvalidateRect(HWND hWnd, LPCRECT lpRect, BOOL bErase);
BOOL UpdateWindow(HWND hWnd);
HWND SetFocus(HWND hWnd); // the window that had the focus
HWND GetFocus();
BOOL DestroyWindow(HWND hWnd);
BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
// The cursor's position in screen coordinates.
BOOL GetCursorPos(LPPOINT lpPoint);
// *lpPoint from hWnd's client coordinates to screen coordinates.
BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
// Starts (or restarts) timer nIDEvent of hWnd: every nElapse ms the UI thread sends hWnd
// WM_TIMER with wParam nIDEvent, until KillTimer or the window's end. lpTimerFunc must be null.
// Returns nIDEvent, 0 for a window that is gone. KillTimer: FALSE when no such timer runs.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT nElapse, void* lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR nIDEvent);
// The accessible name that screen readers give hWnd (a control without a text of its own, such
// as a list or a progress bar). UTF-8. FALSE for a window that is gone.
BOOL SetWindowAccessibleName(HWND hWnd, LPCTSTR lpszName);
// A modal box; the platform's answer (IDOK, IDYES, IDNO ...). Any thread (see MsgBox.h).
int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType);
#define SetWindowTextA SetWindowText
#define GetWindowTextA GetWindowText
#define MessageBoxA MessageBox

// A C++ object bound to a window. See the top of this file.
class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd();
    // Detaches from its window; a window created through the object (a dialog) is destroyed.
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd;

    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Binds the object to hWnd without taking its messages. FALSE when the object is bound
    // already, hWnd is null or another object is bound to it.
    BOOL Attach(HWND hWndNew);
    // Unbinds and returns the window (nullptr when none).
    HWND Detach();
    // Binds and routes the window's messages through WindowProc first.
    BOOL SubclassWindow(HWND hWnd);
    HWND UnsubclassWindow();
    // The object bound to hWnd, or a wrapper object owned by the window; nullptr for nullptr.
    static CWnd* FromHandle(HWND hWnd);
    // The bound object only; nullptr when none.
    static CWnd* FromHandlePermanent(HWND hWnd);

    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    BOOL ShowWindow(int nCmdShow);
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    void SetWindowText(LPCTSTR lpszString);
    int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const;
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;
    void GetClientRect(LPRECT lpRect) const;
    void GetWindowRect(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpTimerFunc);
    BOOL KillTimer(UINT_PTR nIDEvent);
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
    void UpdateWindow();
    void SetRedraw(BOOL bRedraw = TRUE); // sends WM_SETREDRAW
    CWnd* SetFocus();
    static CWnd* GetFocus();
    BOOL DestroyWindow();
    HICON SetIcon(HICON hIcon, BOOL bBigIcon); // sends WM_SETICON

    // A modal box owned by this window; lpszCaption nullptr gives the application's name.
    int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = nullptr, UINT nType = MB_OK);

    // The window's system menu, as a CMenu owned by the window (do not delete it); nullptr when
    // the window has none. bRevert TRUE puts the menu back to its first state and returns
    // nullptr.
    CMenu* GetSystemMenu(BOOL bRevert) const;

    // The default processing of the message being handled: the window's own procedure with
    // the current message's arguments. Only valid inside a handler of this window.
    LRESULT Default();

    // Every message to a subclassed window enters here: OnWndMsg, and DefWindowProc for what it
    // did not handle.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The message map route: WM_COMMAND through OnCommand, WM_NOTIFY through OnNotify, every
    // other message by its number. TRUE when handled; *pResult then holds the answer.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // The window's own procedure (Window::Proc).
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);

    // Default handlers, for maps and for derived handlers that end with the base's processing.
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnClose();

    DECLARE_MESSAGE_MAP()

private:
    friend class orlemo::ui::Window;
    bool m_bSubclassed = false;
    bool m_bWrapper = false;
};
