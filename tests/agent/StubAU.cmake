# The update agent's download, update run (questions; install, shut-down and restarts), announcement
# and user-requested check tests. Each runs a copy of itself that carries an agent's package as the
# agent (StubAUChild.h); a fixture writes those copies, the updates (on the built stub, with the Vizava
# stand-in of tests/system to start) and the announcements before the tests start. They fetch from the local HTTP server
# (fixture http_server) and run on a Wine desktop of their own, one for all (StubAU_desktop.reg):
# the boxes and windows of their agent copies and of the product stand-ins they shut down show there,
# away from other tests. Their answers reach the boxes of one thread as clicks, which need no focus.
set(STUBAU_RUN_TESTS StubAU_download_test StubAU_perform_test StubAU_install_test StubAU_inform_test
    StubAU_usercheck_test)
set(STUBAU_FIXTURES ${CMAKE_BINARY_DIR}/fixtures/StubAU)
set(_stubau_exes)
foreach(_test ${STUBAU_RUN_TESTS})
    target_sources(${_test} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/StubAUChild.cpp)
    target_include_directories(${_test} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    add_dependencies(${_test} VizavaStandIn ProductStandIn)
    list(APPEND _stubau_exes $<TARGET_FILE:${_test}>)
endforeach()

add_test(NAME StubAU_fixtures
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/StubAU_fixtures.py ${STUBAU_FIXTURES}
            $<TARGET_FILE:Stub> $<TARGET_FILE:VizavaStandIn> ${_stubau_exes})
set_tests_properties(StubAU_fixtures PROPERTIES FIXTURES_SETUP stubau_files)
add_test(NAME StubAU_desktop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${CMAKE_CURRENT_LIST_DIR}/StubAU_desktop.reg")
set_tests_properties(StubAU_desktop PROPERTIES FIXTURES_SETUP stubau_desktop)
set_tests_properties(${STUBAU_RUN_TESTS} PROPERTIES
    FIXTURES_REQUIRED "stubau_files;stubau_desktop;http_server" TIMEOUT 600)
# The announcement's link would go to the stand-in browser (StubInformDlg.cmake), never to a browser.
set_property(TEST StubAU_inform_test APPEND PROPERTY FIXTURES_REQUIRED inform_prefix)
# The user-requested check reads test mode from the registry values that every agent reads (see
# tests/system/StubAURoad.cmake).
set_tests_properties(StubAU_usercheck_test PROPERTIES RESOURCE_LOCK autoupdate_registry)
# The token test reads the fixture updates and announcements.
set_tests_properties(StubAU_update_test PROPERTIES FIXTURES_REQUIRED stubau_files)
