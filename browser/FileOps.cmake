# The file operations on the list's rows: open, delete, rename, double-click, context menu.
target_sources(orlemo_system PRIVATE
  FileOps.cpp
)
