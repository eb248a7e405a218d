# The StubSetup system tests run setup files that tests/system/StubSetup_fixtures.py writes before they
# start: packages on the built stub around the Vizava.exe stand-in, and a spanned-CD set.
set(STUBSETUP_SYSTEM_FIXTURES ${CMAKE_BINARY_DIR}/fixtures/StubSetupSystem)
add_test(NAME StubSetupSystem_fixtures
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/StubSetup_fixtures.py
            $<TARGET_FILE:Stub> $<TARGET_FILE:VizavaStandIn> ${STUBSETUP_SYSTEM_FIXTURES})
set_tests_properties(StubSetupSystem_fixtures PROPERTIES FIXTURES_SETUP StubSetupSystem_packages)

# Each program runs on a Wine desktop of its own (StubSetup_desktop.reg), which the stubs it starts
# inherit: its window searches see them, and other tests cannot take their focus.
add_test(NAME StubSetupSystem_desktop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${CMAKE_CURRENT_LIST_DIR}/StubSetup_desktop.reg")
set_tests_properties(StubSetupSystem_desktop PROPERTIES FIXTURES_SETUP stubsetup_system_desktop)
foreach(_test StubSetup_setupfile_test StubSetup_failures_test StubSetup_spancd_test)
    add_dependencies(${_test} VizavaStandIn)
    set_tests_properties(${_test} PROPERTIES
        FIXTURES_REQUIRED "StubSetupSystem_packages;stubsetup_system_desktop" TIMEOUT 400)
endforeach()
# The CD test sets "ForcePrompt", as StubSetup_test does; only volumes after the first read it.
set_property(TEST StubSetup_spancd_test APPEND PROPERTY RESOURCE_LOCK "cd_drive;spandisk_registry")

# The program runs a setup only once its main window (src/stub/StubWin.cpp) calls the setup run on its
# first tick; until that module is in the tree these three tests are listed but not run.
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/src/stub/StubWin.cpp)
    set_tests_properties(StubSetup_setupfile_test StubSetup_failures_test StubSetup_spancd_test
        PROPERTIES DISABLED TRUE)
endif()
