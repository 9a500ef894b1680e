include(GoogleTest)

# norvika_add_test(<name> SOURCES a.cpp ... LIBS lib ... [PLATFORM qpa])
# One GoogleTest executable per library; the shared main sets up Qt and a private data folder.
# PLATFORM replaces the headless platform the tests run on ("offscreen") by another, for example
# the headless platform with a screen of a given size ("offscreen:configfile=...").
function(norvika_add_test name)
  cmake_parse_arguments(ARG "" "PLATFORM" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_PLATFORM)
    set(ARG_PLATFORM offscreen)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE norvika_testsupport ${ARG_LIBS} GTest::gtest)
  set(environment "QT_QPA_PLATFORM=${ARG_PLATFORM}" "NORVIKA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${environment}"
               TIMEOUT 300)
  # scripts/run-shuffled runs each test program whole (test-programs.txt, written by tests/), in
  # the environment CTest gives its tests.
  set_property(GLOBAL APPEND PROPERTY NORVIKA_TEST_PROGRAMS ${name})
  set_property(GLOBAL PROPERTY NORVIKA_TEST_ENVIRONMENT_${name} "${environment}")
endfunction()
