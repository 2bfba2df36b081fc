// The resources as the program loads them: the context menu, the About item's string, icon 128
// and the PNG copies of its images that the desktop entry installs.
#include "res/Resources.h"
#include "tests/app/DialogRunner.h"

#include <QImage>

#include <cstdio>
#include <string>
#include <vector>

using namespace orlemo;

namespace {

// The test installs nothing itself: the set must already be registered when its body starts.
// Comparing the address shows that it is the program's own set and not a copy.
TEST(ResourcesTest, ProgramResourcesAreInPlaceBeforeMain) {
    EXPECT_EQ(orlemo::ui::GetResources(), &g_resOrlemo);
    EXPECT_NE(orlemo::ui::FindDialogTemplate(IDD_ORLEMO_DIALOG), nullptr);
    EXPECT_NE(orlemo::ui::FindDialogTemplate(IDD_ABOUTBOX), nullptr);
}

// A popup cannot be the top level of a menu resource, so the context menu is the first submenu of
// a bar with one entry.
TEST(ResourcesTest, ContextMenuIsOneUntitledPopupWithFourCommands) {
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDR_LIST_MENU));
    ASSERT_EQ(menu.GetMenuItemCount(), 1u);
    CMenu* pPopup = menu.GetSubMenu(0);
    ASSERT_NE(pPopup, nullptr);
    struct Item {
        UINT id;
        const char* text;
    };
    // In display order, which is not the order of the ids. The same four ids have their rows in
    // the main window's message map, where for instance 32776 leads to OnDecompress.
    const Item kItems[] = {{32771, "压缩"}, {32776, "解压"}, {32775, "打开"}, {32772, "删除"}};
    ASSERT_EQ(pPopup->GetMenuItemCount(), std::size(kItems));
    for (int i = 0; i < (int)std::size(kItems); ++i) {
        // The id is looked up by position, which checks the order; the text is then looked up by
        // that id.
        EXPECT_EQ(pPopup->GetMenuItemID(i), kItems[i].id) << i;
        CString strText;
        pPopup->GetMenuString(kItems[i].id, strText, MF_BYCOMMAND);
        EXPECT_STREQ(strText, kItems[i].text);
    }
}

TEST(ResourcesTest, AboutItemStringLoads) {
    CString str;
    ASSERT_TRUE(str.LoadString(IDS_ABOUTBOX));
    // The & marks A as the access key and is part of the stored string. The main window's system
    // menu is checked against the same text.
    EXPECT_STREQ(str, "关于 Orlemo(&A)...");
    EXPECT_FALSE(CString().LoadString(999)) << "no such string";
}

// Repeated loads give one handle, which lets other tests compare the dialog's icon with a fresh
// LoadIcon. An id without an icon gives null.
TEST(ResourcesTest, IconLoadsAsOneSharedHandle) {
    HICON hIcon = ::LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
    ASSERT_NE(hIcon, nullptr);
    EXPECT_EQ(::LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME)), hIcon);
    EXPECT_EQ(::LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(129)), nullptr);
}

// Each image: its size, colours only from the 16 of the standard palette (the transparent mask
// besides), and the PNG of the desktop entry holds the same pixels.
struct IconImageCase {
    // Position in g_iconMainImages.
    int index;
    int size;
    const char* png;
};

class IconImageTest : public ::testing::TestWithParam<IconImageCase> {};

