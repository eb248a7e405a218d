# The close-during-the-run tests (StubSetup_cancel_test) run a setup file whose extraction takes
# seconds, which StubSetup_cancel_fixtures.py writes before they start, and the small setup file of the
# StubSetup system fixtures. The program runs on the StubSetup system tests' Wine desktop.
add_test(NAME StubSetupCancel_fixtures
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/StubSetup_cancel_fixtures.py
            $<TARGET_FILE:Stub> $<TARGET_FILE:VizavaStandIn> ${CMAKE_BINARY_DIR}/fixtures/StubSetupCancel)
set_tests_properties(StubSetupCancel_fixtures PROPERTIES FIXTURES_SETUP StubSetupCancel_packages)
add_dependencies(StubSetup_cancel_test VizavaStandIn)
set_tests_properties(StubSetup_cancel_test PROPERTIES
    FIXTURES_REQUIRED "StubSetupCancel_packages;StubSetupSystem_packages;stubsetup_system_desktop" TIMEOUT 400)
