# Shared build settings for every ZAV target.

set(ZAV_TEST_DATA_DIR "${PROJECT_SOURCE_DIR}/tests/data")

# GoogleTest: the system's package, or built here from a source tree (the
# cross build, whose target has no packaged one).
set(ZAV_GTEST_SOURCE_DIR "" CACHE PATH "Build GoogleTest from this source tree instead of finding it")

function(zav_find_gtest)
  if(NOT ZAV_GTEST_SOURCE_DIR)
    find_package(GTest REQUIRED)
    return()
  endif()
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  add_subdirectory("${ZAV_GTEST_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main)
    if(NOT TARGET GTest::${lib})  # newer releases define the names themselves
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endfunction()

# Tests of a Windows build run under wine, in a prefix of the build's own
# (tools/test_windows.sh starts its server before ctest). The locale fixes how
# wine turns Unix names and arguments into UTF-16, whatever the caller's is.
set(ZAV_TEST_ENVIRONMENT "")
if(CMAKE_CROSSCOMPILING AND WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(ZAV_WINEPREFIX "${PROJECT_BINARY_DIR}/wineprefix")
  set(ZAV_TEST_ENVIRONMENT "WINEPREFIX=${ZAV_WINEPREFIX}" "WINEDEBUG=-all"
                           "WINEDLLOVERRIDES=mscoree,mshtml=" "LC_ALL=C.UTF-8")
endif()

if(WIN32)
  enable_language(RC)
endif()

# zav_windows_resources(target DESCRIPTION text): the version information
# (the project's version) and the application icon of a Windows program.
function(zav_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  set(ZAV_RC_NAME ${target})
  set(ZAV_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(ZAV_RC_ICON "${PROJECT_SOURCE_DIR}/resources/windows/zav.ico")
  configure_file("${PROJECT_SOURCE_DIR}/resources/windows/version.rc.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc" @ONLY)
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
endfunction()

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

# Under wine every test needs the prefix's server and services running, and
# started with their output elsewhere: the services of wine's first process
# inherit its output and would hold ctest's pipes open. These two fixture
# entries make a plain ctest safe; tools/test_windows.sh starts them earlier.
# tools/wine_prefix.sh also selects wine's null display driver for the window
# tests.
function(zav_wine_fixture)
  get_property(done GLOBAL PROPERTY ZAV_WINE_FIXTURE)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY ZAV_WINE_FIXTURE ON)
  add_test(NAME wine_prefix_start COMMAND "${PROJECT_SOURCE_DIR}/tools/wine_prefix.sh")
  add_test(NAME wine_prefix_stop COMMAND sh -c "wineserver -k 2>/dev/null || true")
  set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${ZAV_TEST_ENVIRONMENT}")
  set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${ZAV_TEST_ENVIRONMENT}")
endfunction()

# zav_add_test(NAME name COMMAND ...): add_test with the environment the
# build's tests need.
function(zav_add_test)
  cmake_parse_arguments(ARG "" "NAME" "" ${ARGN})
  add_test(NAME ${ARG_NAME} ${ARG_UNPARSED_ARGUMENTS})
  if(ZAV_TEST_ENVIRONMENT)
    zav_wine_fixture()
    set_property(TEST ${ARG_NAME} APPEND PROPERTY ENVIRONMENT ${ZAV_TEST_ENVIRONMENT})
    set_property(TEST ${ARG_NAME} APPEND PROPERTY FIXTURES_REQUIRED wine)
  endif()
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
  zav_add_test(NAME ${name} COMMAND ${name})
endfunction()

# zav_write_limit_test(NAME test TARGET program FILTER pattern): in a Windows
# build under wine, runs the tests of a GoogleTest program that match pattern
# with a host file size limit in force, which makes WriteFile fail partway as
# a full disk would; the program's own entry leaves them out. Those tests
# read the limit from ZAV_FILE_SIZE_LIMIT.
function(zav_write_limit_test)
  cmake_parse_arguments(ARG "" "NAME;TARGET;FILTER" "" ${ARGN})
  if(NOT ZAV_BUILD_TESTS OR NOT ZAV_TEST_ENVIRONMENT)
    return()
  endif()
  set(limit 1048576)
  # An ignored SIGXFSZ stays ignored across exec, so the write fails with
  # EFBIG instead of ending the process.
  zav_add_test(NAME ${ARG_NAME}
    COMMAND bash -c "trap '' XFSZ && exec prlimit --fsize=${limit} -- \"$@\"" bash
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${ARG_TARGET}> --gtest_filter=${ARG_FILTER})
  set_property(TEST ${ARG_NAME} APPEND PROPERTY ENVIRONMENT ZAV_FILE_SIZE_LIMIT=${limit})
  set_property(TEST ${ARG_TARGET} APPEND PROPERTY ENVIRONMENT GTEST_FILTER=-${ARG_FILTER})
endfunction()
