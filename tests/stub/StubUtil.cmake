# StubUtil_space_test reads packages that tests/tools/packwriter.py writes before it runs, and answers real
# boxes, so it runs on a Wine desktop of its own (StubUtil_desktop.reg, imported before it starts).
set(STUBUTIL_FIXTURES ${CMAKE_BINARY_DIR}/fixtures/StubUtil)
add_test(NAME StubUtil_fixtures
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/StubUtil_fixtures.py ${STUBUTIL_FIXTURES})
set_tests_properties(StubUtil_fixtures PROPERTIES FIXTURES_SETUP StubUtil_packages)
add_test(NAME StubUtil_desktop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${CMAKE_CURRENT_LIST_DIR}/StubUtil_desktop.reg")
set_tests_properties(StubUtil_desktop PROPERTIES FIXTURES_SETUP stubutil_desktop)
set_tests_properties(StubUtil_space_test PROPERTIES FIXTURES_REQUIRED "StubUtil_packages;stubutil_desktop" TIMEOUT 180)
