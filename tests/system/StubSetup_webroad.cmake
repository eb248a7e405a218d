# StubSetup_webroad_test runs the built stub as a web package against the local HTTP server (fixture
# "http_server", tests/base/InetHTTP.cmake). StubSetup_webroad_fixtures.py writes the packages, which
# name the server's port, once the server runs, and fills the server's folders for them. The test
# drives the stub's boxes and windows, so it runs on a Wine desktop of its own, which the stub and the
# stand-in inherit.
set(STUBSETUP_WEBROAD_FIXTURES ${CMAKE_BINARY_DIR}/fixtures/StubSetup_webroad)
add_test(NAME StubSetup_webroad_fixtures
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/StubSetup_webroad_fixtures.py
            $<TARGET_FILE:Stub> $<TARGET_FILE:VizavaStandIn> ${STUBSETUP_WEBROAD_FIXTURES}
            ${CMAKE_BINARY_DIR}/http_test_server)
set_tests_properties(StubSetup_webroad_fixtures PROPERTIES
    FIXTURES_SETUP StubSetup_webroad_packages FIXTURES_REQUIRED http_server)
add_test(NAME StubSetup_webroad_desktop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${CMAKE_CURRENT_LIST_DIR}/StubSetup_webroad_desktop.reg")
set_tests_properties(StubSetup_webroad_desktop PROPERTIES FIXTURES_SETUP stubsetup_webroad_desktop)
add_dependencies(StubSetup_webroad_test VizavaStandIn)
set_tests_properties(StubSetup_webroad_test PROPERTIES
    FIXTURES_REQUIRED "StubSetup_webroad_packages;stubsetup_webroad_desktop;http_server" TIMEOUT 600)
