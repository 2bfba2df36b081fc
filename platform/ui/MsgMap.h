// Message maps: CCmdTarget, DECLARE_MESSAGE_MAP, BEGIN_MESSAGE_MAP / END_MESSAGE_MAP and the
// entry macros. A map is a static table per class; lookups walk from the class to its bases,
// and the first entry that matches (message, notification code, control or command id) wins.
//
//   class CMyDlg : public CDialog {
//     afx_msg void OnPaint();
//     afx_msg void OnCompress();
//     afx_msg void OnClickList(NMHDR* pNMHDR, LRESULT* pResult);
//     afx_msg LRESULT OnListItem(WPARAM wParam, LPARAM lParam);
//     DECLARE_MESSAGE_MAP()
//   };
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//     ON_WM_PAINT()
//     ON_BN_CLICKED(1002, OnCompress)
//     ON_NOTIFY(NM_CLICK, 1006, OnClickList)
//     ON_MESSAGE(105, OnListItem)
//   END_MESSAGE_MAP()
//
// A handler named in an entry may be a member of the class or of a base, written bare
// (OnCompress) or qualified with a base (CWinApp::OnHelp). Each entry macro checks the handler's
// signature at compile time. Maps are read-only data; handlers run on the UI thread.
#pragma once

#include "platform/core/Object.h"
#include "platform/ui/DropFiles.h"
#include "platform/ui/WinTypes.h"

#define afx_msg

class CCmdTarget;
struct NMHDR;

// Runs one handler: casts the target to the class of the map, unpacks wParam and lParam, calls
// the member and stores the result. TRUE when handled.
typedef BOOL (*AFX_PMSGTHUNK)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // WM_xxx; 0 ends the table
    UINT nCode;    // notification code for WM_COMMAND and WM_NOTIFY, else 0
    UINT nID;      // control or command id for WM_COMMAND and WM_NOTIFY, else 0
    AFX_PMSGTHUNK pfnThunk;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Base of every class with a message map: windows and the application.
class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;

    // Looks up (nMessage, nCode, nID) in this object's maps and runs the handler. TRUE when an
    // entry matched; *pResult then holds the handler's result (0 when it gives none).
    BOOL DispatchMessageEntry(UINT nMessage, UINT nCode, UINT nID, WPARAM wParam, LPARAM lParam,
                              LRESULT* pResult);

    // WM_COMMAND routing for commands that no window handled (the application's map).
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// The entry of (nMessage, nCode, nID) in pMap or its bases, or nullptr.
const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* pMap, UINT nMessage, UINT nCode,
                                            UINT nID);

namespace orlemo::ui::msgmap {
template <class T, auto F> BOOL Thunk_v(CCmdTarget* p, WPARAM, LPARAM, LRESULT* r) {
    (static_cast<T*>(p)->*F)();
    *r = 0;
    return TRUE;
}
template <class T, auto F> BOOL Thunk_SysCommand(CCmdTarget* p, WPARAM w, LPARAM l, LRESULT* r) {
    (static_cast<T*>(p)->*F)((UINT)w, l);
    *r = 0;
    return TRUE;
}
template <class T, auto F> BOOL Thunk_Timer(CCmdTarget* p, WPARAM w, LPARAM, LRESULT* r) {
    (static_cast<T*>(p)->*F)((UINT_PTR)w);
    *r = 0;
    return TRUE;
}
// WM_CONTEXTMENU: wParam the window, lParam the screen point as two signed 16-bit halves.
template <class T, auto F> BOOL Thunk_ContextMenu(CCmdTarget* p, WPARAM w, LPARAM l, LRESULT* r) {
    (static_cast<T*>(p)->*F)(T::FromHandle(reinterpret_cast<HWND>(w)),
                             CPoint((short)(l & 0xFFFF), (short)((l >> 16) & 0xFFFF)));
    *r = 0;
    return TRUE;
}
template <class T, auto F> BOOL Thunk_DropFiles(CCmdTarget* p, WPARAM w, LPARAM, LRESULT* r) {
    (static_cast<T*>(p)->*F)(reinterpret_cast<HDROP>(w));
    *r = 0;
    return TRUE;
}
template <class T, auto F> BOOL Thunk_Handle(CCmdTarget* p, WPARAM, LPARAM, LRESULT* r) {
    *r = (LRESULT)(static_cast<T*>(p)->*F)();
    return TRUE;
}
template <class T, auto F> BOOL Thunk_Notify(CCmdTarget* p, WPARAM, LPARAM l, LRESULT* r) {
    *r = 0;
    (static_cast<T*>(p)->*F)(reinterpret_cast<NMHDR*>(l), r);
    return TRUE;
}
template <class T, auto F> BOOL Thunk_Message(CCmdTarget* p, WPARAM w, LPARAM l, LRESULT* r) {
    *r = (static_cast<T*>(p)->*F)(w, l);
    return TRUE;
}
} // namespace orlemo::ui::msgmap

