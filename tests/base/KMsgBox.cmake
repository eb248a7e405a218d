# The box tests activate windows and press keys at the focus, so they run on a Wine desktop of their
# own (KMsgBox_desktop.reg, imported before the program starts): windows of other test programs can
# then take neither the foreground nor the focus. A box there also closes at once, where a window of
# the shared X display waits two seconds for the missing window manager.
add_test(NAME KMsgBox_desktop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${CMAKE_CURRENT_LIST_DIR}/KMsgBox_desktop.reg")
set_tests_properties(KMsgBox_desktop PROPERTIES FIXTURES_SETUP kmsgbox_desktop)
set_tests_properties(KMsgBox_test PROPERTIES FIXTURES_REQUIRED kmsgbox_desktop TIMEOUT 180)
