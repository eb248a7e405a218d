# StubSettings tests. The settings and information files lie beside the running program, so each test
# program that reads or writes them runs from a folder of its own; the packages that name the files
# come from the package writer (tests/tools/packwriter.py) in a fixture.
set(STUBSETTINGS_FIXTURES ${CMAKE_BINARY_DIR}/fixtures/StubSettings)
add_test(NAME StubSettings_fixtures
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/StubSettings_fixtures.py
            $<TARGET_FILE:Stub> ${STUBSETTINGS_FIXTURES})
set_tests_properties(StubSettings_fixtures PROPERTIES FIXTURES_SETUP StubSettings_packages)
to_wine_path(WINE_STUBSETTINGS_FIXTURES "${STUBSETTINGS_FIXTURES}")

# The whole-or-nothing writes run on a small tmpfs that a fixture mounts and fills, and a cleanup
# fixture unmounts (the tests skip themselves with the reason where mounting is not allowed).
set(STUBSETTINGS_TMPFS ${CMAKE_BINARY_DIR}/fixtures/StubSettings_tmpfs/mnt)
add_test(NAME StubSettings_tmpfs_mount
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/StubSettings_tmpfs.py mount ${STUBSETTINGS_TMPFS})
add_test(NAME StubSettings_tmpfs_unmount
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/StubSettings_tmpfs.py unmount ${STUBSETTINGS_TMPFS})
set_tests_properties(StubSettings_tmpfs_mount PROPERTIES FIXTURES_SETUP StubSettings_tmpfs)
set_tests_properties(StubSettings_tmpfs_unmount PROPERTIES FIXTURES_CLEANUP StubSettings_tmpfs)
to_wine_path(WINE_STUBSETTINGS_TMPFS "${STUBSETTINGS_TMPFS}")

foreach(test StubSettings_test StubSettings_agent_test StubSettings_write_test)
    target_sources(${test} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/StubSettingsTestSupport.cpp)
    target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_compile_definitions(${test} PRIVATE
        STUBSETTINGS_FIXTURES="${WINE_STUBSETTINGS_FIXTURES}"
        STUBSETTINGS_TMPFS="${WINE_STUBSETTINGS_TMPFS}")
    set_target_properties(${test} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${test})
endforeach()
set_tests_properties(StubSettings_test StubSettings_agent_test PROPERTIES FIXTURES_REQUIRED StubSettings_packages)
set_tests_properties(StubSettings_write_test PROPERTIES FIXTURES_REQUIRED StubSettings_tmpfs)
