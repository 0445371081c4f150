# Shared build settings for every ZAV target.

set(ZAV_TEST_DATA_DIR "${PROJECT_SOURCE_DIR}/tests/data")

function(zav_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor)
  endif()
endfunction()

# zav_library(name SOURCES ... [DEPS ...]): one small static library per folder.
function(zav_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  zav_warnings(${name})
endfunction()

# zav_gtest(name SOURCES ... [DEPS ...]): one GoogleTest executable, one ctest entry.
function(zav_gtest name)
  if(NOT ZAV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ZAV_TEST_DATA_DIR="${ZAV_TEST_DATA_DIR}")
  zav_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
endfunction()
