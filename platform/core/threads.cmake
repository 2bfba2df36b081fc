# Threads and waits (Thread.h): the portable part and its POSIX part.
target_sources(platform_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PosixThread.cpp
)
