include(GoogleTest)

# norvika_add_test(<name> SOURCES a.cpp ... LIBS lib ...)
# One GoogleTest executable per library; the shared main sets up Qt and a private data folder.
function(norvika_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE norvika_testsupport ${ARG_LIBS} GTest::gtest)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;NORVIKA_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
               TIMEOUT 300)
  # scripts/run-shuffled runs each test program whole (test-programs.txt, written by tests/).
  set_property(GLOBAL APPEND PROPERTY NORVIKA_TEST_PROGRAMS ${name})
endfunction()
