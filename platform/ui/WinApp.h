// CWinApp and the program's entry point. The layer defines main() in the target
// platform_ui_main, which only the program links: it creates the Qt application (loading Qt's
// zh_CN translation), calls InitInstance of the one application object and, when that returns
// FALSE (a dialog-based program), ends the program. Without a display it says so, with the
// xvfb-run command that starts it, and returns 1.
//
// Define the one application object (a static CWinApp subclass) in a source file compiled into
// the executable itself, or link the static library that holds it whole; a static object in an
// archive member that nothing references is dropped by the linker.
#pragma once

#include "platform/core/Exception.h"
#include "platform/ui/Wnd.h"

#include <string>
#include <vector>

#define ID_HELP 0xE146

// What CWinApp::ParseCommandLine found on the program's command line.
class CCommandLineInfo {
public:
    enum { FileNew = 0, FileOpen = 1 };
    CCommandLineInfo();
    virtual ~CCommandLineInfo();

    // Called once per argument, in order. An option comes without its leading "-" and with
    // bFlag TRUE; bLast marks the last argument. The first argument that is not an option and
    // not empty becomes m_strFileName, bytes unchanged, and makes m_nShellCommand FileOpen;
    // options and the arguments after it are ignored.
    virtual void ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast);

    int m_nShellCommand;   // FileNew, or FileOpen when an argument named a file
    CString m_strFileName; // the named file as given (a host path), or empty
};

class CWinApp : public CCmdTarget {
public:
    // lpszAppName nullptr: the name is the executable's file name without its extension.
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Called once by the entry point. FALSE ends the program; TRUE runs the event loop until the
    // main window is destroyed.
    virtual BOOL InitInstance();
    virtual int ExitInstance();

    // Hands each argument of the command line (orlemo::ui::CommandLine()) to
    // rCmdInfo.ParseParam. An argument that starts with "-" is an option, except "-" itself and
    // every argument after "--", which is not passed on; "/" starts a host path, not an option
    // as on Windows. UI thread.
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);

    // Icon nID of the resources (shared; see LoadIcon).
    HICON LoadIcon(UINT nIDResource) const;
    HICON LoadIcon(LPCTSTR lpszResourceName) const;

    // A platform switch with nothing behind it here.
    BOOL Enable3dControls() { return TRUE; }

    // ID_HELP: this platform has no help files, so it does nothing.
    afx_msg void OnHelp();

    CWnd* m_pMainWnd;
    LPCTSTR m_pszAppName;
    LPCTSTR m_pszExeName;
    HINSTANCE m_hInstance;

    DECLARE_MESSAGE_MAP()

private:
    CString m_strAppName;
};

// The one application object; nullptr before it is constructed.
CWinApp* AfxGetApp();
// The application's m_pMainWnd; nullptr when none.
CWnd* AfxGetMainWnd();
// The resource module (the program itself).
HINSTANCE AfxGetResourceHandle();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxFindResourceHandle(LPCTSTR lpszName, LPCTSTR lpszType);
// Platform switch with nothing behind it here.
void AfxEnableControlContainer();
// Thrown (as a pointer, like every exception) when a resource cannot be loaded.
[[noreturn]] void AfxThrowResourceException();

class CResourceException : public CException {
    DECLARE_DYNAMIC(CResourceException)
public:
    CResourceException() = default;
};

#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)

namespace orlemo::ui {
// What the entry point does, for programs and tests that bring their own main(): creates the
// QApplication on argc/argv (unless one exists), installs the zh_CN translation, the string
// loader, the error hook and the wait hook, and registers the control classes. The returned
// object keeps the application alive; destroy it to end. Call once, on the thread that becomes
// the UI thread.
class UiRuntime {
public:
    UiRuntime(int& argc, char** argv);
    ~UiRuntime();
    UiRuntime(const UiRuntime&) = delete;
    UiRuntime& operator=(const UiRuntime&) = delete;

private:
    struct Impl;
    Impl* m_pImpl;
};
// TRUE on the UI thread.
bool IsUiThread();
// The program's arguments after its name, as main() received them once Qt had taken its own
// options (-platform, -style and the like): UiRuntime records them, tests replace them. UI
// thread.
void SetCommandLine(const std::vector<std::string>& args);
const std::vector<std::string>& CommandLine();
} // namespace orlemo::ui
