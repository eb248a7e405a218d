# The system tests of the start-up and the main window (StubStart_agent_test, StubStart_setup_test,
# StubWin_agent_test) run the built stub with packages that StubStart_fixtures.py appends to it (the
# fixture StubStart_packages, written into build/fixtures/StubStart). Each runs on a Wine desktop of
# its own (StubStart_desktop.reg, imported before it starts): the stubs it starts inherit it, so its
# window searches see their windows, and no other test's windows or classes meet them there.
set(STUBSTART_FIXTURES ${CMAKE_BINARY_DIR}/fixtures/StubStart)
add_test(NAME StubStart_fixtures
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/StubStart_fixtures.py
            $<TARGET_FILE:Stub> ${STUBSTART_FIXTURES})
set_tests_properties(StubStart_fixtures PROPERTIES FIXTURES_SETUP StubStart_packages)
add_test(NAME StubStart_desktop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${CMAKE_CURRENT_LIST_DIR}/StubStart_desktop.reg")
set_tests_properties(StubStart_desktop PROPERTIES FIXTURES_SETUP stubstart_desktop)
foreach(_test StubStart_agent_test StubStart_setup_test StubWin_agent_test)
    set_tests_properties(${_test} PROPERTIES FIXTURES_REQUIRED "StubStart_packages;stubstart_desktop" TIMEOUT 300)
endforeach()
