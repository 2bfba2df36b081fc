// The program's resources as constant tables: dialog templates 102 and 100, menu 133,
// string 101, icon 128 and the version block. Resources.cpp hands the set to the window layer
// during static initialisation; any file that names g_resOrlemo links it in.
#pragma once

#include "platform/ui/DialogTemplate.h"
#include "res/Resource.h"

// Every resource of the program. Static storage; read-only.
extern const orlemo::ui::ResourceSet g_resOrlemo;

// The two images of icon 128 (IDR_MAINFRAME): 32 by 32 first, then 16 by 16.
extern const orlemo::ui::IconImageTemplate g_iconMainImages[2];
