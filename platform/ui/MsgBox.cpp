/*
 * Shows modal message boxes and returns the ID of the chosen button. The public entry points
 * settle owner and caption and pass them to ShowMessageBox, which packs everything into a Prompt
 * on the calling thread. The Prompt then goes through CallOnUiThread, where an installed responder
 * may answer it; otherwise a Qt box runs. Button IDs are translated to Qt's buttons before the box
 * runs and back afterwards.
 */
#include "platform/ui/MsgBox.h"

#include "platform/ui/Messaging.h"
#include "platform/ui/QtSeam.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/WinApp.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>

namespace orlemo::ui {
namespace {

// The order matters: the default-button bits of nType are an index into this list. Masking drops
// icon and default bits, so 0x111 gives 1, OK and Cancel.
std::vector<int> ButtonsOf(UINT nType) {
    switch (nType & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    default:
        return {IDOK};
    }
}

QMessageBox::Icon IconOf(UINT nType) {
    switch (nType & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int RunQtBox(const Prompt& prompt) {
    // The box is a child of the owner's widget, and exec runs a nested event loop in which that
    // owner may be destroyed along with the box. The QPointer then turns null and the delete below
    // does nothing.
    QPointer<QMessageBox> box = new QMessageBox(OwnerWidget(prompt.owner));
    box->setWindowTitle(QString::fromStdString(prompt.caption));
    box->setText(QString::fromStdString(prompt.text));
    box->setIcon(IconOf(prompt.type));
    QMessageBox::StandardButtons buttons;
    for (int id : prompt.buttons) {
        switch (id) {
        case IDOK:
            buttons |= QMessageBox::Ok;
            break;
        case IDCANCEL:
            buttons |= QMessageBox::Cancel;
            break;
        case IDYES:
            buttons |= QMessageBox::Yes;
            break;
        case IDNO:
            buttons |= QMessageBox::No;
            break;
        }
    }
    box->setStandardButtons(buttons);
    // Enter presses the default button and Space the focused one: both are the one nType names.
    const size_t nDefault = (prompt.type & MB_DEFMASK) >> 8;
    // MB_DEFBUTTON2 is 0x100, which gives index 1: the No button of a Yes/No box. An index past
    // the last button leaves the choice to Qt.
    if (nDefault < prompt.buttons.size()) {
        QMessageBox::StandardButton which = QMessageBox::Ok;
        switch (prompt.buttons[nDefault]) {
        case IDCANCEL:
            which = QMessageBox::Cancel;
            break;
        case IDYES:
            which = QMessageBox::Yes;
            break;
        case IDNO:
            which = QMessageBox::No;
            break;
        }
        if (QAbstractButton* pButton = box->button(which)) {
            box->setDefaultButton(qobject_cast<QPushButton*>(pButton));
            pButton->setFocus();
        }
    }
    int result = box->exec();
    delete box.data();
    switch (result) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        // Closed without a button: the box's escape answer.
        return prompt.buttons.size() == 1 ? IDOK
                                          : (buttons & QMessageBox::Cancel ? IDCANCEL : IDNO);
    }
}

} // namespace

int ShowMessageBox(HWND hOwner, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType) {
    Prompt prompt;
    prompt.kind = Prompt::MessageBox;
    prompt.owner = hOwner;
    // Must be taken here, before the hand-off: inside the lambda the current thread is the UI
    // thread whoever asked.
    prompt.onUiThread = IsUiThread();
    prompt.text = lpText != nullptr ? lpText : "";
    if (lpCaption != nullptr)
        prompt.caption = lpCaption;
    else if (CWinApp* app = AfxGetApp())
        prompt.caption = app->m_pszAppName != nullptr ? app->m_pszAppName : "";
    prompt.type = uType;
    prompt.buttons = ButtonsOf(uType);
    // Capturing by reference works because the caller blocks until the call completes. Once the UI
    // thread is gone the result is 0, which is no button's ID.
    return (int)CallOnUiThread([&]() -> LRESULT {
        Answer answer;
        if (AskResponderHere(prompt, &answer))
            return answer.result;
        return RunQtBox(prompt);
    });
}

} // namespace orlemo::ui

// A null caption is replaced here, so the application name that ShowMessageBox falls back on is
// not used on this path.
int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType) {
    return orlemo::ui::ShowMessageBox(hWnd, lpText, lpCaption != nullptr ? lpCaption : "错误",
                                      uType);
}

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT) {
    CWnd* main = AfxGetMainWnd();
    return orlemo::ui::ShowMessageBox(main != nullptr ? main->m_hWnd : nullptr, lpszText, nullptr,
                                      nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    CString text;
    text.LoadString(nIDPrompt);
    return AfxMessageBox(text, nType, nIDHelp);
}
