# StubSetup_test sets HKCU\Software\Dorlenth\Kirvan\SpanDisk "ForcePrompt", which the stub reads for
# the volumes after the first: the tests that set it, or run such volumes, hold the lock.
set_property(TEST StubSetup_test APPEND PROPERTY RESOURCE_LOCK spandisk_registry)

# StubSetup_run_test extracts and runs packages that tests/tools/packwriter.py writes before it starts,
# around a copy of the test program itself (it then acts as the started program). It shows the stub's
# window and answers real boxes, so it runs on a Wine desktop of its own (StubSetup_desktop.reg).
set(STUBSETUP_FIXTURES ${CMAKE_BINARY_DIR}/fixtures/StubSetup)
add_test(NAME StubSetup_fixtures
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/StubSetup_fixtures.py
            $<TARGET_FILE:StubSetup_run_test> ${STUBSETUP_FIXTURES})
set_tests_properties(StubSetup_fixtures PROPERTIES FIXTURES_SETUP StubSetup_packages)
add_test(NAME StubSetup_desktop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${CMAKE_CURRENT_LIST_DIR}/StubSetup_desktop.reg")
set_tests_properties(StubSetup_desktop PROPERTIES FIXTURES_SETUP stubsetup_desktop)
set_tests_properties(StubSetup_run_test PROPERTIES
    FIXTURES_REQUIRED "StubSetup_packages;stubsetup_desktop" TIMEOUT 300 RESOURCE_LOCK spandisk_registry)
