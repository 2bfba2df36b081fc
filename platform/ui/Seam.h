// The test seam. When a test installs a responder, AfxMessageBox, CWnd::MessageBox,
// CFileDialog::DoModal, TrackPopupMenu and ShellExecute ask it instead of showing or starting
// anything; it sees every prompt with its fields. Without a responder the real dialogs run.
// tests/support has a responder that records prompts and answers from a script.
#pragma once

#include "platform/ui/WinTypes.h"

#include <string>
#include <vector>

namespace orlemo::ui {

// One item of a menu as TrackPopupMenu shows it. A separator has flags MF_SEPARATOR and id 0.
struct PromptMenuItem {
    UINT flags;
    UINT id;
    std::string text;
    std::vector<PromptMenuItem> children; // of a pop-up
};

struct Prompt {
    enum Kind { MessageBox, FileDialog, PopupMenu, ShellExecute };
    Kind kind = MessageBox;
    HWND owner = nullptr;    // the owner window, nullptr when none
    bool onUiThread = false; // the responder runs on the UI thread; this says where it was asked
                             // from: true when the caller was the UI thread itself

    // MessageBox: the text, the caption, the MB_xxx type, and the buttons it offers in order
    // (IDOK; IDOK, IDCANCEL; IDYES, IDNO; ...).
    std::string text;
    std::string caption;
    UINT type = 0;
    std::vector<int> buttons;

    // FileDialog: open or save, the title (empty for the default), the name and extension
    // offered, the OFN_xxx flags, the filter as given ("name|pattern||"), the folder it opens in
    // (the layer's current directory, DOS form).
    bool openDialog = false;
    std::string title;
    std::string defaultName;
    std::string defaultExt;
    DWORD flags = 0;
    std::string filter;
    std::string initialDir;

    // PopupMenu: the items and the screen position of the menu's top left corner.
    std::vector<PromptMenuItem> items;
    POINT position = {0, 0};
    UINT trackFlags = 0;

    // ShellExecute: the verb (empty for the default), the file, the parameters, the directory
    // and the show command.
    std::string operation;
    std::string file;
    std::string parameters;
    std::string directory;
    int showCmd = 0;
};

// The responder's answer. MessageBox: result is the button (IDOK, IDYES, IDNO ...).
// FileDialog: result IDOK with path the chosen DOS path, or IDCANCEL. PopupMenu: result the
// chosen command id, 0 for none. ShellExecute: result the value ShellExecute returns (> 32 means
// success).
struct Answer {
    int result = 0;
    std::string path;
};

class TestResponder {
public:
    virtual ~TestResponder() = default;
    // Called on the UI thread, one prompt at a time.
    virtual Answer Respond(const Prompt& prompt) = 0;
    // Each DrawIcon: where and which icon. Called on the UI thread.
    virtual void OnDrawIcon(HDC hDC, int x, int y, HICON hIcon) {
        (void)hDC, (void)x, (void)y, (void)hIcon;
    }
};

// Installs pResponder (nullptr removes it). The caller keeps ownership; remove it before it is
// destroyed. Any thread, but not while a prompt is being answered.
void SetTestResponder(TestResponder* pResponder);
TestResponder* GetTestResponder();

// Sees what is sent to windows, for a test that follows a control: each SendMessage with its
// arguments, and each ShowWindow as WM_SHOWWINDOW with wParam the show command and lParam 0.
// Called on the calling thread, before the message goes; it must not send or wait itself.
class MessageWatcher {
public:
    virtual ~MessageWatcher() = default;
    virtual void OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Installs pWatcher (nullptr removes it). The caller keeps ownership; remove it before it is
// destroyed, while no other thread sends. Any thread.
void SetMessageWatcher(MessageWatcher* pWatcher);
// Tells the installed watcher, if any. For the layer's SendMessage and ShowWindow.
void WatchMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Asks the installed responder, on the UI thread (handing the question over from another
// thread); prompt.onUiThread is filled in. FALSE, and *pAnswer untouched, when none is
// installed. For the layer's own modal parts and for ShellExecute in platform/shell.
bool AskTestResponder(Prompt& prompt, Answer* pAnswer);

} // namespace orlemo::ui
