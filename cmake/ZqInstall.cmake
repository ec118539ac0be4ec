# `cmake --install BUILD --prefix DIR` lays out a zqhost that runs on its own:
#   DIR/bin/zqhost
#   DIR/lib/zq/libzqhost.so, libzqhost_adapter.so
#   DIR/lib/zq/plugins/  the three modules beside libzqtools3.so and libzqaudio3.so, which
#                        they find through their RPATH of $ORIGIN; zqhost looks here first
#   DIR/share/zq/demo/   the demo scene and its computed assets, what `zqhost run` runs
#                        without a scene
# zqhost finds the last two relative to its own folder, from the paths below.
set(ZQ_INSTALL_LIB_DIR lib/zq)
set(ZQ_INSTALL_PLUGIN_DIR ${ZQ_INSTALL_LIB_DIR}/plugins)
set(ZQ_INSTALL_DEMO_DIR share/zq/demo)

target_compile_definitions(zqhost PRIVATE ZQ_INSTALLED_PLUGIN_DIR="../${ZQ_INSTALL_PLUGIN_DIR}")
target_compile_definitions(zqhost_cli PRIVATE ZQ_INSTALLED_DEMO_SCENE="../${ZQ_INSTALL_DEMO_DIR}/demo.json")
set_target_properties(zqhost_cli PROPERTIES INSTALL_RPATH "$ORIGIN/../${ZQ_INSTALL_LIB_DIR};$ORIGIN/../${ZQ_INSTALL_PLUGIN_DIR}")
set_target_properties(zqhost_adapter_library PROPERTIES INSTALL_RPATH "$ORIGIN/plugins")

install(TARGETS zqhost_cli RUNTIME DESTINATION bin)
install(TARGETS zqhost zqhost_adapter_library LIBRARY DESTINATION ${ZQ_INSTALL_LIB_DIR})
if(TARGET zqlipsync)
  install(TARGETS zqlipsync LIBRARY DESTINATION ${ZQ_INSTALL_LIB_DIR})
endif()
install(TARGETS blendrig patternrig soundrig zqtools3 zqaudio3 LIBRARY DESTINATION ${ZQ_INSTALL_PLUGIN_DIR})
install(DIRECTORY ${ZQ_DEMO_DIR}/ DESTINATION ${ZQ_INSTALL_DEMO_DIR})
