/*
 * Builds constant tables for two dialogs, a menu, strings and an icon, joins them into one
 * resource set, and supplies factories that make simple Qt widgets for the dialogs' controls.
 * InstallTestResources hands both to the window layer and has to run before a test uses these
 * templates. From then on the class name in a dialog item selects the factory, which creates the
 * widget under the given parent and returns it wrapped in a Window. The tables refer to one
 * another by pointer and carry explicit counts, so a row and its count have to change together.
 */
#include "tests/platform/ui/TestResources.h"

#include "platform/ui/Menu.h"
#include "platform/ui/QtWindow.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace orlemo::test {
namespace {

using ui::ControlCreateParams;
using ui::DialogItemTemplate;
using ui::Window;

// The fields run id, class, text, x, y, width, height, style. Row order is the order in which the
// controls are created and tabbed through, so moving a row changes what keyboard tests see. The
// rows mix the cases such tests need: a button without a tab stop, a disabled one with it, and
// controls that use or ignore keys.
const DialogItemTemplate kTestItems[] = {
    {IDC_FIRST, "button", "甲", 10, 10, 40, 14, BS_PUSHBUTTON | WS_TABSTOP, 0},
    {-1, "static", "标签", 10, 30, 40, 8, SS_LEFT, 0},
    {IDC_EDIT, "edit", "", 60, 10, 80, 12, WS_TABSTOP | WS_BORDER, 0},
    {IDC_PLAIN, "button", "乙", 150, 10, 40, 14, BS_PUSHBUTTON, 0},
    {IDC_LIST, "listbox", "", 10, 50, 100, 30, WS_TABSTOP | WS_BORDER, 0},
    {IDC_DISABLED, "button", "丙", 120, 50, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 0},
    {IDCANCEL, "button", "取消", 150, 80, 40, 14, BS_PUSHBUTTON | WS_TABSTOP, 0},
    {IDC_COMBO, "combobox", "", 10, 84, 100, 60, CBS_DROPDOWN | WS_TABSTOP, 0},
    {IDC_ITEMS, "itemview", "", 120, 66, 60, 30, WS_TABSTOP, 0},
};

// "#700" refers to an icon by number, here IDI_TEST. The static factory below does not look at
// SS_ICON and shows the text itself.
const DialogItemTemplate kSmallItems[] = {
    {-1, "static", "#700", 11, 17, 21, 21, SS_ICON, 0},
    {-1, "static", "Orlemo 1.0", 40, 10, 119, 8, SS_LEFT | SS_NOPREFIX, 0},
    {IDOK, "button", "确定", 178, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0},
};

// The two dialogs differ on purpose in what the layer has to handle: the first has WS_VISIBLE, a
// minimize box and WS_EX_APPWINDOW, the second none of these and another font. The item counts
// come from sizeof, giving 9 and 3, so they follow the arrays.
const ui::DialogTemplate kDialogs[] = {
    {IDD_TEST, "测试", "MS Sans Serif", 8, 0, 0, 200, 100,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME,
     WS_EX_APPWINDOW, kTestItems, (int)(sizeof kTestItems / sizeof kTestItems[0])},
    {IDD_TEST_SMALL, "关于", "宋体", 9, 0, 0, 235, 71,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, kSmallItems,
     (int)(sizeof kSmallItems / sizeof kSmallItems[0])},
};

// The ids do not rise with the rows: position 1 holds 32776 and position 3 holds 32772. Mixing up
// lookup by position and lookup by id therefore shows.
const ui::MenuItemTemplate kPopupItems[] = {
    {MF_STRING, 32771, "压缩", nullptr, 0},
    {MF_STRING, 32776, "解压", nullptr, 0},
    {MF_STRING, 32775, "打开", nullptr, 0},
    {MF_STRING, 32772, "删除", nullptr, 0},
};
// The bar only carries one unnamed popup, the usual shape for a context menu. The 4 is the number
// of rows in kPopupItems and is not computed.
const ui::MenuItemTemplate kMenuBar[] = {{MF_POPUP, 0, "", kPopupItems, 4}};
const ui::MenuTemplate kMenus[] = {{IDR_TEST_MENU, kMenuBar, 1}};

const ui::StringTemplate kStrings[] = {
    {IDS_TEST, "关于 Orlemo(&A)..."},
    {IDS_TEST_EMPTY, ""},
};

// XPM data: the first string gives 32 columns, 32 rows, 2 colours and 1 character per pixel, then
// come the two colours and the rows. The picture is a yellow frame around dark blue, so edge and
// inside pixels are easy to tell apart.
const char* const kIcon32[] = {
    "32 32 2 1",
    ". c #000080",
    "# c #FFFF00",
    "################################",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "#..............................#",
    "################################",
};
const char* const kIcon16[] = {
    "16 16 2 1",        ". c #000080",      "# c #FFFF00",      "################",
    "#..............#", "#..............#", "#..............#", "#..............#",
    "#..............#", "#..............#", "#..............#", "#..............#",
    "#..............#", "#..............#", "#..............#", "#..............#",
    "#..............#", "#..............#", "################",
};
// The second number is the count of strings in the XPM: 1 header, 2 colours and the rows, so 1 + 2
// + 32 = 35 and 1 + 2 + 16 = 19.
const ui::IconImageTemplate kIconImages[] = {{kIcon32, 35}, {kIcon16, 19}};
const ui::IconTemplate kIcons[] = {{IDI_TEST, kIconImages, 2}};

// Each count belongs to the table before it. A row added without raising its count stays out of
// the set.
const ui::ResourceSet kResources = {kDialogs, 2, kMenus, 1, kStrings, 2, kIcons, 1, nullptr};

class FakeButton : public Window {
public:
    explicit FakeButton(const ControlCreateParams& p)
        : Window(new QPushButton(QString::fromUtf8(p.item->text), p.parentWidget)) {
        // The cast is sound because the base was given a QPushButton just above.
        auto* b = static_cast<QPushButton*>(Widget());
        b->setGeometry(p.rect);
        // Qt turns autoDefault on for push buttons inside a QDialog, and Enter would then press
        // the focused one without the layer's own default button logic.
        b->setAutoDefault(false);
        // The button is the connection's context, so the connection ends with the widget. The
        // lambda keeps a raw this, so the Window must live as long as clicks can arrive.
        QObject::connect(b, &QPushButton::clicked, b, [this] { NotifyParentCommand(BN_CLICKED); });
    }
};

// An edit box that uses Enter itself, as a combo box's edit or a label editor does.
class EnterEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    int enters = 0;

protected:
    // Accepting the event stops Qt from passing it to the parent, so the dialog does not see this
    // Enter. QLineEdit's own handler would ignore the key and let it travel up.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            ++enters;
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
};

