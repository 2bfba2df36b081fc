/*
 * Runs the extended combo box on a Qt widget. CComboBox and CComboBoxEx methods pack their
 * arguments into window messages, and ComboBoxExWindow::Proc turns these into calls on the Qt box.
 * User actions travel the other way: Qt signals, the popup override and a focus filter become
 * notifications to the parent. Per-item data lives in the Qt item roles, while the window keeps
 * the last text it set or selected, as bytes and as decoded text, plus the index of the item
 * wearing its selected image. CreateComboBoxExWindow must set the box up before it builds the
 * window, whose constructor hooks the edit line.
 */
#include "platform/ui/controls/ComboBoxEx.h"

#include "platform/ui/QtWindow.h"
#include "platform/ui/controls/ControlWindows.h"
#include "platform/ui/controls/ImageListData.h"
#include "platform/ui/controls/TextCopy.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>

IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBoxEx, CComboBox)

namespace orlemo::ui {

namespace {

// Item data roles: the text's bytes as given, the image, the selected image, the lParam.
constexpr int kBytesRole = Qt::UserRole;
// Image roles hold indexes, not icons, so that RefreshIcons can build the icons again when the
// image list changes.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kSelectedImageRole = Qt::UserRole + 2;
constexpr int kParamRole = Qt::UserRole + 3;

// Decoding is lossy: bytes that are not valid UTF-8 become replacement characters. That is why the
// given bytes are also kept, in kBytesRole and m_shownBytes.
QString FromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), (qsizetype)s.size());
}

class ComboBoxExWidget;

// The box as a screen reader reads it. On Linux Qt names an editable box by its text and leaves
// its name to a label beside it; a name given to the box itself (SetWindowAccessibleName) names
// it here, and its text stays its value. Without a name the text names it, as before.
class ComboBoxExAccessible : public QAccessibleWidget {
public:
    explicit ComboBoxExAccessible(QComboBox* pBox)
        : QAccessibleWidget(pBox, QAccessible::ComboBox) {}

