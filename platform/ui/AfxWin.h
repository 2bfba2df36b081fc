// The UI layer in one include: windows, messages, dialogs, menus, boxes, painting, controls.
#pragma once

#include "platform/core/Afx.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MsgBox.h"
#include "platform/ui/MsgMap.h"
#include "platform/ui/Styles.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/WinTypes.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/ListCtrl.h"
#include "platform/ui/controls/ComboBoxEx.h"
#include "platform/ui/controls/ImageList.h"
