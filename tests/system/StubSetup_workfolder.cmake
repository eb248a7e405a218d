# The work-folder tests (StubSetup_workfolder_test) run the large setup file of the close-during-the-run
# tests and the small one of the StubSetup system fixtures, on a Wine desktop of their own
# (StubSetup_desktop.reg).
add_dependencies(StubSetup_workfolder_test VizavaStandIn)
set_tests_properties(StubSetup_workfolder_test PROPERTIES
    FIXTURES_REQUIRED "StubSetupCancel_packages;StubSetupSystem_packages;stubsetup_system_desktop" TIMEOUT 400)
