# KMsgBox_values_test runs the built program's roads whose boxes insert values: setup files of
# StubSetup_fixtures.py and an installed agent of StubAURoad_fixtures.py (its update information on the
# local HTTP server). As the agent road tests do, it holds the lock autoupdate_registry; it runs on a
# Wine desktop of its own (KMsgBox_values_desktop.reg), which the programs it starts inherit.
add_test(NAME KMsgBox_values_desktop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${CMAKE_CURRENT_LIST_DIR}/KMsgBox_values_desktop.reg")
set_tests_properties(KMsgBox_values_desktop PROPERTIES FIXTURES_SETUP kmsgbox_values_desktop)
target_sources(KMsgBox_values_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/StubAURoad.cpp)
add_dependencies(KMsgBox_values_test VizavaStandIn ProductStandIn)
set_tests_properties(KMsgBox_values_test PROPERTIES
    FIXTURES_REQUIRED "StubSetupSystem_packages;stubau_road_files;kmsgbox_values_desktop;http_server"
    RESOURCE_LOCK autoupdate_registry TIMEOUT 400)
