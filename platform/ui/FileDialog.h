// CFileDialog: the open and save dialog. DoModal may be called from any thread: the dialog runs
// on the UI thread while the caller blocks. A test responder (Seam.h) answers instead when
// installed.
#pragma once

#include "platform/ui/Seam.h"
#include "platform/ui/Wnd.h"

#include <string>

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    LPCTSTR lpstrFilter; // "name\0pattern\0...\0\0" as the constructor built it
    LPTSTR lpstrFile;    // the chosen path, DOS form, after IDOK
    DWORD nMaxFile;
    LPCTSTR lpstrInitialDir; // nullptr: the layer's current directory
    LPCTSTR lpstrTitle;      // the dialog's title; nullptr for the default "另存为" / "打开"
    DWORD Flags;             // OFN_xxx
    LPCTSTR lpstrDefExt;     // without the dot
};

class CFileDialog : public CObject {
public:
    // bOpenFileDialog FALSE gives a save dialog. lpszDefExt ("zg", without the dot) is appended
    // to a typed name that has no extension. lpszFileName is the name offered at first. dwFlags
    // An empty (not null) lpszDefExt appends the first extension of the chosen filter instead.
    // dwFlags OFN_xxx: OFN_OVERWRITEPROMPT asks whether to replace an existing file before it is
    // chosen, OFN_NOCHANGEDIR keeps the layer's current directory (otherwise it becomes the
    // chosen file's folder), OFN_HIDEREADONLY hides the read-only box (there is none here).
    // lpszFilter: "name|pattern;pattern|name|pattern||". pParentWnd owns the dialog.
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr,
                         LPCTSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         LPCTSTR lpszFilter = nullptr, CWnd* pParentWnd = nullptr);
    ~CFileDialog() override;
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // Runs the dialog: IDOK when the user confirmed a file, IDCANCEL otherwise. The dialog shows
    // host folders; a file outside every drive of the drive namespace, or whose DOS path does
    // not fit MAX_PATH - 1 bytes, is refused with a message and the dialog stays open. With a
    // test responder installed, its path (a DOS path, taken as the final choice) is the answer.
    virtual int DoModal();

    // The confirmed file's full DOS path ("C:\data\report.zg").
    CString GetPathName() const;
    CString GetFileName() const;  // "report.zg"
    CString GetFileExt() const;   // "zg"
    CString GetFileTitle() const; // "report"

    OPENFILENAME m_ofn;

private:
    // DoModal's steps: the question as the test seam sees it (on the caller's thread); the
    // answer, from the responder or Qt's dialog (UI thread), IDOK with *pChosen the DOS path or
    // IDCANCEL; the chosen path stored in the members and m_ofn, and the current directory moved
    // to its folder unless OFN_NOCHANGEDIR.
    orlemo::ui::Prompt MakePrompt() const;
    int RunOnUiThread(const orlemo::ui::Prompt& prompt, std::string* pChosen) const;
    void StoreChoice(const std::string& chosen);

    BOOL m_bOpenFileDialog;
    bool m_bHasDefExt;
    CString m_strDefExt;
    CString m_strFilter;    // the constructor's form, with '|'
    CString m_strFilterNul; // m_ofn.lpstrFilter's
    CString m_strPathName;  // chosen path
    char m_szFile[MAX_PATH];
};
