# zq_add_module(<name> SOURCES ... [LINKS ...])
#
# Builds a ZQ plug-in module as plugins/<name>.so: plain C-style C++ without exceptions or
# RTTI, exactly one exported symbol (_mod_descrip, through a version script), every other
# symbol hidden, undefined symbols refused at link time, and RPATH $ORIGIN so the platform
# libraries next to it are found at load time. --as-needed keeps libstdc++ out of the
# module's needed list, since module code uses nothing of the C++ run-time library.
set(ZQ_MODULE_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/module.exports)

function(zq_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${ZQ_PLUGIN_DIR}
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_WITH_INSTALL_RPATH ON  # exactly $ORIGIN, no build-tree paths added
    INSTALL_RPATH "$ORIGIN"
    LINK_DEPENDS ${ZQ_MODULE_EXPORTS})
  target_compile_options(${name} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${ZQ_MODULE_EXPORTS} -Wl,-z,defs -Wl,--as-needed)
  target_link_libraries(${name} PRIVATE zq_frame zq_warnings ${ARG_LINKS})
endfunction()

# zq_add_module_objects(<name> SOURCES ...): the same sources as a static library, for
# tests that reach a module's internal operations directly.
function(zq_add_module_objects name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>)
  target_link_libraries(${name} PUBLIC zq_frame ${ARG_LINKS} PRIVATE zq_warnings)
endfunction()