#define DECLARE_MESSAGE_MAP()                                                                      \
public:                                                                                            \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
                                                                                                   \
protected:                                                                                         \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        typedef theClass ThisClass;                                                                \
        typedef baseClass TheBaseClass;                                                            \
        static_assert(sizeof(ThisClass) > 0, "complete class");                                    \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, 0, nullptr }                                                                           \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};  \
    return &messageMap;                                                                            \
    }

// void OnSysCommand(UINT nID, LPARAM lParam)
#define ON_WM_SYSCOMMAND()                                                                         \
    {WM_SYSCOMMAND, 0, 0,                                                                          \
     &orlemo::ui::msgmap::Thunk_SysCommand<ThisClass, &ThisClass::OnSysCommand>},
// void OnPaint()
#define ON_WM_PAINT()                                                                              \
    {WM_PAINT, 0, 0, &orlemo::ui::msgmap::Thunk_v<ThisClass, &ThisClass::OnPaint>},
// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON()                                                                      \
    {WM_QUERYDRAGICON, 0, 0,                                                                       \
     &orlemo::ui::msgmap::Thunk_Handle<ThisClass, &ThisClass::OnQueryDragIcon>},
// void OnTimer(UINT_PTR nIDEvent)
#define ON_WM_TIMER()                                                                              \
    {WM_TIMER, 0, 0, &orlemo::ui::msgmap::Thunk_Timer<ThisClass, &ThisClass::OnTimer>},
// void OnContextMenu(CWnd* pWnd, CPoint point): pWnd the window the menu is for; point in
// screen coordinates, (-1, -1) when the keyboard asked for it.
#define ON_WM_CONTEXTMENU()                                                                        \
    {WM_CONTEXTMENU, 0, 0,                                                                         \
     &orlemo::ui::msgmap::Thunk_ContextMenu<ThisClass, &ThisClass::OnContextMenu>},
// void OnDropFiles(HDROP hDropInfo): the handler frees hDropInfo with DragFinish.
#define ON_WM_DROPFILES()                                                                          \
    {WM_DROPFILES, 0, 0, &orlemo::ui::msgmap::Thunk_DropFiles<ThisClass, &ThisClass::OnDropFiles>},
// void OnClose()
#define ON_WM_CLOSE()                                                                              \
    {WM_CLOSE, 0, 0, &orlemo::ui::msgmap::Thunk_v<ThisClass, &ThisClass::OnClose>},
// void memberFxn(): WM_COMMAND with notification code wNotifyCode from control id.
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                                     \
    {WM_COMMAND, (UINT)(wNotifyCode), (UINT)(id),                                                  \
     &orlemo::ui::msgmap::Thunk_v<ThisClass, &ThisClass::memberFxn>},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
// void memberFxn(): a menu or accelerator command (WM_COMMAND, code 0). Shares its entries
// with ON_BN_CLICKED, whose code is 0 too, as on the platform.
#define ON_COMMAND(id, memberFxn) ON_CONTROL(0, id, memberFxn)
// void memberFxn(NMHDR* pNMHDR, LRESULT* pResult): WM_NOTIFY with code wNotifyCode from id.
#define ON_NOTIFY(wNotifyCode, id, memberFxn)                                                      \
    {WM_NOTIFY, (UINT)(wNotifyCode), (UINT)(id),                                                   \
     &orlemo::ui::msgmap::Thunk_Notify<ThisClass, &ThisClass::memberFxn>},
// LRESULT memberFxn(WPARAM wParam, LPARAM lParam): any message number.
#define ON_MESSAGE(message, memberFxn)                                                             \
    {(UINT)(message), 0, 0, &orlemo::ui::msgmap::Thunk_Message<ThisClass, &ThisClass::memberFxn>},
