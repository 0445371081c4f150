# Build settings of the Qt targets (the dialogs and the window).

# zav_qt_target(target): moc for the Q_OBJECT classes. Qt's headers come in as
# system headers, so the shared warnings need no relaxing.
function(zav_qt_target target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
endfunction()

# zav_qtest(name SOURCES ... [DEPS ...] [X_SERVER] [ATSPI]): one QtTest
# executable, one ctest entry, run on the offscreen platform, or with X_SERVER
# on a private X server with a window manager (for what only a window manager
# shows: frames, taskbar hints, owners), with ATSPI also on a session bus of
# its own with the accessibility bus of screen readers, to which Qt then
# speaks; such a test is skipped (exit code 77) where no bus can be had.
# Every function of it must end within
# QTEST_FUNCTION_TIMEOUT, the whole program within the ctest TIMEOUT, so that a
# dialog left open fails the test instead of holding it.
set(ZAV_QTEST_FUNCTION_TIMEOUT_MS 20000)
# Qt's file dialogs keep the folder they last showed, their history and
# layout in the user's settings (QtProject.conf), shared by every run of every
# build and by the user's own programs. The tests' dialogs read and write
# none, as the program's do: each run starts from what a fresh machine has.
set(ZAV_QTEST_NO_SETTINGS "XDG_CONFIG_HOME=/dev/null/zav-tests")
set(ZAV_QTEST_TIMEOUT_S 120)
function(zav_qtest name)
  if(NOT ZAV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "X_SERVER;ATSPI" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Qt6::Test)
  target_compile_definitions(${name} PRIVATE ZAV_TEST_DATA_DIR="${ZAV_TEST_DATA_DIR}")
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  zav_qt_target(${name})
  zav_warnings(${name})
  set(environment "QTEST_FUNCTION_TIMEOUT=${ZAV_QTEST_FUNCTION_TIMEOUT_MS}" ${ZAV_QTEST_NO_SETTINGS})
  if(ARG_ATSPI)
    add_test(NAME ${name} COMMAND "${PROJECT_SOURCE_DIR}/tools/with_display.sh" --x --atspi $<TARGET_FILE:${name}>)
    list(APPEND environment "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")
  elseif(ARG_X_SERVER)
    add_test(NAME ${name} COMMAND "${PROJECT_SOURCE_DIR}/tools/with_display.sh" --x $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
    list(APPEND environment "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${ZAV_QTEST_TIMEOUT_S}
                       SKIP_RETURN_CODE 77)
endfunction()
