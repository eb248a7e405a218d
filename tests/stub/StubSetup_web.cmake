# StubSetup_web_test reads packages that tests/tools/packwriter.py writes before it starts, downloads
# from the local HTTP server (fixture "http_server", tests/base/InetHTTP.cmake) and answers real boxes,
# so it runs on a Wine desktop of its own (StubSetup_web_desktop.reg). It plants a file at the root of
# the pretend CD drive, which is one for the whole prefix.
set(STUBSETUP_WEB_FIXTURES ${CMAKE_BINARY_DIR}/fixtures/StubSetup_web)
add_test(NAME StubSetup_web_fixtures
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/StubSetup_web_fixtures.py ${STUBSETUP_WEB_FIXTURES})
set_tests_properties(StubSetup_web_fixtures PROPERTIES FIXTURES_SETUP StubSetup_web_packages)
add_test(NAME StubSetup_web_desktop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${CMAKE_CURRENT_LIST_DIR}/StubSetup_web_desktop.reg")
set_tests_properties(StubSetup_web_desktop PROPERTIES FIXTURES_SETUP stubsetup_web_desktop)
set_tests_properties(StubSetup_web_test PROPERTIES
    FIXTURES_REQUIRED "StubSetup_web_packages;stubsetup_web_desktop;http_server" TIMEOUT 300
    RESOURCE_LOCK cd_drive)
