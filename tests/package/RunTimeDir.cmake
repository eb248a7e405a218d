# RunTimeDir_test answers real error boxes, so it runs on a Wine desktop of its own
# (RunTimeDir_desktop.reg, imported before the program starts).
add_test(NAME RunTimeDir_desktop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${CMAKE_CURRENT_LIST_DIR}/RunTimeDir_desktop.reg")
set_tests_properties(RunTimeDir_desktop PROPERTIES FIXTURES_SETUP runtimedir_desktop)
set_tests_properties(RunTimeDir_test PROPERTIES FIXTURES_REQUIRED runtimedir_desktop TIMEOUT 180)
