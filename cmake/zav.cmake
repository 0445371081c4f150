# Shared build settings for every ZAV target.

set(ZAV_TEST_DATA_DIR "${PROJECT_SOURCE_DIR}/tests/data")
# The compiled message catalogues of the build, laid out as installed
# (<language>/LC_MESSAGES/<domain>.mo); tests point ZAV_LOCALEDIR here.
set(ZAV_LOCALE_BUILD_DIR "${PROJECT_BINARY_DIR}/locale")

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
  # Its own warnings are not ours to fix (GCC 12 finds a false -Wrestrict in
  # the result streaming of the Linux builds).
  target_compile_options(gtest PRIVATE -w)
  foreach(lib gtest gtest_main)
    if(NOT TARGET GTest::${lib})  # newer releases define the names themselves
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endfunction()

# Tests of a Windows build run under wine, in a prefix of the build's own
# (tools/test_windows.sh starts its server before ctest). The locale fixes how
# wine turns Unix names and arguments into UTF-16, whatever the caller's is,
# and the system's ANSI code page: a Japanese one, 932, as on the systems ZAV
# is made for; zav_cp1252_test runs a test again under an American one, 1252
# (tools/deps.sh generates both). ZAV_TEST_CODE_PAGE tells the tests which.
set(ZAV_TEST_ENVIRONMENT "")
if(CMAKE_CROSSCOMPILING AND WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(ZAV_WINEPREFIX "${PROJECT_BINARY_DIR}/wineprefix")
  set(ZAV_WINE_ENVIRONMENT "WINEPREFIX=${ZAV_WINEPREFIX}" "WINEDEBUG=-all"
                           "WINEDLLOVERRIDES=mscoree,mshtml=")
  set(ZAV_TEST_ENVIRONMENT ${ZAV_WINE_ENVIRONMENT} "LC_ALL=ja_JP.UTF-8" "ZAV_TEST_CODE_PAGE=932")
  set(ZAV_CP1252_ENVIRONMENT ${ZAV_WINE_ENVIRONMENT} "LC_ALL=en_US.UTF-8" "ZAV_TEST_CODE_PAGE=1252")
endif()

# LICENSE's copyright line owns the year and the holder; the packages and the
# programs' version information repeat them. ZAV_COPYRIGHT_LINE is the whole
# line, ZAV_COPYRIGHT the part after "Copyright (c)", ZAV_COPYRIGHT_HOLDER the
# holder alone.
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" ZAV_COPYRIGHT_LINE REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) " "" ZAV_COPYRIGHT "${ZAV_COPYRIGHT_LINE}")
string(REGEX REPLACE "^[-0-9, ]+ " "" ZAV_COPYRIGHT_HOLDER "${ZAV_COPYRIGHT}")
if(NOT ZAV_COPYRIGHT_HOLDER OR ZAV_COPYRIGHT_HOLDER STREQUAL ZAV_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\"")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")

if(WIN32)
  enable_language(RC)
endif()