    // With the accessible name "Font" and "Arial" in the edit, Name gives "Font" and Value gives
    // "Arial"; without an accessible name both give "Arial".
    QString text(QAccessible::Text t) const override {
        const QComboBox* pBox = static_cast<const QComboBox*>(widget());
        const QString value = pBox->isEditable() && pBox->lineEdit() != nullptr
                                  ? pBox->lineEdit()->text()
                                  : pBox->currentText();
        if (t == QAccessible::Value)
            return value;
        if (t == QAccessible::Name)
            return pBox->accessibleName().isEmpty() ? value : pBox->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* ComboBoxExAccessibleFactory(const QString&, QObject* object);

class ComboBoxExWindow;

// A QComboBox that tells its window before the drop-down list opens.
class ComboBoxExWidget : public QComboBox {
public:
    explicit ComboBoxExWidget(QWidget* parent) : QComboBox(parent) {}
    // Set by ComboBoxExWindow and captures that window, so the window's destructor must clear it
    // if the box lives longer.
    std::function<void()> m_onDropDown;
    bool m_bDropped = false;

    // The callback runs before Qt lays out the list, so items that the parent adds in its handler
    // are already in the list when it opens. CB_SHOWDROPDOWN comes through here too.
    void showPopup() override {
        if (m_onDropDown)
            m_onDropDown();
        m_bDropped = true;
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        m_bDropped = false;
    }
};

// The class has no Q_OBJECT, so the key Qt passes reads QComboBox for this box and for a plain one
// alike; the cast tells them apart. Null lets Qt go on to its other factories. Qt owns the
// interface returned.
QAccessibleInterface* ComboBoxExAccessibleFactory(const QString&, QObject* object) {
    auto* pBox = dynamic_cast<ComboBoxExWidget*>(object);
    return pBox != nullptr ? new ComboBoxExAccessible(pBox) : nullptr;
}

class ComboBoxExWindow : public Window {
public:
    // The box must already be editable if it is ever to be: lineEdit() is null otherwise, and the
    // edit hooks are skipped. The lambdas capture this window but are tied to the box's lifetime,
    // hence the stored connections that the destructor cuts.
    ComboBoxExWindow(ComboBoxExWidget* pBox) : Window(pBox), m_pBox(pBox) {
        pBox->m_onDropDown = [this] { NotifyParentCommand(CBN_DROPDOWN); };
        // activated comes only from the user, after the edit box shows the chosen text.
        m_activated = QObject::connect(pBox, &QComboBox::activated, pBox,
                                       [this](int) { NotifyParentCommand(CBN_SELCHANGE); });
        // Fires for the user's choice and for SetCurSel alike, so it only updates the icon and the
        // remembered text and does not notify the parent. On a user's choice Qt emits it before
        // activated, so a CBN_SELCHANGE handler already reads the new item's bytes.
        m_indexChanged = QObject::connect(pBox, &QComboBox::currentIndexChanged, pBox,
                                          [this](int nIndex) { ShowSelectedImage(nIndex); });
        if (QLineEdit* edit = pBox->lineEdit()) {
            // textEdited, unlike textChanged, stays silent on setText, so text set by the program
            // does not count as an edit.
            m_edited = QObject::connect(edit, &QLineEdit::textEdited, pBox,
                                        [this](const QString&) { m_bEdited = true; });
            // Enter reports the end of the edit even when nothing was typed, with fChanged FALSE;
            // a focus loss reports only a changed text.
            m_returned = QObject::connect(edit, &QLineEdit::returnPressed, pBox,
                                          [this] { EndEdit(CBENF_RETURN); });
            m_focusOut.m_onFocusOut = [this] {
                if (m_bEdited)
                    EndEdit(CBENF_KILLFOCUS);
            };
            // The box keeps the keyboard focus itself and hands its focus events to the edit
            // directly, past any filter: the box's own focus loss is watched too.
            edit->installEventFilter(&m_focusOut);
            // Both filters may see one focus loss. The second call finds m_bEdited already cleared
            // by EndEdit and sends nothing.
            pBox->installEventFilter(&m_focusOut);
        }
    }
    ~ComboBoxExWindow() override {
        // The pointer is null when Qt has destroyed the box first; its connections and filters
        // went with it.
        if (m_pBox) {
            m_pBox->m_onDropDown = nullptr;
            QObject::disconnect(m_activated);
            QObject::disconnect(m_indexChanged);
            QObject::disconnect(m_edited);
            QObject::disconnect(m_returned);
            if (QLineEdit* edit = m_pBox->lineEdit())
                edit->removeEventFilter(&m_focusOut);
            m_pBox->removeEventFilter(&m_focusOut);
        }
    }

    LRESULT Proc(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

    // Bytes that do not survive decoding show why the saved copy matters: a lone FF byte is shown
    // as U+FFFD, which would encode back as EF BF BD, but while the edit still shows it the caller
    // gets FF. Once the user changes the text, the edit's own UTF-8 is returned.
    std::string Text() const override {
        if (!m_pBox)
            return std::string();
        const QString shown =
            m_pBox->isEditable() ? m_pBox->lineEdit()->text() : m_pBox->currentText();
        // Text set through the window (or an item chosen) comes back byte for byte while the
        // edit box still shows it.
        if (shown == m_shownText)
            return m_shownBytes;
        return shown.toUtf8().toStdString();
    }

    // RememberShown comes first because it computes the m_shownText put into the edit. The
    // selection is not touched. A box without an edit keeps showing its current item, and Text
    // returns the new bytes only if they match it.
    void SetText(const std::string& text) override {
        if (!m_pBox)
            return;
        RememberShown(text);
        if (m_pBox->isEditable())
            m_pBox->lineEdit()->setText(m_shownText);
    }

private:
    // The edit box losing the focus to anything but the box's own drop-down list.
    struct FocusOutFilter : QObject {
        std::function<void()> m_onFocusOut;
        bool eventFilter(QObject*, QEvent* e) override {
            // The type is tested first, since only then is the cast to QFocusEvent valid.
            // PopupFocusReason marks the box's own list opening, which does not end the edit.
            if (e->type() == QEvent::FocusOut && m_onFocusOut &&
                static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason)
                m_onFocusOut();
            // False lets the event go on to its widget; the filter only watches.
            return false;
        }
    };

    // CBEN_ENDEDIT to the parent: the user's edit is over (Enter, or the focus left a changed
    // text).
    void EndEdit(int nWhy) {
        NMCBEENDEDIT nm{};
        nm.hdr.code = CBEN_ENDEDIT;
        // Read before m_bEdited is cleared below. The flag in turn is cleared before the parent is
        // told, so a handler that moves the focus, say by opening a message box, does not set off
        // a second notification for the same edit.
        nm.fChanged = m_bEdited ? TRUE : FALSE;
        nm.iNewSelection = m_pBox ? m_pBox->currentIndex() : -1;
        const std::string text = Text();
        CopyTextOut(text, nm.szText, sizeof(nm.szText));
        nm.iWhy = nWhy;
        m_bEdited = false;
        NotifyParent(nm.hdr);
    }

    // From here on m_pBox is used without a null check: callers come from Proc, which tests it
    // first, or from a signal of the living box.
    int Count() const { return m_pBox->count(); }
    bool Valid(int nIndex) const { return nIndex >= 0 && nIndex < Count(); }

    // An index out of range gives an empty string, so callers that must tell it from an empty text
    // test Valid first.
    std::string ItemBytes(int nIndex) const {
        return m_pBox->itemData(nIndex, kBytesRole).toByteArray().toStdString();
    }

    // The three fields change together: text that comes from the program or an item replaces what
    // the user typed, so the edit mark goes too.
    void RememberShown(const std::string& bytes) {
        m_bEdited = false;
        m_shownBytes = bytes;
        m_shownText = FromUtf8(bytes);
    }

    QIcon ImageIcon(int nImage) const {
        return m_himl && nImage >= 0 ? m_himl->Icon(nImage) : QIcon();
    }

    // The selected item shows its selected image, every other item its image.
    void ShowSelectedImage(int nIndex) {
        // Going from item 2 to item 5 gives 2 its plain image back, then 5 its selected one. With
        // nIndex -1 only the first step happens, and the remembered text stays.
        if (Valid(m_nIconSelected))
            m_pBox->setItemIcon(m_nIconSelected,
                                ImageIcon(m_pBox->itemData(m_nIconSelected, kImageRole).toInt()));
        m_nIconSelected = nIndex;
        if (Valid(nIndex)) {
            m_pBox->setItemIcon(nIndex,
                                ImageIcon(m_pBox->itemData(nIndex, kSelectedImageRole).toInt()));
            RememberShown(ItemBytes(nIndex));
        }
    }

    // Needed when stored image indexes or the image list change without a change of selection, as
    // currentIndexChanged does not fire then.
    void RefreshIcons() {
        for (int i = 0; i < Count(); ++i) {
            const int role = i == m_pBox->currentIndex() ? kSelectedImageRole : kImageRole;
            m_pBox->setItemIcon(i, ImageIcon(m_pBox->itemData(i, role).toInt()));
        }
        m_nIconSelected = m_pBox->currentIndex();
    }

    LRESULT InsertItem(const COMBOBOXEXITEM* p);
    LRESULT SetItem(const COMBOBOXEXITEM* p);
    LRESULT GetItem(COMBOBOXEXITEM* p) const;
    LRESULT DeleteItem(int nIndex);
    LRESULT FindStringExact(int nStart, const char* pszFind) const;
    LRESULT SetCurSel(int nIndex);

    // Turns null by itself when Qt deletes the box, for instance together with its parent widget.
    QPointer<ComboBoxExWidget> m_pBox;
    QMetaObject::Connection m_activated;
    QMetaObject::Connection m_indexChanged;
    QMetaObject::Connection m_edited;
    QMetaObject::Connection m_returned;
    FocusOutFilter m_focusOut;
    bool m_bEdited = false; // the user typed since the text was last set
    // Borrowed: it is replaced by CBEM_SETIMAGELIST and not destroyed here.
    HIMAGELIST m_himl = nullptr;
    // The item now wearing its selected image, or -1. It must follow the selection when items are
    // inserted or removed before it, or the wrong item would get its plain image back.
    int m_nIconSelected = -1;
    // m_shownText is the decoded form of m_shownBytes. Text compares the first with the edit and
    // returns the second on a match.
    std::string m_shownBytes;
    QString m_shownText;
};

LRESULT ComboBoxExWindow::InsertItem(const COMBOBOXEXITEM* p) {
    if (!p)
        return -1;
    int nIndex = (int)p->iItem;
    // With three items, iItem -1 or 7 becomes 3, which appends.
    if (nIndex < 0 || nIndex > Count())
        nIndex = Count();
    const std::string text = ((p->mask & CBEIF_TEXT) && p->pszText) ? p->pszText : "";
    const int nImage = (p->mask & CBEIF_IMAGE) ? p->iImage : -1;
    // Without a selected image of its own an item uses its plain image in both states; without
    // either, -1 gives no icon.
    const int nSelected = (p->mask & CBEIF_SELECTEDIMAGE) ? p->iSelectedImage : nImage;
    // Blocked signals keep Qt's own selection changes during the insertion from reaching
    // ShowSelectedImage, which would overwrite the remembered text. The selection and edit text
    // are read before the insertion, as it may change both.
    const bool bBlocked = m_pBox->blockSignals(true);
    const int nCurrent = m_pBox->currentIndex();
    const QString edit = m_pBox->isEditable() ? m_pBox->lineEdit()->text() : QString();
    m_pBox->insertItem(nIndex, ImageIcon(nImage), FromUtf8(text));
    m_pBox->setItemData(nIndex, QByteArray(text.data(), (qsizetype)text.size()), kBytesRole);
    m_pBox->setItemData(nIndex, nImage, kImageRole);
    m_pBox->setItemData(nIndex, nSelected, kSelectedImageRole);
    m_pBox->setItemData(nIndex, (qlonglong)((p->mask & CBEIF_LPARAM) ? p->lParam : 0), kParamRole);
    // A first item must not become the selection by itself, as Qt would make it.
    if (nCurrent < 0 && m_pBox->currentIndex() >= 0) {
        m_pBox->setCurrentIndex(-1);
        if (m_pBox->isEditable())
            m_pBox->lineEdit()->setText(edit);
    }
    m_pBox->blockSignals(bBlocked);
    // Qt moves the selection along with its item: with item 2 selected, an insertion at 0 makes it
    // 3.
    m_nIconSelected = m_pBox->currentIndex();
    return nIndex;
}

// Only the fields named in the mask change; the others keep their stored values.
LRESULT ComboBoxExWindow::SetItem(const COMBOBOXEXITEM* p) {
    if (!p || !Valid((int)p->iItem))
        return FALSE;
    const int i = (int)p->iItem;
    if ((p->mask & CBEIF_TEXT) && p->pszText) {
        const std::string text = p->pszText;
        // The item text is what the list shows and FindStringExact compares; the byte role is what
        // callers read back. Both must be written together.
        m_pBox->setItemText(i, FromUtf8(text));
        m_pBox->setItemData(i, QByteArray(text.data(), (qsizetype)text.size()), kBytesRole);
    }
    if (p->mask & CBEIF_IMAGE)
        m_pBox->setItemData(i, p->iImage, kImageRole);
    if (p->mask & CBEIF_SELECTEDIMAGE)
        m_pBox->setItemData(i, p->iSelectedImage, kSelectedImageRole);
    if (p->mask & CBEIF_LPARAM)
        m_pBox->setItemData(i, (qlonglong)p->lParam, kParamRole);
    RefreshIcons();
    return TRUE;
}

// The text is copied into the caller's buffer of cchTextMax bytes, so pszText and cchTextMax must
// be set before the call. Fields outside the mask are left untouched.
LRESULT ComboBoxExWindow::GetItem(COMBOBOXEXITEM* p) const {
    if (!p || !Valid((int)p->iItem))
        return FALSE;
    const int i = (int)p->iItem;
    if ((p->mask & CBEIF_TEXT) && p->pszText)
        CopyTextOut(ItemBytes(i), p->pszText, p->cchTextMax);
    if (p->mask & CBEIF_IMAGE)
        p->iImage = m_pBox->itemData(i, kImageRole).toInt();
    if (p->mask & CBEIF_SELECTEDIMAGE)
        p->iSelectedImage = m_pBox->itemData(i, kSelectedImageRole).toInt();
    if (p->mask & CBEIF_LPARAM)
        p->lParam = (LPARAM)m_pBox->itemData(i, kParamRole).toLongLong();
    return TRUE;
}

LRESULT ComboBoxExWindow::DeleteItem(int nIndex) {
    if (!Valid(nIndex))
        return CB_ERR;
    // The index and the edit text must be read before removeItem, which changes both when the
    // selected item goes. With signals blocked the remembered text survives, so the text kept in
    // the edit still comes back byte for byte.
    const bool bWasCurrent = nIndex == m_pBox->currentIndex();
    const QString edit = m_pBox->isEditable() ? m_pBox->lineEdit()->text() : QString();
    const bool bBlocked = m_pBox->blockSignals(true);
    if (nIndex == m_nIconSelected)
        m_nIconSelected = -1;
    m_pBox->removeItem(nIndex);
    // Qt would select a neighbour and show its text; the platform selects nothing and leaves
    // the edit box as it was.
    if (bWasCurrent) {
        m_pBox->setCurrentIndex(-1);
        if (m_pBox->isEditable())
            m_pBox->lineEdit()->setText(edit);
    }
    m_pBox->blockSignals(bBlocked);
    // Removing item 1 while item 4 is selected moves the selection to 3, and the icon index has to
    // follow.
    m_nIconSelected = m_pBox->currentIndex();
    return Count();
}

LRESULT ComboBoxExWindow::FindStringExact(int nStart, const char* pszFind) const {
    if (!pszFind)
        return CB_ERR;
    const QString find = QString::fromUtf8(pszFind);
    const int n = Count();
    if (n == 0)
        return CB_ERR;
    // With four items and nStart 2 the order is 3, 0, 1, 2, so the start item is tried last. With
    // nStart 3, first is 4 and the modulo wraps it to 0. A start out of range begins at 0.
    const int first = (nStart < 0 || nStart >= n) ? 0 : nStart + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        if (m_pBox->itemText(i).compare(find, Qt::CaseInsensitive) == 0)
            return i;
    }
    return CB_ERR;
}

LRESULT ComboBoxExWindow::SetCurSel(int nIndex) {
    const bool bValid = Valid(nIndex);
    // A real change of index runs ShowSelectedImage through currentIndexChanged. Selecting the
    // current index again emits nothing, so the text is remembered and set explicitly below.
    // setCurrentIndex does not emit activated, hence no CBN_SELCHANGE.
    m_pBox->setCurrentIndex(bValid ? nIndex : -1);
    if (!bValid) {
        RememberShown(std::string());
        if (m_pBox->isEditable())
            m_pBox->lineEdit()->clear();
        return CB_ERR;
    }
    // The edit box shows the item's text even when it showed that item's text edited before.
    RememberShown(ItemBytes(nIndex));
    if (m_pBox->isEditable())
        m_pBox->lineEdit()->setText(m_shownText);
    return nIndex;
}

LRESULT ComboBoxExWindow::Proc(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    // The window can outlive its Qt box; the handlers below rely on this test.
    if (!m_pBox)
        return Window::Proc(nMsg, wParam, lParam);
    switch (nMsg) {
    case CBEM_INSERTITEMA:
        return InsertItem(reinterpret_cast<const COMBOBOXEXITEM*>(lParam));
    case CBEM_SETITEMA:
        return SetItem(reinterpret_cast<const COMBOBOXEXITEM*>(lParam));
    case CBEM_GETITEMA:
        return GetItem(reinterpret_cast<COMBOBOXEXITEM*>(lParam));
    // Also serves CBEM_DELETEITEM, which is defined as the same value.
    case CB_DELETESTRING:
        return DeleteItem((int)wParam);
    case CBEM_SETIMAGELIST: {
        HIMAGELIST previous = m_himl;
        m_himl = reinterpret_cast<HIMAGELIST>(lParam);
        // Runs after m_himl is replaced, because ImageIcon draws from the current list; a null
        // list leaves the items without icons.
        RefreshIcons();
        return reinterpret_cast<LRESULT>(previous);
    }
    case CBEM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(m_himl);
    case CB_GETCOUNT:
        return Count();
    case CB_GETCURSEL:
        return m_pBox->currentIndex() < 0 ? CB_ERR : m_pBox->currentIndex();
    case CB_SETCURSEL:
        return SetCurSel((int)wParam);
    case CB_GETLBTEXT: {
        if (!Valid((int)wParam) || !lParam)
            return CB_ERR;
        const std::string text = ItemBytes((int)wParam);
        // The caller's buffer holds CB_GETLBTEXTLEN + 1 bytes.
        return CopyTextOut(text, reinterpret_cast<char*>(lParam), (int)text.size() + 1);
    }
    // Counts UTF-8 bytes without the NUL, not characters: "é" gives 2.
    case CB_GETLBTEXTLEN:
        return Valid((int)wParam) ? (LRESULT)ItemBytes((int)wParam).size() : CB_ERR;
    case CB_FINDSTRINGEXACT:
        return FindStringExact((int)wParam, reinterpret_cast<const char*>(lParam));
    case CB_RESETCONTENT: {
        // Blocked so that emptying the box does not run ShowSelectedImage with an index of items
        // that are going away.
        const bool bBlocked = m_pBox->blockSignals(true);
        m_pBox->clear();
        m_pBox->blockSignals(bBlocked);
        m_nIconSelected = -1;
        return TRUE;
    }
    case CB_SHOWDROPDOWN:
        if (wParam)
            m_pBox->showPopup();
        else
            m_pBox->hidePopup();
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return m_pBox->m_bDropped ? TRUE : FALSE;
    default:
        return Window::Proc(nMsg, wParam, lParam);
    }
}

} // namespace

std::unique_ptr<Window> CreateComboBoxExWindow(const ControlCreateParams& params) {
    // One factory serves the whole process. A plain flag is enough because Qt allows widgets to be
    // created only on the GUI thread.
    static bool s_bAccessible = false;
    if (!s_bAccessible) {
        QAccessible::installFactory(&ComboBoxExAccessibleFactory);
        s_bAccessible = true;
    }
    auto* box = new ComboBoxExWidget(params.parentWidget);
    const DWORD dwStyle = params.item ? params.item->style : (DWORD)CBS_DROPDOWN;
    // The low two bits hold the box type as a number, not as separate flags: CBS_SIMPLE is 1,
    // CBS_DROPDOWN 2 and CBS_DROPDOWNLIST 3, so they are compared whole.
    const DWORD type = dwStyle & 0x3;
    // Must come before setCompleter, since Qt creates the edit line with a completer of its own
    // here, and before ComboBoxExWindow, which hooks that edit line.
    box->setEditable(type == CBS_DROPDOWN || type == CBS_SIMPLE);
    // The platform's box neither adds typed text as items, nor completes it, nor picks an item
    // when Enter is pressed; Enter ends the edit (CBEN_ENDEDIT), and the dialog does not see
    // it.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setDuplicatesEnabled(true);
    box->setCompleter(nullptr);
    box->setIconSize(QSize(16, 16));
    // With the minimum length of 1 this keeps the size hint independent of the items' texts.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(1);
    // The template's height is the height with the list dropped; the box itself keeps the
    // height of one line, and the rest is room for the list.
    const int nBoxHeight = box->sizeHint().height();
    box->setFixedHeight(nBoxHeight);
    // A row is at least as high as the 16-pixel icon. With a font height of 16 a row is 18; a
    // template 150 high and a box of 24 leave 126, so 7 rows show. A template no higher than the
    // box still gets one row.
    const int nItemHeight = qMax(16, box->fontMetrics().height() + 2);
    box->setMaxVisibleItems(qMax(1, (params.rect.height() - nBoxHeight) / nItemHeight));
    // Placed here, because the layer leaves a widget that the factory sized where it is.
    box->setGeometry(params.rect.x(), params.rect.y(), params.rect.width(), nBoxHeight);
    return std::make_unique<ComboBoxExWindow>(box);
}

} // namespace orlemo::ui

