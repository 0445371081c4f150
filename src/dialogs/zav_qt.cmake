# Build settings of the Qt targets (the dialogs and the window).

# zav_qt_target(target): moc for the Q_OBJECT classes. Qt's headers come in as
# system headers, so the shared warnings need no relaxing.
function(zav_qt_target target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
endfunction()

# zav_qtest(name SOURCES ... [DEPS ...]): one QtTest executable, one ctest
# entry, run on the offscreen platform.
function(zav_qtest name)
  if(NOT ZAV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Qt6::Test)
  target_compile_definitions(${name} PRIVATE ZAV_TEST_DATA_DIR="${ZAV_TEST_DATA_DIR}")
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  zav_qt_target(${name})
  zav_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
