/*
 * Runs the open and save dialog and hands back a DOS path. DoModal gathers the request into a
 * Prompt on the caller's thread, has it answered on the UI thread by a test responder or a Qt
 * dialog, then stores the path and may move the current directory. The free functions turn the '|'
 * separated filter string into Qt's form. DosFileDialog checks the choice while the dialog is
 * still open, so a refused file can be replaced without starting again.
 */
#include "platform/ui/FileDialog.h"

#include "platform/core/Drives.h"
#include "platform/ui/Messaging.h"
#include "platform/ui/QtSeam.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/WinApp.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include <cstring>
#include <utility>
#include <vector>

namespace {

struct FilterEntry {
    QString name;
    QStringList patterns;
};

// A part is taken when its closing '|' is reached, and parts are then paired. "Text|*.txt;*.log||"
// gives the parts "Text", "*.txt;*.log" and "", hence one entry with two patterns; the lone empty
// part has no partner and is skipped.
std::vector<FilterEntry> ParseFilter(const std::string& filter) {
    std::vector<FilterEntry> out;
    std::vector<std::string> parts;
    std::string part;
    for (char c : filter) {
        if (c == '|') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        // Two empty parts in a row end the list, whatever follows them.
        if (parts[i].empty() && parts[i + 1].empty())
            break;
        FilterEntry e;
        e.name = QString::fromStdString(parts[i]);
        e.patterns = QString::fromStdString(parts[i + 1]).split(';', Qt::SkipEmptyParts);
        for (QString& p : e.patterns)
            p = p.trimmed();
        out.push_back(e);
    }
    return out;
}

// Qt reads a filter's patterns from its last parenthesised group.
QString QtFilter(const FilterEntry& e) {
    QString patterns = e.patterns.join(' ');
    // A name that already shows its patterns must not show them twice. "Text (*.txt;*.log)" has
    // its group rewritten to "(*.txt *.log)", since Qt wants spaces; "Text (*.txt)" stays as it
    // is; plain "Text" gets the group appended.
    if (e.name.endsWith("(" + patterns + ")") || e.name.endsWith("(" + e.patterns.join(';') + ")"))
        return e.name.endsWith("(" + patterns + ")")
                   ? e.name
                   : e.name.left(e.name.lastIndexOf('(')) + "(" + patterns + ")";
    return e.name + " (" + patterns + ")";
}

// "txt" for "*.txt"; "" for "*.*" and "*".
QString ExtensionOf(const QStringList& patterns) {
    if (patterns.isEmpty())
        return QString();
    // The first pattern alone decides: "*.txt;*.log" gives "txt".
    const QString& p = patterns.front();
    int dot = p.lastIndexOf('.');
    if (dot < 0)
        return QString();
    QString ext = p.mid(dot + 1);
    // An extension with a wildcard, as in "*.ht?", cannot be appended to a name, so it counts as
    // none.
    return ext.contains('*') || ext.contains('?') ? QString() : ext;
}

// "C:\data\report.zg" has its last backslash at 7 and gives "C:\data". A path without a backslash
// gives "", which StoreChoice takes as no folder to move to.
std::string FolderOfDos(const std::string& dosPath) {
    size_t slash = dosPath.find_last_of('\\');
    if (slash == std::string::npos)
        return std::string();
    if (slash == 2) // "C:\name": the root keeps its backslash
        return dosPath.substr(0, 3);
    return dosPath.substr(0, slash);
}

// The save and open dialog over host folders; refuses files the drive namespace cannot name.
class DosFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    // Set by accept before the base class has its say, which may still keep the dialog open (the
    // overwrite question), so it counts only once exec returns Accepted.
    std::string m_dosPath;

    // Returning without calling QFileDialog::accept is what keeps the dialog open after a refusal.
    void accept() override {
        QStringList files = selectedFiles();
        if (files.isEmpty())
            return;
        std::string dos = orlemo::drives::ToDos(files.front().toStdString());
        if (dos.empty()) {
            QMessageBox::warning(
                this, windowTitle(),
                QString::fromUtf8("所选位置不属于任何驱动器,请选择驱动器中的位置。"));
            return;
        }
        // size() leaves out the terminating zero, so the longest path let through is MAX_PATH - 1
        // bytes, which just fits m_szFile with its zero.
        if (dos.size() >= MAX_PATH) {
            QMessageBox::warning(this, windowTitle(), QString::fromUtf8("路径太长!"));
            return;
        }
        m_dosPath = dos;
        QFileDialog::accept();
    }
};

