// CDialog: a modal dialog built from a template of the resources; CDataExchange and
// DDX_Control. UI thread only, except DoModal and EndDialog, which another thread may call
// (they then run on the UI thread while the caller blocks).
#pragma once

#include "platform/ui/Wnd.h"

class CDialog;

// Passed to DoDataExchange. The layer only binds controls (m_bSaveAndValidate FALSE).
class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
};

// Binds rControl to the dialog's control nIDC (SubclassWindow) unless it is bound already.
// A missing control is a programming error: it asserts and leaves rControl unbound.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    // nIDTemplate: the dialog template of the resources. pParentWnd owns the dialog; nullptr
    // gives the application's main window (AfxGetMainWnd) as owner when it exists.
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Creates the window and its controls from the template (sizes from dialog units through the
    // template font's average character size; template order as tab order), sends WM_INITDIALOG
    // (OnInitDialog), shows it and runs a nested event loop until EndDialog. Returns the value
    // given to EndDialog, or -1 when the template is missing. The window is destroyed before it
    // returns.
    //
    // Keys: Enter that the focused control does not use sends WM_COMMAND with the focused push
    // button's id, else the default push button's (BS_DEFPUSHBUTTON), else IDOK; Escape sends
    // IDCANCEL; Alt+Space opens the system menu; the title bar's close button sends WM_CLOSE,
    // whose default processing is IDCANCEL.
    virtual INT_PTR DoModal();

    // Ends the modal loop with nResult once the current handler returns. Any thread.
    void EndDialog(int nResult);

    // Binds the controls (DoDataExchange through UpdateData(FALSE)); TRUE gives the focus to the
    // first control of the tab order.
    virtual BOOL OnInitDialog();
    virtual void OnOK();     // EndDialog(IDOK)
    virtual void OnCancel(); // EndDialog(IDCANCEL)
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    // Dialog units to pixels, through the template font's base units; unchanged while the
    // dialog has no window.
    void MapDialogRect(LPRECT lpRect) const;

    UINT m_nIDHelp;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // WM_INITDIALOG: runs OnInitDialog.
    afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    struct ModalState;
    ModalState* m_pModal = nullptr;
    // Run: the nested event loop until EndDialog.
    void RunModalLoop(ModalState& modal);
};