std::unique_ptr<Window> MakeButton(const ControlCreateParams& p) {
    return std::make_unique<FakeButton>(p);
}

// The template's text is not applied, so the edit starts empty. The parent widget owns the new
// widget through Qt.
std::unique_ptr<Window> MakeEdit(const ControlCreateParams& p) {
    auto* e = new EnterEdit(p.parentWidget);
    e->setGeometry(p.rect);
    return std::make_unique<Window>(e);
}

std::unique_ptr<Window> MakeStatic(const ControlCreateParams& p) {
    auto* l = new QLabel(QString::fromUtf8(p.item->text), p.parentWidget);
    l->setGeometry(p.rect);
    return std::make_unique<Window>(l);
}

// Focusable, and ignores every key.
std::unique_ptr<Window> MakeList(const ControlCreateParams& p) {
    auto* w = new QWidget(p.parentWidget);
    w->setGeometry(p.rect);
    // A bare QWidget refuses focus; StrongFocus lets both Tab and a click reach it.
    w->setFocusPolicy(Qt::StrongFocus);
    return std::make_unique<Window>(w);
}

// An editable combo box of the plain Qt kind: its edit does not take Enter on its own.
std::unique_ptr<Window> MakeCombo(const ControlCreateParams& p) {
    auto* c = new QComboBox(p.parentWidget);
    c->setEditable(true);
    // A combo box's template height covers the dropped list, so only position and width are taken
    // from the rectangle and the closed height comes from Qt.
    c->setGeometry(p.rect.x(), p.rect.y(), p.rect.width(), c->sizeHint().height());
    return std::make_unique<Window>(c);
}

// A plain Qt item view with one editable row; its label editor is Qt's own.
std::unique_ptr<Window> MakeItemView(const ControlCreateParams& p) {
    auto* v = new QListWidget(p.parentWidget);
    v->setGeometry(p.rect);
    // Passing the list to the constructor adds the item and gives the list ownership.
    auto* item = new QListWidgetItem(QStringLiteral("a.txt"), v);
    // List items are not editable by default, and without the flag no label editor would open.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return std::make_unique<Window>(v);
}

} // namespace

// The names must equal the class strings in the tables above. The layer receives addresses of
// static tables and functions, which stay valid for the whole run.
void InstallTestResources() {
    ui::SetResources(&kResources);
    ui::RegisterControlClass("button", &MakeButton);
    ui::RegisterControlClass("edit", &MakeEdit);
    ui::RegisterControlClass("static", &MakeStatic);
    ui::RegisterControlClass("listbox", &MakeList);
    ui::RegisterControlClass("combobox", &MakeCombo);
    ui::RegisterControlClass("itemview", &MakeItemView);
}

} // namespace orlemo::test
