// The factories of the control classes, registered by RegisterControlClasses. Internal.
#pragma once

#include "platform/ui/QtWindow.h"

namespace orlemo::ui {

std::unique_ptr<Window> CreateButtonWindow(const ControlCreateParams& params);
std::unique_ptr<Window> CreateStaticWindow(const ControlCreateParams& params);
std::unique_ptr<Window> CreateListCtrlWindow(const ControlCreateParams& params);
std::unique_ptr<Window> CreateComboBoxExWindow(const ControlCreateParams& params);
std::unique_ptr<Window> CreateProgressWindow(const ControlCreateParams& params);

} // namespace orlemo::ui
