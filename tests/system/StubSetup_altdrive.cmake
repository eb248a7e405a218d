# The alternative-work-folder test (StubSetup_altdrive_test) runs a setup file with its TEMP on a small
# drive: a 2 MiB tmpfs that a fixture mounts and links as drive T: of the Wine prefix, and a cleanup
# fixture takes away again (the test skips itself with the reason where mounting is not allowed). The
# run moves to drive C:, the only fixed drive among C to E in the prefix.
set(STUBSETUP_ALTDRIVE_DIR ${CMAKE_BINARY_DIR}/fixtures/StubSetupAltDrive)
set(STUBSETUP_ALTDRIVE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/StubSetup_altdrive.py)
add_test(NAME StubSetupAltDrive_package
    COMMAND ${Python3_EXECUTABLE} ${STUBSETUP_ALTDRIVE_SCRIPT} package
            $<TARGET_FILE:Stub> $<TARGET_FILE:VizavaStandIn> ${STUBSETUP_ALTDRIVE_DIR})
add_test(NAME StubSetupAltDrive_mount
    COMMAND ${Python3_EXECUTABLE} ${STUBSETUP_ALTDRIVE_SCRIPT} mount ${STUBSETUP_ALTDRIVE_DIR}/mnt t)
add_test(NAME StubSetupAltDrive_unmount
    COMMAND ${Python3_EXECUTABLE} ${STUBSETUP_ALTDRIVE_SCRIPT} unmount ${STUBSETUP_ALTDRIVE_DIR}/mnt t)
set_tests_properties(StubSetupAltDrive_package StubSetupAltDrive_mount PROPERTIES
    FIXTURES_SETUP StubSetupAltDrive)
set_tests_properties(StubSetupAltDrive_unmount PROPERTIES FIXTURES_CLEANUP StubSetupAltDrive)
to_wine_path(WINE_STUBSETUP_ALTDRIVE_MOUNT "${STUBSETUP_ALTDRIVE_DIR}/mnt")
target_compile_definitions(StubSetup_altdrive_test PRIVATE
    STUBSETUP_ALTDRIVE_MOUNT="${WINE_STUBSETUP_ALTDRIVE_MOUNT}")
add_dependencies(StubSetup_altdrive_test VizavaStandIn)
set_tests_properties(StubSetup_altdrive_test PROPERTIES
    FIXTURES_REQUIRED "StubSetupAltDrive;stubsetup_system_desktop" TIMEOUT 400)
