// Icon 128, the application icon: a folder held in a vice, its front closed by a zipper.
// Two images, 32 by 32 and 16 by 16, in the 16 colours of the standard palette; "None" is
// the transparent mask. XPM text: a header line, one line per colour, one line per row.
// Beside them the large images that screens at scale factors above 1 and desktops' task
// switchers use, 48 to 256 pixels, drawn from orlemo.svg (res/IconPngs.h, made from the PNGs).
#include "res/Resources.h"

#include "res/IconPngs.h"

namespace {

const char* const s_icon32[] = {
    "32 32 8 1",
    "  c None",
    "R c #FF0000",
    "d c #808080",
    "k c #000000",
    "o c #808000",
    "s c #C0C0C0",
    "w c #FFFFFF",
    "y c #FFFF00",
    "                                ",
    "                      kkkkkkkkkk",
    "                      kRRRRRRRRk",
    "                      kkkkkkkkkk",
    "                           kddk ",
    "                           kddk ",
    "      kkkkkkk              kddk ",
    "     kyyyyyyyk             kddk ",
    "     kyyyyyyyk             kddk ",
    "     kkkkkkkkkkkkkkkkkkkkkkkkkk ",
    " kkkkkooooooooooooooooooookkkkk ",
    " kwskkooooooooooooooooooookkwsk ",
    " kwskkkkkkkkkkkkkkkkkkkkkkkkwsk ",
    " kwskkwwwwwwwwkkkkwwwwwwwwkkwsk ",
    " kwskkyyyyyyyyksskyyyyyyyykkwsk ",
    " kwskkyyyyyyyykkkkyyyyyyyykkwsk ",
    " kwskkyyyyyyyykkkkyyyyyyyykkwsk ",
    " kwskkyyyyyyyyydkyyyyyyyyykkwsk ",
    " kwskkyyyyyyyyykdyyyyyyyyykkwsk ",
    " kwskkyyyyyyyyydkyyyyyyyyykkwsk ",
    " kwskkyyyyyyyyykdyyyyyyyyykkwsk ",
    " kwskkyyyyyyyyydkyyyyyyyyykkwsk ",
    " kwskkyyyyyyyyykdyyyyyyyyykkwsk ",
    " kwskkyyyyyyyyydkyyyyyyyyykkwsk ",
    " kwskkyyyyyyyyykdyyyyyyyyykkwsk ",
    " kkkkkyyyyyyyyydkyyyyyyyyykkkkk ",
    " kkkkkkkkkkkkkkkkkkkkkkkkkkkkkk ",
    " kssssssssssssssssssssssssssssk ",
    " kddddddddddddddddddddddddddddk ",
    " kkkkkkkkkkkkkkkkkkkkkkkkkkkkkk ",
    "                                ",
    "                                ",
};

const char* const s_icon16[] = {
    "16 16 8 1",        "  c None",         "R c #FF0000",      "d c #808080",
    "k c #000000",      "o c #808000",      "s c #C0C0C0",      "w c #FFFFFF",
    "y c #FFFF00",      "          RRRRRR", "              wd", "    kkk       wd",
    "   kyyyk      wd", "wdkkkkkkkkkkkkwd", "wdkooooooooookwd", "wdkkkkkkkkkkkkwd",
    "wdkwwwwsswwwwkwd", "wdkyyyyksyyyykwd", "wdkyyyyskyyyykwd", "wdkyyyyksyyyykwd",
    "wdkyyyyskyyyykwd", "wdkkkkkkkkkkkkwd", "ssssssssssssssss", "dddddddddddddddd",
    "kkkkkkkkkkkkkkkk",
};

} // namespace

const orlemo::ui::IconImageTemplate g_iconMainImages[ICON_MAIN_IMAGES] = {
    {s_icon32, sizeof(s_icon32) / sizeof(s_icon32[0])},
    {s_icon16, sizeof(s_icon16) / sizeof(s_icon16[0])},
    {nullptr, 0, kPng48, sizeof(kPng48)},
    {nullptr, 0, kPng64, sizeof(kPng64)},
    {nullptr, 0, kPng128, sizeof(kPng128)},
    {nullptr, 0, kPng256, sizeof(kPng256)},
};
