# The main-window loop test shows message boxes inside the loop: it runs on a Wine desktop of its own
# (StubWin_desktop.reg, imported before it starts), where a shown window closes at once and no other
# test takes its focus.
add_test(NAME StubWin_desktop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${CMAKE_CURRENT_LIST_DIR}/StubWin_desktop.reg")
set_tests_properties(StubWin_desktop PROPERTIES FIXTURES_SETUP stubwin_desktop)
set_tests_properties(StubWin_loop_test PROPERTIES FIXTURES_REQUIRED stubwin_desktop)