// Create: Qt's own dialog (not the desktop's, which knows nothing of drives) for the prompt:
// open or save, the overwrite question, the title, the first folder, the filters, the default
// extension (the filter's own when bHasDefExt with an empty one), the name offered.
DosFileDialog* CreateQtFileDialog(const orlemo::ui::Prompt& prompt, bool bHasDefExt) {
    // The caller deletes the dialog, unless the owner widget, being its parent, has done so first.
    auto* dlg = new DosFileDialog(orlemo::ui::OwnerWidget(prompt.owner));
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->setAcceptMode(prompt.openDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dlg->setFileMode(prompt.openDialog ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!(prompt.flags & OFN_OVERWRITEPROMPT))
        dlg->setOption(QFileDialog::DontConfirmOverwrite);
    QString title = QString::fromStdString(prompt.title);
    if (title.isEmpty())
        title = QString::fromUtf8(prompt.openDialog ? "打开" : "另存为");
    dlg->setWindowTitle(title);
    std::string hostDir;
    // When the folder has no host counterpart, Qt's own starting directory stays.
    if (orlemo::drives::ToHost(prompt.initialDir.c_str(), hostDir))
        dlg->setDirectory(QString::fromStdString(hostDir));

    std::vector<FilterEntry> filters = ParseFilter(prompt.filter);
    QStringList qtFilters;
    for (const FilterEntry& e : filters)
        qtFilters << QtFilter(e);
    if (!qtFilters.isEmpty())
        dlg->setNameFilters(qtFilters);
    // The prompt holds "" both for a null and for an empty extension; bHasDefExt tells them apart,
    // and only the empty one asks for the filter's extension.
    const bool filterExt = bHasDefExt && prompt.defaultExt.empty();
    if (!prompt.defaultExt.empty())
        dlg->setDefaultSuffix(QString::fromStdString(prompt.defaultExt));
    else if (filterExt && !filters.empty())
        dlg->setDefaultSuffix(ExtensionOf(filters.front().patterns));
    if (filterExt) {
        QObject::connect(
            dlg, &QFileDialog::filterSelected, dlg, [dlg, filters, qtFilters](const QString& f) {
                // filters and qtFilters were filled in step, so an index into one fits the other.
                // Both are captured by copy because the connection outlives this function.
                int i = (int)qtFilters.indexOf(f);
                dlg->setDefaultSuffix(i >= 0 ? ExtensionOf(filters[i].patterns) : QString());
            });
    }
    if (!prompt.defaultName.empty())
        dlg->selectFile(QString::fromStdString(prompt.defaultName));
    return dlg;
}

} // namespace

// m_ofn points into the object's own buffers. A caller may change its fields before DoModal, which
// reads the title, name, extension, flags and folder from there; the filter is read from
// m_strFilter instead.
CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName,
                         DWORD dwFlags, LPCTSTR lpszFilter, CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog), m_bHasDefExt(lpszDefExt != nullptr),
      m_strDefExt(lpszDefExt), m_strFilter(lpszFilter) {
    std::string nul;
    for (char c : m_strFilter.str())
        nul += c == '|' ? '\0' : c;
    // The length is passed explicitly because the text contains zeros: "Text|*.txt||" becomes
    // "Text\0*.txt\0\0".
    m_strFilterNul = CString(nul.data(), (int)nul.size());
    // strncpy adds no zero when it cuts a long name; the cleared last byte ends the string.
    std::memset(m_szFile, 0, sizeof m_szFile);
    if (lpszFileName != nullptr)
        std::strncpy(m_szFile, lpszFileName, MAX_PATH - 1);
    std::memset(&m_ofn, 0, sizeof m_ofn);
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.hwndOwner = pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr;
    m_ofn.lpstrFilter = lpszFilter != nullptr ? (LPCTSTR)m_strFilterNul : nullptr;
    m_ofn.lpstrFile = m_szFile;
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.Flags = dwFlags;
    m_ofn.lpstrDefExt = m_bHasDefExt ? (LPCTSTR)m_strDefExt : nullptr;
}

CFileDialog::~CFileDialog() = default;

