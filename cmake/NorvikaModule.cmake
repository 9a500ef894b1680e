# norvika_add_module(<name> SOURCES a.cpp ... LIBS lib ... USED_BY target ...)
# A module the programs open on first use (platform::LazyLibrary) instead of linking: its
# libraries are then not loaded at program start. It is built into NORVIKA_MODULE_DIR as
# lib<name>.so, and every USED_BY target depends on it so that building a program or a test
# builds the module too.
function(norvika_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;USED_BY" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${NORVIKA_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  foreach(user IN LISTS ARG_USED_BY)
    add_dependencies(${user} ${name})
  endforeach()
endfunction()