# The same sources give the same programs, byte for byte, whatever the folder
# and the time of the build. The folders' names reach the objects through
# __FILE__ and the debug information: they are written relative (the build
# folder's last, as it may lie inside the sources, and the last map that
# matches wins). Debug builds keep real paths, for the debugger. A PE header
# carries no link time.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(zav_release_compile "$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>")
  add_compile_options("$<${zav_release_compile}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
                      "$<${zav_release_compile}:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
  if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
  endif()
endif()

# zav_windows_resources(target DESCRIPTION text [DESCRIPTION_JA text]
# [MANIFEST name]): the version information (the project's version, the
# copyright holder and line, in a Japanese and an English block) and the
# application icon of a Windows program. The Japanese block repeats
# DESCRIPTION where no DESCRIPTION_JA is given. MANIFEST names the program's
# manifest in resources/windows: zav.manifest (common controls 6,
# per-monitor DPI awareness, long paths), which zav.exe and the programs that
# test its windows share, or zav-cli.manifest (long paths).
function(zav_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DESCRIPTION;DESCRIPTION_JA;MANIFEST" "" ${ARGN})
  set(ZAV_RC_NAME ${target})
  set(ZAV_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(ZAV_RC_DESCRIPTION_JA "${ARG_DESCRIPTION_JA}")
  if(NOT ZAV_RC_DESCRIPTION_JA)
    set(ZAV_RC_DESCRIPTION_JA "${ARG_DESCRIPTION}")
  endif()
  set(ZAV_RC_ICON "${PROJECT_SOURCE_DIR}/resources/windows/zav.ico")
  configure_file("${PROJECT_SOURCE_DIR}/resources/windows/version.rc.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc" @ONLY)
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
  if(ARG_MANIFEST)
    set(source "${PROJECT_SOURCE_DIR}/resources/windows/${ARG_MANIFEST}")
    set(manifest "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest.rc")
    file(WRITE "${manifest}.in" "1 24 \"${source}\"\n")
    configure_file("${manifest}.in" "${manifest}" COPYONLY)
    # A changed manifest builds the program anew.
    set_source_files_properties("${manifest}" PROPERTIES OBJECT_DEPENDS "${source}")
    target_sources(${target} PRIVATE "${manifest}")
  endif()
endfunction()

option(ZAV_WERROR "Treat compiler warnings as errors" OFF)

function(zav_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8)
    if(ZAV_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor)
    if(ZAV_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# zav_headers(target FOLDER folder SCOPE scope): gives `target` an include
# directory of its own in the build tree that holds exactly the headers of
# `folder` (not its sub-folders), linked at <folder relative to src>/<name>.h.
# Whoever links the target sees those headers and no others, so an include
# against the direction of the dependencies fails to build. Where links
# cannot be made, copies stand in (renewed when a header changes).
function(zav_headers target)
  cmake_parse_arguments(ARG "" "FOLDER;SCOPE" "" ${ARGN})
  file(GLOB headers CONFIGURE_DEPENDS "${ARG_FOLDER}/*.h")
  file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}/src" "${ARG_FOLDER}")
  set(root "${PROJECT_BINARY_DIR}/include/${target}")
  set(folder "${root}/${relative}")
  file(MAKE_DIRECTORY "${folder}")
  # Headers that have gone since the last configuration go too.
  file(GLOB stale "${folder}/*.h")
  foreach(header IN LISTS headers)
    get_filename_component(name "${header}" NAME)
    list(REMOVE_ITEM stale "${folder}/${name}")
    if(IS_SYMLINK "${folder}/${name}")
      file(READ_SYMLINK "${folder}/${name}" current)
      if(current STREQUAL header)
        continue()
      endif()
      file(REMOVE "${folder}/${name}")
    endif()
    file(CREATE_LINK "${header}" "${folder}/${name}" RESULT failed SYMBOLIC)
    if(failed)
      configure_file("${header}" "${folder}/${name}" COPYONLY)
    endif()
  endforeach()
  if(stale)
    file(REMOVE ${stale})
  endif()
  target_include_directories(${target} ${ARG_SCOPE} "${root}")
endfunction()

# zav_library(name SOURCES ... [DEPS ...]): one small static library per
# folder, publishing that folder's headers.
function(zav_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  zav_headers(${name} FOLDER "${CMAKE_CURRENT_SOURCE_DIR}" SCOPE PUBLIC)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  zav_warnings(${name})
endfunction()

# zav_test_headers(name FOLDER folder [DEPS ...]): the helpers that a folder's
# tests share with tests elsewhere (tests/*.h), as a library of headers, so
# that they are included as "<folder>/tests/x.h" by what links them.
function(zav_test_headers name)
  cmake_parse_arguments(ARG "" "FOLDER" "DEPS" ${ARGN})
  add_library(${name} INTERFACE)
  zav_headers(${name} FOLDER "${ARG_FOLDER}" SCOPE INTERFACE)
  target_link_libraries(${name} INTERFACE ${ARG_DEPS})
endfunction()

# Under wine every test needs the prefix's server and services running, and
# started with their output elsewhere: the services of wine's first process
# inherit its output and would hold ctest's pipes open. These two fixture
# entries make a plain ctest safe; tools/test_windows.sh starts them earlier.
# tools/with_display.sh --wine also selects wine's null display driver for the
# window tests.
function(zav_wine_fixture)
  get_property(done GLOBAL PROPERTY ZAV_WINE_FIXTURE)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY ZAV_WINE_FIXTURE ON)
  add_test(NAME wine_prefix_start COMMAND "${PROJECT_SOURCE_DIR}/tools/with_display.sh" --wine)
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

# zav_cp1252_test(NAME name COMMAND ...): under wine, a test that runs again
# where the system's ANSI code page is 1252 (Western European), whose codes a
# new file takes there; elsewhere nothing.
function(zav_cp1252_test)
  if(NOT ZAV_TEST_ENVIRONMENT)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "" ${ARGN})
  add_test(NAME ${ARG_NAME} ${ARG_UNPARSED_ARGUMENTS})
  zav_wine_fixture()
  set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${ZAV_CP1252_ENVIRONMENT}"
                                              FIXTURES_REQUIRED wine)
endfunction()

# zav_forced_keystream_tests(TARGET program): the program's tests again with
# the keystream forced onto each fast path, split over a few threads whatever
# the size (the program links zav_testing_forced_keystream); a path the
# processor lacks skips its entry. Each entry takes the environment of the
# program's own (call it after whatever sets that).
function(zav_forced_keystream_tests)
  cmake_parse_arguments(ARG "" "TARGET" "" ${ARGN})
  if(NOT ZAV_BUILD_TESTS)
    return()
  endif()
  target_link_libraries(${ARG_TARGET} PRIVATE zav_testing_forced_keystream)
  get_property(environment TEST ${ARG_TARGET} PROPERTY ENVIRONMENT)
  foreach(forced lanes:3 avx2:4 avx512:2)
    string(REPLACE ":" "_" name "${ARG_TARGET}_${forced}")
    set(forcedEnvironment ${environment} ZAV_TEST_KEYSTREAM=${forced})
    zav_add_test(NAME ${name} COMMAND ${ARG_TARGET})
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT "${forcedEnvironment}")
  endforeach()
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

# zav_program_path(var target): the path by which a test starts the program
# `target`. In a build whose tests run under an emulator (qemu-user) the host
# cannot start the target's programs itself, so this is a small script that
# runs the program in the emulator.
function(zav_program_path var target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR OR WIN32)
    set(${var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(command "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND command "'${word}' ")
  endforeach()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}-emulated")
  file(GENERATE OUTPUT "${script}"
    CONTENT "#!/bin/sh\nexec ${command}'$<TARGET_FILE:${target}>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
  set(${var} "${script}" PARENT_SCOPE)
endfunction()

# zav_win32_test(name SOURCES ... DEPS ...): a program that drives the Win32
# windows under wine, with the windows' manifest; one at a time, since the
# windows share wine's one desktop and its foreground. Its sources give main
# (test::RunTests does the rest).
function(zav_win32_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zav_win32_testing zav_version GTest::gtest)
  target_compile_definitions(${name} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE
                                             ZAV_TEST_DATA_DIR="${ZAV_TEST_DATA_DIR}")
  zav_windows_resources(${name} DESCRIPTION "ZAV window tests" MANIFEST zav.manifest)
  zav_warnings(${name})
  zav_add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 180 RESOURCE_LOCK wine_desktop)
endfunction()