LRESULT CComboBox::Send(UINT msg, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessage(m_hWnd, msg, wParam, lParam);
}

int CComboBox::GetCount() const {
    return (int)Send(CB_GETCOUNT);
}
int CComboBox::GetCurSel() const {
    return (int)Send(CB_GETCURSEL);
}
// -1 widens to a large WPARAM, and Proc's cast to int brings it back to -1.
int CComboBox::SetCurSel(int nSelect) {
    return (int)Send(CB_SETCURSEL, (WPARAM)nSelect);
}

int CComboBox::GetLBText(int nIndex, LPTSTR lpszText) const {
    return (int)Send(CB_GETLBTEXT, (WPARAM)nIndex, (LPARAM)lpszText);
}

void CComboBox::GetLBText(int nIndex, CString& rString) const {
    // Length and text are two separate messages. For "abc" n is 3 and the buffer 4 bytes, with
    // room for the NUL. If the item is gone by the second message, len is CB_ERR and the result is
    // empty.
    const int n = GetLBTextLen(nIndex);
    if (n < 0) {
        rString.Empty();
        return;
    }
    std::string buffer((size_t)n + 1, '\0');
    const int len = GetLBText(nIndex, buffer.data());
    rString = CString(buffer.data(), len < 0 ? 0 : len);
}

