// Layer-internal: asking the test responder from inside the layer's modal parts.
#pragma once

#include "platform/ui/Seam.h"

class QWidget;

namespace orlemo::ui {
// On the UI thread: asks the installed responder, leaving prompt.onUiThread as the caller set
// it. FALSE when none is installed.
bool AskResponderHere(const Prompt& prompt, Answer* pAnswer);
// The widget that owns a modal part for hOwner: its top-level widget, or the main window's.
QWidget* OwnerWidget(HWND hOwner);
// A message box owned by hOwner; lpCaption nullptr gives the application's name. Any thread.
int ShowMessageBox(HWND hOwner, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType);
} // namespace orlemo::ui
