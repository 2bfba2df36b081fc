// Layer-internal: the system image list and the icon kinds it caches. Shows Qt.
#pragma once

#include "platform/ui/controls/ImageListData.h"

#include <string>

namespace orlemo::shell {

// The one system image list; created on first use, nullptr without a QGuiApplication.
orlemo::ui::ImageList* SystemImageList();
// The index of the icon for a file at hostPath with the (lower-case) extension ext; looked up
// once per extension. Off the UI thread a new extension gets the file icon, and so does a file
// that is gone (the extension is not cached then).
int FileIconIndex(const std::string& hostPath, const std::string& ext);

} // namespace orlemo::shell
