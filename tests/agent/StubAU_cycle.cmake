# The update cycle's tables (StubAU_cycle_test) run in the test program itself, with the clock and the
# tick count injected. The settings and information files lie beside the running program, so the test
# runs from a folder of its own; a fixture writes the package it takes as the running agent's, whose
# update information comes from a folder beside it. The registry values of test mode are per user and
# read by every agent: the tests that set them hold one lock (see tests/system/StubAURoad.cmake).
set(STUBAU_CYCLE_DIR ${CMAKE_BINARY_DIR}/tests/StubAU_cycle_test)
set(STUBAU_CYCLE_PACKAGE ${CMAKE_BINARY_DIR}/fixtures/StubAUCycle/cycle_agent.pkg)
add_test(NAME StubAU_cycle_fixtures
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/StubAU_cycle_fixtures.py
            ${STUBAU_CYCLE_PACKAGE} ${STUBAU_CYCLE_DIR}/served)
set_tests_properties(StubAU_cycle_fixtures PROPERTIES FIXTURES_SETUP stubau_cycle_package)
to_wine_path(WINE_STUBAU_CYCLE_PACKAGE "${STUBAU_CYCLE_PACKAGE}")
to_wine_path(WINE_STUBAU_CYCLE_SERVED "${STUBAU_CYCLE_DIR}/served")
set_target_properties(StubAU_cycle_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${STUBAU_CYCLE_DIR})
target_compile_definitions(StubAU_cycle_test PRIVATE
    STUBAU_CYCLE_PACKAGE="${WINE_STUBAU_CYCLE_PACKAGE}" STUBAU_CYCLE_SERVED="${WINE_STUBAU_CYCLE_SERVED}")
set_tests_properties(StubAU_cycle_test PROPERTIES
    FIXTURES_REQUIRED "stubau_cycle_package;http_server" RESOURCE_LOCK autoupdate_registry)