int CFileDialog::DoModal() {
    orlemo::ui::Prompt prompt = MakePrompt();
    std::string chosen;
    // prompt and chosen can be captured by reference since this call returns after the lambda has
    // finished. If the UI side is not running the result is 0, which ends as IDCANCEL.
    int result = (int)orlemo::ui::CallOnUiThread(
        [&]() -> LRESULT { return RunOnUiThread(prompt, &chosen); });
    if (result != IDOK)
        return IDCANCEL;
    StoreChoice(chosen);
    return IDOK;
}

orlemo::ui::Prompt CFileDialog::MakePrompt() const {
    using orlemo::ui::Prompt;
    Prompt prompt;
    prompt.kind = Prompt::FileDialog;
    prompt.owner = m_ofn.hwndOwner;
    // Has to be asked here, on the caller's thread; inside RunOnUiThread the answer would no
    // longer tell who called.
    prompt.onUiThread = orlemo::ui::IsUiThread();
    prompt.openDialog = m_bOpenFileDialog != FALSE;
    prompt.title = m_ofn.lpstrTitle != nullptr ? m_ofn.lpstrTitle : "";
    prompt.defaultName = m_ofn.lpstrFile != nullptr ? m_ofn.lpstrFile : "";
    prompt.defaultExt = m_ofn.lpstrDefExt != nullptr ? m_ofn.lpstrDefExt : "";
    prompt.flags = m_ofn.Flags;
    prompt.filter = m_strFilter.str();
    char cwd[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, cwd);
    prompt.initialDir = m_ofn.lpstrInitialDir != nullptr ? m_ofn.lpstrInitialDir : cwd;
    return prompt;
}

int CFileDialog::RunOnUiThread(const orlemo::ui::Prompt& prompt, std::string* pChosen) const {
    orlemo::ui::Answer answer;
    if (orlemo::ui::AskResponderHere(prompt, &answer)) {
        if (answer.result != IDOK)
            return IDCANCEL;
        // A responder's path is completed to a full DOS path where possible and otherwise taken as
        // given.
        std::string full;
        *pChosen = orlemo::drives::ToFullDos(answer.path.c_str(), full) ? full : answer.path;
        return IDOK;
    }
    // Qt's dialog centres itself over its owner and keeps itself on the screen when it shows.
    QPointer<DosFileDialog> dlg = CreateQtFileDialog(prompt, m_bHasDefExt);
    int code = dlg->exec();
    // exec runs an event loop in which the owner may be destroyed together with the dialog; the
    // QPointer is then null and the outcome is a cancel.
    if (dlg.isNull())
        return IDCANCEL;
    if (code == QDialog::Accepted)
        *pChosen = dlg->m_dosPath;
    delete dlg.data();
    return code == QDialog::Accepted && !pChosen->empty() ? IDOK : IDCANCEL;
}

void CFileDialog::StoreChoice(const std::string& chosen) {
    m_strPathName = chosen.c_str();
    std::memset(m_szFile, 0, sizeof m_szFile);
    std::strncpy(m_szFile, chosen.c_str(), MAX_PATH - 1);
    // The caller may have put its own buffer into lpstrFile. The path is cut to nMaxFile - 1 bytes
    // and the last byte zeroed, as strncpy leaves a full buffer unterminated.
    if (m_ofn.lpstrFile != nullptr && m_ofn.lpstrFile != m_szFile && m_ofn.nMaxFile > 0) {
        std::strncpy(m_ofn.lpstrFile, chosen.c_str(), m_ofn.nMaxFile - 1);
        m_ofn.lpstrFile[m_ofn.nMaxFile - 1] = '\0';
    }
    if (!(m_ofn.Flags & OFN_NOCHANGEDIR)) {
        std::string folder = FolderOfDos(chosen);
        if (!folder.empty())
            SetCurrentDirectoryA(folder.c_str());
    }
}

CString CFileDialog::GetPathName() const {
    return m_strPathName;
}

CString CFileDialog::GetFileName() const {
    // Without a backslash ReverseFind gives -1, so Mid starts at 0 and returns the whole name.
    int slash = m_strPathName.ReverseFind('\\');
    return m_strPathName.Mid(slash + 1);
}

CString CFileDialog::GetFileExt() const {
    CString name = GetFileName();
    // The last dot counts: "a.tar.gz" has the extension "gz" and the title "a.tar".
    int dot = name.ReverseFind('.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const {
    CString name = GetFileName();
    int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(dot);
}