int CComboBox::GetLBTextLen(int nIndex) const {
    return (int)Send(CB_GETLBTEXTLEN, (WPARAM)nIndex);
}

int CComboBox::FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
    return (int)Send(CB_FINDSTRINGEXACT, (WPARAM)nIndexStart, (LPARAM)lpszFind);
}

void CComboBox::ShowDropDown(BOOL bShowIt) {
    Send(CB_SHOWDROPDOWN, (WPARAM)bShowIt);
}
BOOL CComboBox::GetDroppedState() const {
    return (BOOL)Send(CB_GETDROPPEDSTATE);
}

int CComboBoxEx::InsertItem(const COMBOBOXEXITEM* pCBItem) {
    return (int)Send(CBEM_INSERTITEMA, 0, (LPARAM)pCBItem);
}

int CComboBoxEx::DeleteItem(int iIndex) {
    return (int)Send(CBEM_DELETEITEM, (WPARAM)iIndex);
}

BOOL CComboBoxEx::GetItem(COMBOBOXEXITEM* pCBItem) {
    return (BOOL)Send(CBEM_GETITEMA, 0, (LPARAM)pCBItem);
}

BOOL CComboBoxEx::SetItem(const COMBOBOXEXITEM* pCBItem) {
    return (BOOL)Send(CBEM_SETITEMA, 0, (LPARAM)pCBItem);
}

// A null pointer passes on a null handle, which takes the images off the box.
HIMAGELIST CComboBoxEx::SetImageList(CImageList* pImageList) {
    return SetImageList(pImageList ? pImageList->GetSafeHandle() : nullptr);
}

HIMAGELIST CComboBoxEx::SetImageList(HIMAGELIST hImageList) {
    return reinterpret_cast<HIMAGELIST>(
        Send(CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(hImageList)));
}

HIMAGELIST CComboBoxEx::GetImageList() const {
    return reinterpret_cast<HIMAGELIST>(Send(CBEM_GETIMAGELIST));
}