// Checks the XPM in three steps: its size, its header and colour lines, then pixel by pixel
// against the PNG.
TEST_P(IconImageTest, XpmImageMatchesItsInstalledPng) {
    const IconImageCase& c = GetParam();
    const orlemo::ui::IconImageTemplate& image = g_iconMainImages[c.index];
    QImage xpm(image.xpm);
    ASSERT_FALSE(xpm.isNull());
    EXPECT_EQ(xpm.width(), c.size);
    EXPECT_EQ(xpm.height(), c.size);
    int nWidth = 0, nHeight = 0, nColours = 0, nCharsPerPixel = 0;
    // The first XPM line holds width, height, number of colours and characters per pixel. All four
    // must be read, as the counts drive the checks below.
    ASSERT_EQ(
        std::sscanf(image.xpm[0], "%d %d %d %d", &nWidth, &nHeight, &nColours, &nCharsPerPixel), 4);
    EXPECT_LE(nColours, 17) << "16 colours and the mask";
    // One header line, one line per colour and one per pixel row: a 32-pixel image with 17 colours
    // has 1 + 17 + 32 = 50 lines.
    EXPECT_EQ(image.lineCount, 1 + nColours + nHeight);
    static const char* const kPalette[] = {
        "#000000", "#800000", "#008000", "#808000", "#000080", "#800080", "#008080", "#C0C0C0",
        "#808080", "#FF0000", "#00FF00", "#FFFF00", "#0000FF", "#FF00FF", "#00FFFF", "#FFFFFF"};
    // The second limit keeps the loop inside the array even when the line count above was wrong,
    // since that check does not stop the test.
    for (int i = 1; i <= nColours && i < image.lineCount; ++i) {
        // "k c #000000": the pixel's characters, then the colour.
        std::string line = image.xpm[i];
        // Takes what follows the last space. With no space at all, rfind gives npos, npos + 1
        // wraps to 0, and the whole line is compared and reported.
        std::string colour = line.substr(line.rfind(' ') + 1);
        bool bKnown = colour == "None";
        for (const char* p : kPalette)
            bKnown = bKnown || QString::fromStdString(colour).compare(p, Qt::CaseInsensitive) == 0;
        EXPECT_TRUE(bKnown) << "colour line " << i << ": " << line;
    }

    QImage png(QString(ORLEMO_RES_DIR) + "/" + c.png);
    ASSERT_FALSE(png.isNull()) << c.png;
    // Fatal, because the loop below reads both images with the same coordinates.
    ASSERT_EQ(png.size(), xpm.size()) << c.png;
    // Both images go to one format, so a palette image and a true-colour one compare by colour and
    // alpha.
    png = png.convertToFormat(QImage::Format_ARGB32);
    xpm = xpm.convertToFormat(QImage::Format_ARGB32);
    // Counted instead of checked one by one, so a stale PNG gives a single failure and not up to
    // 32 * 32 = 1024.
    int nDiffer = 0;
    for (int y = 0; y < xpm.height(); ++y)
        for (int x = 0; x < xpm.width(); ++x) {
            QRgb a = png.pixel(x, y), b = xpm.pixel(x, y);
            // Fully transparent pixels match whatever colour they keep.
            if (a != b && (qAlpha(a) != 0 || qAlpha(b) != 0))
                ++nDiffer;
        }
    EXPECT_EQ(nDiffer, 0) << c.png << " is out of date: render it again from res/Icon.cpp";
}

INSTANTIATE_TEST_SUITE_P(Images, IconImageTest,
                         ::testing::Values(IconImageCase{0, 32, "orlemo-32.png"},
                                           IconImageCase{1, 16, "orlemo-16.png"}),
                         [](const auto& info) { return "Size" + std::to_string(info.param.size); });

// The version block: 1.0.0.1, Chinese (PRC) with Unicode strings, the product's names.
TEST(ResourcesTest, VersionBlockNamesTheProduct) {
    const orlemo::ui::VersionTemplate* pVersion = g_resOrlemo.version;
    ASSERT_NE(pVersion, nullptr);
    const WORD kVersion[4] = {1, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pVersion->fileVersion[i], kVersion[i]) << i;
        EXPECT_EQ(pVersion->productVersion[i], kVersion[i]) << i;
    }
    // A Windows language id has the sublanguage above the low ten bits: (2 << 10) | 4 is 0x0804.
    EXPECT_EQ(pVersion->language, 0x0804);
    EXPECT_EQ(pVersion->codePage, 1200);
    EXPECT_STREQ(pVersion->productName, "Orlemo 应用程序");
    EXPECT_STREQ(pVersion->internalName, "Orlemo");
    ASSERT_NE(pVersion->companyName, nullptr);
    EXPECT_STREQ(pVersion->companyName, "");
}

} // namespace
