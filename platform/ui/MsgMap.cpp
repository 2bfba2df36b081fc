/*
 * Finds and runs the handler for a message by walking static tables from the object's own class up
 * to its bases. The virtual GetMessageMap picks the starting table, and the entry's thunk unpacks
 * the arguments.
 */
#include "platform/ui/MsgMap.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
    LRESULT ignored = 0;
    return DispatchMessageEntry(0x0111 /* WM_COMMAND */, (UINT)nCode, nID, 0, 0, &ignored);
}

const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* pMap, UINT nMessage, UINT nCode,
                                            UINT nID) {
    // A base map is searched only after the derived one is exhausted, so a derived entry overrides
    // its base's. CCmdTarget's null base pointer ends the walk.
    for (; pMap != nullptr;
         pMap = pMap->pfnGetBaseMap != nullptr ? pMap->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = pMap->lpEntries; e->nMessage != 0; ++e) {
            if (e->nMessage == nMessage && e->nCode == nCode && e->nID == nID)
                return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::DispatchMessageEntry(UINT nMessage, UINT nCode, UINT nID, WPARAM wParam,
                                      LPARAM lParam, LRESULT* pResult) {
    const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(GetMessageMap(), nMessage, nCode, nID);
    // Without a match *pResult stays untouched.
    if (e == nullptr)
        return FALSE;
    LRESULT result = 0;
    BOOL handled = e->pfnThunk(this, wParam, lParam, &result);
    if (pResult != nullptr)
        *pResult = result;
    return handled;
}
