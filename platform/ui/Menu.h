// Menus: CMenu over HMENU, loaded from the resources or appended to; TrackPopupMenu.
// UI thread only, except TrackPopupMenu, which any thread may call.
#pragma once

#include "platform/ui/Wnd.h"

#define MF_STRING 0x00000000L
#define MF_ENABLED 0x00000000L
#define MF_BYCOMMAND 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_CHECKED 0x00000008L
#define MF_POPUP 0x00000010L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L

#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

class CMenu : public CObject {
public:
    CMenu();
    // Destroys a menu the object created or loaded and still holds (MFC: DestroyMenu).
    ~CMenu() override;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu;
    operator HMENU() const { return m_hMenu; }

    // Loads menu nIDResource from the resources. FALSE when there is none.
    BOOL LoadMenu(UINT nIDResource);
    BOOL CreatePopupMenu();
    // Destroys the menu and its pop-ups; TRUE. Safe when the object holds none.
    BOOL DestroyMenu();
    BOOL Attach(HMENU hMenu);
    HMENU Detach();
    // The object of hMenu: a wrapper owned by the menu; nullptr for nullptr.
    static CMenu* FromHandle(HMENU hMenu);

    // The pop-up at position nPos, as a wrapper owned by the menu; nullptr when none.
    CMenu* GetSubMenu(int nPos) const;
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int nPos) const; // 0 for a separator, (UINT)-1 for a pop-up
    int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
    // nFlags MF_STRING or MF_SEPARATOR (with MF_GRAYED, MF_POPUP); nIDNewItem the command id
    // (or an HMENU for MF_POPUP).
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);

    // Shows the pop-up with its top left corner at the screen point (x, y) and runs it until
    // the user chooses an item or dismisses it. The chosen command reaches pWnd as WM_COMMAND
    // (wParam the id, lParam 0), sent before TrackPopupMenu returns. With TPM_RETURNCMD nothing
    // is sent and the id is returned (0 when dismissed); otherwise TRUE when an item was chosen.
    // lpRect is ignored. A test responder (Seam.h) answers instead when installed.
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = nullptr);
};

HMENU GetSystemMenu(HWND hWnd, BOOL bRevert);
BOOL AppendMenu(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCTSTR lpNewItem);
BOOL DestroyMenu(HMENU hMenu);
int GetMenuItemCount(HMENU hMenu);
BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd,
                    LPCRECT prcRect);
#define AppendMenuA AppendMenu
