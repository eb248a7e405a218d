# The road of an installed update agent (StubAU_road_test, StubAU_badroads_test, StubAU_testmode_test,
# StubAU_cancel_test, StubAU_restart_test, StubAU_stop_test).
# A fixture writes the agents (the built stub with an agent's package whose update information lies on
# the local HTTP server, so it runs once the server listens), the update (with the Vizava stand-in to
# start) and the announcement into build/fixtures/StubAURoad. Each test program runs on a Wine desktop
# of its own (StubAURoad_desktop.reg): the agents' boxes, windows and the product stand-in show there.
# Test mode lives in per-user registry values that every agent reads: while one test sets them, no
# other agent of these tests may run, so they all hold the lock autoupdate_registry (as does
# StubAU_cycle_test, which sets them too).
set(STUBAU_ROAD_TESTS StubAU_road_test StubAU_badroads_test StubAU_testmode_test StubAU_cancel_test
    StubAU_restart_test StubAU_stop_test)
set(STUBAU_ROAD_AGENTS RoadGood RoadFresh RoadSilent RoadInform RoadStopCheck RoadTestMode
    Bad404 BadBinary BadPortal Bad404Cycle BadCut BadNoClose BadMsgBox DeclineCheck DeclineDownload
    DeclineInstall BoxValues RoadCancel BadUpdateName BadInformName NothingNewer
    RestartAt0 RestartAt0Ask RestartAt2s RestartAt2sAsk RestartNever RestartNeverAsk RestartLate
    StopCmdBefore0 StopCmdBefore1 StopMsgBefore StopCmdInstall StopMsgInstall StopMsgSuccessor StopCmdRestarted
    CloseAtCheck CloseAtDownload CloseInfoBefore CloseInfoAfter StopAtInstall StopSuccessorWaits
    StopSilentInfo EndlessUpdate LyingUpdate StopExtract StopExtractMsg StopAskCheck StopAskInstall
    StopMsgAskDownload StopInform StopLaterCheck)
add_test(NAME StubAURoad_fixtures
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/StubAURoad_fixtures.py
            ${CMAKE_BINARY_DIR}/http_test_server $<TARGET_FILE:Stub> $<TARGET_FILE:VizavaStandIn>
            ${CMAKE_BINARY_DIR}/fixtures/StubAURoad ${STUBAU_ROAD_AGENTS})
set_tests_properties(StubAURoad_fixtures PROPERTIES FIXTURES_SETUP stubau_road_files FIXTURES_REQUIRED http_server)
add_test(NAME StubAURoad_desktop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${CMAKE_CURRENT_LIST_DIR}/StubAURoad_desktop.reg")
set_tests_properties(StubAURoad_desktop PROPERTIES FIXTURES_SETUP stubau_road_desktop)
foreach(_test ${STUBAU_ROAD_TESTS})
    target_sources(${_test} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/StubAURoad.cpp)
    add_dependencies(${_test} VizavaStandIn ProductStandIn)
endforeach()
set_tests_properties(${STUBAU_ROAD_TESTS} PROPERTIES
    FIXTURES_REQUIRED "stubau_road_files;stubau_road_desktop;http_server"
    RESOURCE_LOCK autoupdate_registry TIMEOUT 600)
