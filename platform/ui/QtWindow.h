// Layer-internal: the object behind an HWND, and the registry of control classes. This is the
// one header of the window system that shows Qt; only platform/ui and its controls include it,
// never the system.
#pragma once

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Wnd.h"

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orlemo::ui {

// One window: a Qt widget and the window's own procedure. Created and destroyed on the UI thread
// only. A child window's widget belongs to its Qt parent; a top-level window's widget belongs to
// the Window. A Window owns its child Windows (template order, which is also tab order) and
// destroys them first.
class Window {
public:
    explicit Window(QWidget* pWidget);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() { return this; }
    // nullptr once Qt destroyed the widget.
    QWidget* Widget() const { return m_widget.data(); }
    Window* Parent() const { return m_pParent; }
    int Id() const { return m_nId; }
    const std::string& ClassName() const { return m_className; }
    DWORD Style() const { return m_dwStyle; }
    DWORD ExStyle() const { return m_dwExStyle; }
    // The CWnd bound to this window (Attach, SubclassWindow), or nullptr.
    CWnd* Object() const { return m_pWnd; }
    const std::vector<std::unique_ptr<Window>>& Children() const { return m_children; }
    Window* Child(int nId) const;

    // The window's own procedure: what DefWindowProc and CWnd::Default run. The base handles
    // WM_SETTEXT / WM_GETTEXT / WM_GETTEXTLENGTH (through Text and SetText), WM_SETREDRAW
    // (the widget's updates), WM_SETICON / WM_GETICON, WM_SYSCOMMAND (SC_MINIMIZE, SC_RESTORE,
    // SC_CLOSE, which sends WM_CLOSE) and answers 0 to the rest. Override it for the messages a
    // class knows and call Window::Proc for the others.
    virtual LRESULT Proc(UINT nMsg, WPARAM wParam, LPARAM lParam);

    // The window's text: the title of a top-level window; a control gives its own.
    virtual std::string Text() const;
    virtual void SetText(const std::string& text);

    // Whether the control uses Enter itself, so that a dialog does not turn the key into its
    // default command when the control has the focus. A control that takes Enter in its own key
    // handling (accepting the event) needs no override. The base says yes for an editable combo
    // box, whose edit ends with Enter as the platform's ComboBoxEx does, and no otherwise (an
    // item view's label editor takes Enter itself).
    virtual bool WantsReturnKey() const;

    // WM_COMMAND (MAKEWPARAM(id, nCode), this) sent to the parent; its result.
    LRESULT NotifyParentCommand(UINT nCode);
    // hdr.hwndFrom and hdr.idFrom filled in, WM_NOTIFY (id, &hdr) sent to the parent; its result.
    LRESULT NotifyParent(NMHDR& hdr);

    // Where every message enters on the UI thread: the bound CWnd's WindowProc when subclassed,
    // Proc otherwise.
    LRESULT Dispatch(UINT nMsg, WPARAM wParam, LPARAM lParam);

    // Messages a window takes on the sending thread. A SendMessage from a thread other than the
    // UI thread first offers its message here, on the sender's thread, and hands it to the UI
    // thread only when this answers false; true means *pResult is the answer. The base takes
    // nothing. A class that overrides it opens itself with OpenToSenders once it is fully
    // constructed and closes with CloseToSenders first thing in its destructor; the layer calls
    // it only in between, never while the window is being destroyed. What it touches must be
    // safe to share with the UI thread (atomics, a small lock); it never touches the widget and
    // never waits for the UI thread (to repaint, it queues a call to the UI thread). While an
    // object that may handle the message itself subclasses the window (see
    // ObjectLeavesSenderMessages), every message goes to the UI thread as before.
    virtual bool TryProcOnSender(UINT nMsg, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Whether a subclassing object of object's type leaves the messages that TryProcOnSender
    // takes to the window's own procedure, so that taking them on the sender changes nothing.
    // The base says yes for a plain CWnd only. UI thread.
    virtual bool ObjectLeavesSenderMessages(const CWnd& object) const;
    // Any thread: offers a send to hWnd's TryProcOnSender when hWnd is open to senders.
    static bool SendOnSender(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

    // The window of pWidget or of its nearest ancestor that has one; nullptr when none.
    static Window* FromWidget(const QWidget* pWidget);
    // TRUE while pWindow exists. UI thread.
    static bool IsLive(const Window* pWindow);

    // Set-up by whoever creates the window (the dialog for its controls).
    void SetTemplateInfo(int nId, const char* className, DWORD dwStyle, DWORD dwExStyle);
    Window* AddChild(std::unique_ptr<Window> child);

    // The icons set with WM_SETICON.
    HICON Icon(bool big) const { return big ? m_hIconBig : m_hIconSmall; }

    // SetTimer and KillTimer: a timer sends WM_TIMER (wParam nId) through Dispatch. UI thread.
    void StartTimer(UINT_PTR nId, UINT nElapse);
    bool StopTimer(UINT_PTR nId);

    // The CWnd wrapper that FromHandle made for this window; owned here.
    std::unique_ptr<CWnd> m_wrapper;
    // The window's system menu, made on first use (GetSystemMenu); owned here.
    HMENU m_hSystemMenu = nullptr;

protected:
    // Top-level windows (dialogs) own their widget.
    bool m_bOwnsWidget = false;

    // See TryProcOnSender. UI thread.
    void OpenToSenders();
    void CloseToSenders();

private:
    friend class ::CWnd;
    QPointer<QWidget> m_widget;
    Window* m_pParent = nullptr;
    int m_nId = 0;
    std::string m_className;
    DWORD m_dwStyle = 0;
    DWORD m_dwExStyle = 0;
    CWnd* m_pWnd = nullptr;
    HICON m_hIconBig = nullptr;
    HICON m_hIconSmall = nullptr;
    std::vector<std::unique_ptr<Window>> m_children;
    std::map<UINT_PTR, std::unique_ptr<QTimer>> m_timers;
    // Set while a subclassing object may handle messages itself; senders then hand every
    // message to the UI thread. Written on the UI thread, read by senders.
    std::atomic<bool> m_bObjectTakesSends{false};
};

// What a control factory gets: the template item, the parent's widget and window, and the
// control's rectangle in pixels (client coordinates of the parent). The factory creates the
// widget (a child of parentWidget) and its Window. It may place the widget itself (a combo box
// whose template height includes its drop-down list keeps its own height); a widget it left
// unplaced (neither moved nor resized) gets rect. After it returns the layer sets the template
// info (id, class, style) and applies WS_VISIBLE, WS_DISABLED and WS_TABSTOP (tab order is
// template order).
struct ControlCreateParams {
    const DialogItemTemplate* item;
    QWidget* parentWidget;
    Window* parent;
    QRect rect;
};
typedef std::unique_ptr<Window> (*ControlFactory)(const ControlCreateParams& params);

// Registers the factory of a window class name (compared without regard to case); a later
// registration of the same name replaces the earlier. UI thread, before the first dialog.
void RegisterControlClass(const char* className, ControlFactory factory);
// The factory of className, or nullptr.
ControlFactory FindControlClass(const char* className);
// Defined by platform/ui/controls: registers every control class it implements. The layer
// calls it once, through EnsureControlClasses, when the UI runtime starts (and at the latest
// before it creates the first window from a template); registrations made after that win.
void RegisterControlClasses();
void EnsureControlClasses();

// Creates the control of a template item as a child of parent, as a dialog does for each of
// its items: the class's factory (a plain, empty widget for a class without one), the template
// info with WS_CHILD | WS_VISIBLE added, rect (pixels, client coordinates of parent) unless the
// factory placed the widget itself, then WS_VISIBLE, WS_DISABLED and WS_TABSTOP as the widget's
// visibility, state and focus policy. The tab order is the caller's. Returns the child. UI
// thread.
Window* CreateTemplateControl(Window* parent, const DialogItemTemplate& item, QRect rect);

// Places a top-level widget that is about to be shown: centred over owner's window, or on the
// primary screen without one, then moved into the screen's available area, the left and top
// edges last, so that the title bar is on screen even when the window is larger than it. A
// frame that the window system adds only once the window shows moves it once more, to the
// place for its framed size. Under Wayland the compositor places it: nothing is moved.
void PlaceTopLevel(QWidget* widget, const QWidget* owner);

} // namespace orlemo::ui
