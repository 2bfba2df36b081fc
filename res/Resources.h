// The program's resources as constant tables: dialog templates 102 and 100, menu 133,
// string 101, icon 128 and the version block. Resources.cpp hands the set to the window layer
// during static initialisation; any file that names g_resOrlemo links it in.
#pragma once

#include "platform/ui/DialogTemplate.h"
#include "res/Resource.h"

// Every resource of the program. Static storage; read-only.
extern const orlemo::ui::ResourceSet g_resOrlemo;

// The images of icon 128 (IDR_MAINFRAME): the 16-colour 32 by 32 and 16 by 16 first, then the
// large ones, 48, 64, 128 and 256 pixels (PNG).
#define ICON_MAIN_IMAGES 6
extern const orlemo::ui::IconImageTemplate g_iconMainImages[ICON_MAIN_IMAGES];
