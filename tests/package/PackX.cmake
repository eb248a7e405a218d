# PackX_test reads packages that the test tool tests/tools/packwriter.py writes for the built stub
# before the test program runs.
set(PACKX_FIXTURES ${CMAKE_BINARY_DIR}/fixtures/PackX)
add_test(NAME PackX_fixtures
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/PackX_fixtures.py
            $<TARGET_FILE:Stub> ${PACKX_FIXTURES})
set_tests_properties(PackX_fixtures PROPERTIES FIXTURES_SETUP PackX_packages)
set_tests_properties(PackX_test PROPERTIES FIXTURES_REQUIRED PackX_packages)

# PackInfo: a test tool that prints what the reader makes of a file; checked here on the package
# that the writer's command line made for the built stub.
add_executable(PackInfo ${CMAKE_CURRENT_LIST_DIR}/../tools/PackInfo.cpp)
target_link_libraries(PackInfo PRIVATE stubcore)
string(REPLACE "/" "\\" PACKX_CLI_PACKAGE "Z:${PACKX_FIXTURES}/cli_setup.exe")
add_test(NAME PackInfo_cli_package COMMAND PackInfo ${PACKX_CLI_PACKAGE})
set_tests_properties(PackInfo_cli_package PROPERTIES
    FIXTURES_REQUIRED PackX_packages
    PASS_REGULAR_EXPRESSION "update token: +CliToken")
