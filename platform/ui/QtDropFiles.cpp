#include "platform/ui/DropFiles.h"

#include "platform/ui/QtWindow.h"
#include "platform/ui/Wnd.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QSysInfo>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

struct HDROP__ {
    std::vector<std::string> paths; // one per item; empty for an item that is not a local file
};

namespace orlemo::ui {
namespace {

const char kUriList[] = "text/uri-list";
const char kFilterName[] = "orlemoDropTarget";

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = strlen(prefix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The host path of one URL of the list, or "" when it names no local file. RFC 8089: file:///p,
// file://localhost/p or file://HOST/p with this machine's name, and the short file:/p.
std::string LocalPathOf(const std::string& url) {
    if (!StartsWithNoCase(url, "file:"))
        return std::string();
    std::string rest = url.substr(5);
    if (rest.compare(0, 2, "//") == 0) {
        size_t nSlash = rest.find('/', 2);
        if (nSlash == std::string::npos)
            return std::string();
        std::string host = rest.substr(2, nSlash - 2);
        bool bLocal = host.empty() || (host.size() == 9 && StartsWithNoCase(host, "localhost")) ||
                      host == QSysInfo::machineHostName().toStdString();
        if (!bLocal)
            return std::string();
        rest = rest.substr(nSlash);
    }
    if (rest.empty() || rest[0] != '/')
        return std::string();
    // The query and fragment are no part of a file's name; a literal '?' or '#' is escaped.
    size_t nEnd = rest.find_first_of("?#");
    if (nEnd != std::string::npos)
        rest.resize(nEnd);
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        int hi = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
        int lo = hi >= 0 ? HexValue(rest[i + 2]) : -1;
        if (lo < 0)
            return std::string(); // a broken escape: no name can be trusted
        char c = (char)(hi * 16 + lo);
        if (c == '\0')
            return std::string();
        path += c;
        i += 2;
    }
    return path;
}

// Takes URL-list drops for one top-level window on it and on its controls.
class DropTarget : public QObject {
public:
    DropTarget(HWND hWnd, QWidget* pTop) : QObject(pTop), m_hWnd(hWnd) {
        setObjectName(kFilterName);
        Watch(pTop);
        for (QWidget* pChild : pTop->findChildren<QWidget*>())
            Watch(pChild);
    }
    ~DropTarget() override {
        for (const QPointer<QWidget>& w : m_watched)
            if (!w.isNull())
                w->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            break;
        default:
            return QObject::eventFilter(object, event);
        }
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData() == nullptr || !drop->mimeData()->hasFormat(kUriList))
            return false;
        // A move would let the source remove the file once it is "here".
        Qt::DropActions actions = drop->possibleActions();
        Qt::DropAction action = (actions & Qt::CopyAction)   ? Qt::CopyAction
                                : (actions & Qt::LinkAction) ? Qt::LinkAction
                                                             : Qt::IgnoreAction;
        if (action == Qt::IgnoreAction || !Window::IsLive(m_hWnd)) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(action);
        drop->accept();
        if (event->type() == QEvent::Drop) {
            QByteArray list = drop->mimeData()->data(kUriList);
            HDROP hDrop = MakeDrop(list.constData(), (size_t)list.size());
            // Posted, so that the source hears at once that the drop is done, whatever the
            // window then asks the user.
            if (!::PostMessage(m_hWnd, WM_DROPFILES, reinterpret_cast<WPARAM>(hDrop), 0))
                DragFinish(hDrop);
        }
        return true;
    }

private:
    void Watch(QWidget* w) {
        w->installEventFilter(this);
        m_watched.push_back(w);
    }

    HWND m_hWnd;
    std::vector<QPointer<QWidget>> m_watched;
};

} // namespace

HDROP MakeDrop(const char* uriList, size_t nLength) {
    auto* hDrop = new HDROP__;
    std::string list(uriList != nullptr ? uriList : "", uriList != nullptr ? nLength : 0);
    size_t nPos = 0;
    while (nPos < list.size()) {
        size_t nEnd = list.find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = list.size();
        std::string line = list.substr(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Comments and empty lines name nothing (RFC 2483).
        if (line.empty() || line[0] == '#')
            continue;
        hDrop->paths.push_back(LocalPathOf(line));
    }
    return hDrop;
}

} // namespace orlemo::ui

void DragAcceptFiles(HWND hWnd, BOOL fAccept) {
    using orlemo::ui::Window;
    if (!Window::IsLive(hWnd) || hWnd->Widget() == nullptr)
        return;
    QWidget* pTop = hWnd->Widget();
    delete pTop->findChild<QObject*>(orlemo::ui::kFilterName, Qt::FindDirectChildrenOnly);
    pTop->setAcceptDrops(fAccept != FALSE);
    if (fAccept)
        new orlemo::ui::DropTarget(hWnd, pTop);
}

UINT DragQueryFile(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch) {
    if (hDrop == nullptr)
        return 0;
    if (iFile == 0xFFFFFFFF)
        return (UINT)hDrop->paths.size();
    if (iFile >= hDrop->paths.size()) {
        if (lpszFile != nullptr && cch > 0)
            lpszFile[0] = '\0';
        return 0;
    }
    const std::string& path = hDrop->paths[iFile];
    if (lpszFile != nullptr && cch > 0) {
        size_t n = std::min(path.size(), (size_t)cch - 1);
        memcpy(lpszFile, path.data(), n);
        lpszFile[n] = '\0';
    }
    return (UINT)path.size();
}

void DragFinish(HDROP hDrop) {
    delete hDrop;
}
