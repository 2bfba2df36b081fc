# Writes OUTPUT, a header with one byte array per PNG named in PNGS (kPng<size> for
# orlemo-<size>.png), so that the program's icon carries its large images without files.
# Included by res/CMakeLists.txt with PNGS and OUTPUT set.
set(text "// Generated from res/orlemo-*.png by res/embed-pngs.cmake; do not edit.\n#pragma once\n")
foreach(png IN LISTS PNGS)
  get_filename_component(name "${png}" NAME_WE)
  string(REGEX REPLACE "^orlemo-" "" size "${name}")
  file(READ "${png}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND text "static const unsigned char kPng${size}[] = {${bytes}};\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
configure_file("${OUTPUT}.tmp" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.tmp")
