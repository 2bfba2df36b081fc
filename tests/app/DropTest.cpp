// Drops on the main window, as a file manager makes them: the URL list (text/uri-list) of what
// was dragged, delivered by Qt's drag events to the widget under the pointer. One file is
// compressed as "压缩" does (its folder listed, its row selected, the save dialog), an archive
// decompressed, a folder listed; anything else is refused with a message and changes nothing.
#include "app/MainDlg.h"
#include "archive/ZipWriter.h"
#include "browser/PathGlobals.h"
#include "tests/app/DialogRunner.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

using namespace orlemo;
using namespace orlemo::apptest;

namespace {

// C: and D: in one temporary folder, beside a folder that no drive holds:
//   c/  top.txt  docs/  report.txt  arch.zg  "z\xff 100%.txt"  inner/
//   d/  deep/  far.txt
//   out/  secret.txt
class DropTree {
public:
    DropTree() {
        m_drives.Map({{'C', "c"}, {'D', "d"}});
        for (const char* folder : {"c/docs", "c/docs/inner", "d/deep", "out"})
            EXPECT_EQ(mkdir(Host(folder).c_str(), 0755), 0) << folder;
        for (const char* file : {"c/top.txt", "c/docs/report.txt", "c/docs/z\xff 100%.txt",
                                 "d/deep/far.txt", "out/secret.txt"})
            EXPECT_TRUE(test::WriteHostFile(Host(file), "text")) << file;
        CZipWriter writer("C:\\docs\\arch.zg", false);
        ZipFileInfo info;
        writer.BeginEntry("inside.txt", &info, 9);
        writer.WriteEntryData("restored", 8);
        writer.CloseArchive();
    }
    std::string Host(const std::string& rel) const { return m_drives.Host(rel); }
    const std::string& Root() const { return m_drives.Root(); }

private:
    test::TempDrives m_drives{"drop"};
};

// "@" stands for the tree's root.
std::string WithRoot(const std::string& text, const std::string& root) {
    std::string out;
    for (char c : text)
        out += c == '@' ? root : std::string(1, c);
    return out;
}

// A file: URL of a host path as file managers write it: every byte but the unreserved ones and
// '/' escaped.
std::string FileUrl(const std::string& path) {
    return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/").toStdString();
}

// Delivers a drag of mime from the pointer's entry to its drop at pt of target, as Qt's window
// does: each event to the widget under the pointer or its nearest ancestor that takes drops.
// Returns the drop's event, with the action the window chose.
struct DropResult {
    bool bEntered = false;  // the enter event was accepted
    bool bAccepted = false; // the drop was accepted
    Qt::DropAction action = Qt::IgnoreAction;
};
DropResult Drag(QWidget* pTarget, QPoint pt, QMimeData* pMime,
                Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction,
                Qt::DropAction proposed = Qt::MoveAction) {
    QWidget* w = pTarget;
    while (w != nullptr && !w->acceptDrops())
        w = w->parentWidget();
    DropResult result;
    if (w == nullptr)
        return result;
    QPoint at = w->mapFrom(pTarget->window(), pTarget->mapTo(pTarget->window(), pt));
    QDragEnterEvent enter(at, actions, pMime, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(proposed);
    QApplication::sendEvent(w, &enter);
    result.bEntered = enter.isAccepted();
    if (!result.bEntered)
        return result;
    QDragMoveEvent move(at, actions, pMime, Qt::LeftButton, Qt::NoModifier);
    move.setDropAction(proposed);
    QApplication::sendEvent(w, &move);
    QDropEvent drop(QPointF(at), actions, pMime, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(proposed);
    QApplication::sendEvent(w, &drop);
    result.bAccepted = drop.isAccepted();
    result.action = drop.dropAction();
    return result;
}

std::unique_ptr<QMimeData> UriList(const std::string& list) {
    auto pMime = std::make_unique<QMimeData>();
    pMime->setData("text/uri-list", QByteArray::fromStdString(list));
    return pMime;
}

// The listing has ended and its thread is done.
bool Listed(CMainDlg& dlg) {
    return dlg.m_pListThread != nullptr && IsSignalled(dlg.m_pListThread->m_hThread);
}

std::vector<std::string> SelectedRows(CMainDlg& dlg) {
    std::vector<std::string> rows;
    for (int i = dlg.m_listFiles.GetNextItem(-1, LVNI_SELECTED); i >= 0;
         i = dlg.m_listFiles.GetNextItem(i, LVNI_SELECTED))
        rows.push_back(std::string(dlg.m_listFiles.GetItemText(i, 0)));
    return rows;
}

struct DropCase {
    const char* name;
    const char* uriList; // "@" the root; a line "=PATH" is FileUrl(PATH)
    const char* folder;  // the folder listed after the drop
    const char* row;     // the row selected (when the save dialog comes), or nullptr: not looked
                         // at (the decompress command lists the folder again as it starts)
    const char* dialog;  // the save dialog's title, or nullptr for none
    const char* box;     // the message, or nullptr for none
};
void PrintTo(const DropCase& c, std::ostream* os) {
    *os << c.name;
}

const char kCompressTitle[] = "请输入将生成的压缩文件名";
const char kDecompressTitle[] = "请输入将生成的解压文件名";
const char kOneFile[] = "一次只能拖入一个本机文件!";

const DropCase kDropCases[] = {
    {"a file is compressed", "=@/c/docs/report.txt\r\n", "C:\\docs", "report.txt", kCompressTitle,
     nullptr},
    {"an archive is decompressed", "=@/c/docs/arch.zg\r\n", "C:\\docs", nullptr, kDecompressTitle,
     nullptr},
    {"a file at a drive root", "=@/c/top.txt\r\n", "C:\\", "top.txt", kCompressTitle, nullptr},
    {"a file on another drive", "=@/d/deep/far.txt\r\n", "D:\\deep", "far.txt", kCompressTitle,
     nullptr},
    {"a folder is listed", "=@/c/docs/inner\r\n", "C:\\docs\\inner", nullptr, nullptr, nullptr},
    {"an escaped name that is not UTF-8", "=@/c/docs/z\xff 100%.txt\r\n", "C:\\docs",
     "z\xff 100%.txt", kCompressTitle, nullptr},
    {"file://localhost and comments",
     "# from a file manager\r\nfile://localhost@/c/docs/report.txt\r\n", "C:\\docs", "report.txt",
     kCompressTitle, nullptr},
    {"the short form file:/path, no line end", "file:@/c/docs/report.txt", "C:\\docs", "report.txt",
     kCompressTitle, nullptr},
    {"two files", "=@/c/docs/report.txt\r\n=@/c/top.txt\r\n", "C:\\", nullptr, nullptr, kOneFile},
    {"a web address", "https://example.org/a.zip\r\n", "C:\\", nullptr, nullptr, kOneFile},
    {"a file of another machine", "file://elsewhere.example/etc/hosts\r\n", "C:\\", nullptr,
     nullptr, kOneFile},
    {"an empty list", "# nothing\r\n", "C:\\", nullptr, nullptr, kOneFile},
    {"an escaped NUL", "file://@/c/top.txt%00.zg\r\n", "C:\\", nullptr, nullptr, kOneFile},
    {"outside every drive", "=@/out/secret.txt\r\n", "C:\\", nullptr, nullptr,
     "路径不在任何驱动器中: @/out/secret.txt"},
    {"a file that is not there", "=@/c/docs/none.txt\r\n", "C:\\", nullptr, nullptr,
     "找不到文件: @/c/docs/none.txt"},
};

std::string MakeList(const char* pattern, const std::string& root) {
    std::string list;
    std::string text = pattern;
    size_t nPos = 0;
    while (nPos < text.size()) {
        size_t nEnd = text.find("\r\n", nPos);
        std::string line = text.substr(nPos, nEnd == std::string::npos ? nEnd : nEnd - nPos);
        nPos = nEnd == std::string::npos ? text.size() : nEnd + 2;
        if (!line.empty() && line[0] == '=')
            line = FileUrl(WithRoot(line.substr(1), root));
        else
            line = WithRoot(line, root);
        list += line + (nEnd == std::string::npos ? "" : "\r\n");
    }
    return list;
}

class DropTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropTest, OnTheListDoesWhatTheButtonsDo) {
    const DropCase& c = GetParam();
    DropTree tree;
    test::RecordingResponder recorder;
    CMainDlg dlg;
    // The row the command took, seen when its save dialog comes; the dialog is cancelled.
    std::vector<std::string> rowsAtDialog;
    recorder.SetHandler([&](const ui::Prompt& prompt) {
        ui::Answer answer;
        answer.result = prompt.kind == ui::Prompt::FileDialog ? IDCANCEL : IDOK;
        if (prompt.kind == ui::Prompt::FileDialog)
            rowsAtDialog = SelectedRows(dlg);
        return answer;
    });
    RunModal(dlg, [&] {
        ASSERT_TRUE(test::WaitFor([&] { return Listed(dlg); }));
        auto* pView = qobject_cast<QTreeView*>(WidgetOf(dlg.m_listFiles.m_hWnd));
        ASSERT_NE(pView, nullptr);
        std::unique_ptr<QMimeData> pMime = UriList(MakeList(c.uriList, tree.Root()));
        DropResult result = Drag(pView->viewport(), QPoint(20, 20), pMime.get());
        EXPECT_TRUE(result.bAccepted);
        EXPECT_EQ(result.action, Qt::CopyAction) << "a move would let the source remove it";
        bool bDone = test::WaitFor([&] {
            if (!Listed(dlg) || LoadListedFolder() != CString(c.folder))
                return false;
            if (c.dialog != nullptr)
                return !recorder.Prompts(ui::Prompt::FileDialog).empty();
            if (c.box != nullptr)
                return !recorder.BoxTexts().empty();
            return c.row == nullptr || SelectedRows(dlg) == std::vector<std::string>{c.row};
        });
        EXPECT_TRUE(bDone) << "listed " << LoadListedFolder();
        // A late prompt or a second message shows too.
        test::WaitFor([] { return false; }, 100);
        EXPECT_EQ(std::string(LoadListedFolder()), c.folder);
        if (c.row != nullptr) {
            EXPECT_EQ(c.dialog != nullptr ? rowsAtDialog : SelectedRows(dlg),
                      std::vector<std::string>{c.row});
        }
        std::vector<ui::Prompt> dialogs = recorder.Prompts(ui::Prompt::FileDialog);
        if (c.dialog != nullptr) {
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].title, c.dialog);
        } else {
            EXPECT_TRUE(dialogs.empty());
        }
        std::vector<std::string> boxes = recorder.BoxTexts();
        if (c.box != nullptr) {
            EXPECT_EQ(boxes, std::vector<std::string>{WithRoot(c.box, tree.Root())});
        } else {
            EXPECT_TRUE(boxes.empty()) << boxes.front();
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Drops, DropTest, ::testing::ValuesIn(kDropCases), test::RowName());

// The selector's edit takes dropped text, as an edit does; a dropped file is the window's, and
// leaves the edit's text alone.
TEST(DropTargetTest, AFileDroppedOnTheSelectorIsTheWindowsAndTextStaysTheEdits) {
    DropTree tree;
    test::RecordingResponder recorder;
    CMainDlg dlg;
    RunModal(dlg, [&] {
        ASSERT_TRUE(test::WaitFor([&] { return Listed(dlg); }));
        auto* pCombo = qobject_cast<QComboBox*>(WidgetOf(dlg.m_comboDrive.m_hWnd));
        ASSERT_NE(pCombo, nullptr);
        ASSERT_NE(pCombo->lineEdit(), nullptr);
        std::unique_ptr<QMimeData> pMime = UriList(FileUrl(tree.Host("c/docs/report.txt")));
        pMime->setText(QString::fromStdString(tree.Host("c/docs/report.txt")));
        DropResult result = Drag(pCombo->lineEdit(), QPoint(5, 5), pMime.get());
        EXPECT_TRUE(result.bAccepted);
        ASSERT_TRUE(test::WaitFor(
            [&] { return Listed(dlg) && !recorder.Prompts(ui::Prompt::FileDialog).empty(); }));
        EXPECT_EQ(std::string(LoadListedFolder()), "C:\\docs");
        EXPECT_EQ(pCombo->lineEdit()->text(), QString("C:\\docs"));

        auto pText = std::make_unique<QMimeData>();
        pText->setText("plain text");
        DropResult text = Drag(pCombo->lineEdit(), QPoint(5, 5), pText.get(),
                               Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        EXPECT_TRUE(text.bEntered) << "the edit takes text";
        EXPECT_EQ(recorder.Prompts(ui::Prompt::FileDialog).size(), 1u);
        EXPECT_TRUE(recorder.BoxTexts().empty());
    });
}

// A source that offers a move alone is refused: taking it would let it remove the file.
TEST(DropTargetTest, ADragThatCanOnlyMoveIsRefused) {
    DropTree tree;
    test::RecordingResponder recorder;
    CMainDlg dlg;
    RunModal(dlg, [&] {
        ASSERT_TRUE(test::WaitFor([&] { return Listed(dlg); }));
        auto* pView = qobject_cast<QTreeView*>(WidgetOf(dlg.m_listFiles.m_hWnd));
        ASSERT_NE(pView, nullptr);
        std::unique_ptr<QMimeData> pMime = UriList(FileUrl(tree.Host("c/docs/report.txt")));
        DropResult result = Drag(pView->viewport(), QPoint(20, 20), pMime.get(), Qt::MoveAction);
        EXPECT_FALSE(result.bEntered);
        test::WaitFor([] { return false; }, 100);
        EXPECT_EQ(std::string(LoadListedFolder()), "C:\\");
        EXPECT_EQ(recorder.Count(), 0u);
    });
}

// What DragQueryFile gives for each item of a list.
TEST(DragQueryFileTest, EachItemIsItsHostPathOrNothing) {
    std::string list = "# comment\r\nfile:///a/b%20c\r\nhttp://x/y\r\n\r\nfile:///%zz\nfile:///d";
    HDROP hDrop = ui::MakeDrop(list.data(), list.size());
    ASSERT_EQ(DragQueryFile(hDrop, 0xFFFFFFFF, nullptr, 0), 4u);
    char buf[5];
    EXPECT_EQ(DragQueryFile(hDrop, 0, nullptr, 0), 6u);
    EXPECT_EQ(DragQueryFile(hDrop, 0, buf, sizeof(buf)), 6u);
    EXPECT_STREQ(buf, "/a/b");
    EXPECT_EQ(DragQueryFile(hDrop, 1, buf, sizeof(buf)), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(DragQueryFile(hDrop, 2, buf, sizeof(buf)), 0u) << "a broken escape";
    EXPECT_EQ(DragQueryFile(hDrop, 3, buf, sizeof(buf)), 2u);
    EXPECT_STREQ(buf, "/d");
    EXPECT_EQ(DragQueryFile(hDrop, 4, buf, sizeof(buf)), 0u);
    DragFinish(hDrop);
    DragFinish(nullptr);
}

} // namespace
