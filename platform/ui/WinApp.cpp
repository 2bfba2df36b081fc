/*
 * Holds the application object and the command line, and starts and ends the Qt side of the layer.
 * Constructing a CWinApp registers it for AfxGetApp. UiRuntime then makes sure a QApplication
 * exists, records the arguments Qt left over, and sets up the translation, hooks, messaging and
 * control classes; its destructor takes down messaging, hooks and translation. ParseCommandLine
 * reads the recorded arguments, so it has to come after that.
 */
#include "platform/ui/WinApp.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Messaging.h"
#include "platform/ui/MsgBox.h"
#include "platform/ui/PosixProcess.h"
#include "platform/ui/QtWindow.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <string>

IMPLEMENT_DYNAMIC(CResourceException, CException)

namespace {

CWinApp* g_pApp = nullptr;
std::vector<std::string> g_commandLine;
// The handle functions below all return this one value, and nothing here reads through it.
HINSTANCE const g_hInstance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000));

// The executable's file name without its extension.
std::string ExecutableName() {
    std::string path = orlemo::posix::ExecutablePath();
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    // Only the last extension goes: "a.b.c" becomes "a.b". A leading dot is part of the name, so
    // ".tool" stays whole.
    if (dot != std::string::npos && dot != 0)
        name.resize(dot);
    return name;
}

BOOL LoadStringResource(UINT nID, CString& out) {
    LPCSTR text = orlemo::ui::FindString(nID);
    // An unknown id leaves out as it was.
    if (text == nullptr)
        return FALSE;
    out = text;
    return TRUE;
}

int ReportErrorWithBox(LPCTSTR lpszText, UINT nType) {
    return AfxMessageBox(lpszText, nType, 0);
}

} // namespace

CWinApp::CWinApp(LPCTSTR lpszAppName)
    : m_pMainWnd(nullptr), m_pszAppName(nullptr), m_pszExeName(nullptr), m_hInstance(g_hInstance) {
    m_strAppName =
        lpszAppName != nullptr ? CString(lpszAppName) : CString(ExecutableName().c_str());
    // Points into m_strAppName's buffer, so it holds only while that string is unchanged.
    m_pszAppName = m_strAppName;
    m_pszExeName = m_pszAppName;
    g_pApp = this;
}

CWinApp::~CWinApp() {
    // A later application object may have taken the place, and must not be unregistered by an
    // earlier one.
    if (g_pApp == this)
        g_pApp = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}
int CWinApp::ExitInstance() {
    return 0;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    return ::LoadIcon(m_hInstance, MAKEINTRESOURCE(nIDResource));
}
HICON CWinApp::LoadIcon(LPCTSTR lpszResourceName) const {
    return ::LoadIcon(m_hInstance, lpszResourceName);
}

void CWinApp::OnHelp() {}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
    const std::vector<std::string>& args = orlemo::ui::CommandLine();
    bool bOptions = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        BOOL bLast = i + 1 == args.size();
        if (bOptions && arg == "--") {
            bOptions = false;
            continue;
        }
        // For "-v", "--", "-a.txt" the calls are ("v", TRUE) and ("-a.txt", FALSE). Only one dash
        // is removed, so "--help" arrives as "-help". A lone "-" fails the size test and is passed
        // as a plain argument.
        if (bOptions && arg.size() > 1 && arg[0] == '-') {
            rCmdInfo.ParseParam(arg.c_str() + 1, TRUE, bLast);
            continue;
        }
        rCmdInfo.ParseParam(arg.c_str(), FALSE, bLast);
    }
}

CCommandLineInfo::CCommandLineInfo() : m_nShellCommand(FileNew) {}

CCommandLineInfo::~CCommandLineInfo() = default;

void CCommandLineInfo::ParseParam(const char* pszParam, BOOL bFlag, BOOL /*bLast*/) {
    // m_nShellCommand doubles as the mark that a file was already taken.
    if (bFlag || m_nShellCommand == FileOpen || *pszParam == '\0')
        return;
    m_strFileName = pszParam;
    m_nShellCommand = FileOpen;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CWinApp* AfxGetApp() {
    return g_pApp;
}
CWnd* AfxGetMainWnd() {
    return g_pApp != nullptr ? g_pApp->m_pMainWnd : nullptr;
}
HINSTANCE AfxGetResourceHandle() {
    return g_hInstance;
}
HINSTANCE AfxGetInstanceHandle() {
    return g_hInstance;
}
HINSTANCE AfxFindResourceHandle(LPCTSTR, LPCTSTR) {
    return g_hInstance;
}
void AfxEnableControlContainer() {}
void AfxThrowResourceException() {
    // Allocated on the heap, so whoever catches it must dispose of it.
    throw new CResourceException;
}

namespace orlemo::ui {

// Members are destroyed in reverse order, the translator before the application. ownApp stays
// empty when the caller already had a QApplication, which then lives on after the runtime.
struct UiRuntime::Impl {
    std::unique_ptr<QApplication> ownApp;
    std::unique_ptr<QTranslator> translator;
};

// QApplication keeps the reference to argc and the argv pointer, so both must outlive it.
UiRuntime::UiRuntime(int& argc, char** argv) : m_pImpl(new Impl) {
    if (QApplication::instance() == nullptr)
        m_pImpl->ownApp = std::make_unique<QApplication>(argc, argv);
    // QApplication has taken its own options out of argv by now.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    SetCommandLine(args);
    // Qt's own dialogs and buttons speak the program's language.
    m_pImpl->translator = std::make_unique<QTranslator>();
    // If the file is not found the program still starts, with Qt's built-in texts.
    if (m_pImpl->translator->load(QStringLiteral("qtbase_zh_CN"),
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(m_pImpl->translator.get());
    AfxSetStringLoader(&LoadStringResource);
    AfxSetReportErrorHook(&ReportErrorWithBox);
    StartMessaging();
    EnsureControlClasses();
}

UiRuntime::~UiRuntime() {
    // Messaging and hooks end before the QApplication is deleted with m_pImpl, so no late error
    // report tries to open a box without it.
    StopMessaging();
    AfxSetReportErrorHook(nullptr);
    AfxSetStringLoader(nullptr);
    if (m_pImpl->translator)
        QCoreApplication::removeTranslator(m_pImpl->translator.get());
    delete m_pImpl;
}

void SetCommandLine(const std::vector<std::string>& args) {
    g_commandLine = args;
}

// Returns the stored list itself: a later SetCommandLine changes what a held reference shows and
// invalidates its iterators.
const std::vector<std::string>& CommandLine() {
    return g_commandLine;
}

} // namespace orlemo::ui
