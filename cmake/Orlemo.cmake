# Project-wide compile settings and helpers shared by every folder.

add_compile_options(-Wall -Wextra -Wpedantic)
if(ORLEMO_WERROR)
  add_compile_options(-Werror)
endif()

if(ORLEMO_SANITIZE)
  add_compile_options(-fsanitize=${ORLEMO_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${ORLEMO_SANITIZE})
  if(ORLEMO_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# orlemo_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib... [GUI] [NO_GTEST_MAIN]
#                 [TIMEOUT s] [LABEL label])
# Builds one GoogleTest program and registers its cases with CTest. GUI tests
# run offscreen with a private XDG_RUNTIME_DIR; they bring their own main()
# (tests/support) unless they link gtest_main. LABEL gives every case a CTest
# label, which `ctest -L` / `-LE` select by; the cases of one label never run
# at the same time (one resource lock per label). Each case may take TIMEOUT
# seconds, 60 unless given, so that a hang costs about a minute: a program
# whose cases legitimately take longer (on two busy cores, under a sanitizer)
# gives its own.
function(orlemo_add_test)
  cmake_parse_arguments(T "GUI;NO_GTEST_MAIN" "NAME;TIMEOUT;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest)
  if(NOT T_NO_GTEST_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  set(env "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime" "ORLEMO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(T_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  # The environment reaches both the discovery run and every case through env(1) as the
  # launcher, so a plain ctest works as well as test.sh.
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${env}")
  set(properties TIMEOUT ${T_TIMEOUT})
  if(T_LABEL)
    list(APPEND properties LABELS ${T_LABEL} RESOURCE_LOCK ${T_LABEL})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
