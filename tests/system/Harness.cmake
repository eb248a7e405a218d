# The system-test harness: the stand-in programs that the system tests package or run, and the
# harness's own tests.
#
# Stand-ins, built into build/fixtures/standins (tests only, no part of the product):
#   Vizava.exe   the packaged setup program that the stub starts (standins/VizavaStandIn.cpp)
#   Product.exe  an installed product that the update agent shuts down and restarts
#                (standins/ProductStandIn.cpp)
set(STANDINS_DIR ${CMAKE_BINARY_DIR}/fixtures/standins)
foreach(_standin Vizava Product)
    add_executable(${_standin}StandIn WIN32 ${CMAKE_CURRENT_LIST_DIR}/standins/${_standin}StandIn.cpp)
    target_link_libraries(${_standin}StandIn PRIVATE project_options)
    set_target_properties(${_standin}StandIn PROPERTIES
        OUTPUT_NAME ${_standin} RUNTIME_OUTPUT_DIRECTORY ${STANDINS_DIR})
endforeach()

add_dependencies(Harness_standins_test VizavaStandIn ProductStandIn)
add_dependencies(Harness_run_test VizavaStandIn ProductStandIn)
add_dependencies(Harness_driver_test ProductStandIn)
target_link_libraries(Harness_server_test PRIVATE wininet)
set_tests_properties(Harness_server_test PROPERTIES FIXTURES_REQUIRED http_server)
# The pretend CD drive is one for the whole prefix.
set_tests_properties(Harness_run_test PROPERTIES RESOURCE_LOCK cd_drive)

# Each harness test runs on a Wine desktop of its own (Harness_desktop.reg, imported before the tests
# start). Every program a test starts runs on its desktop too: the test's window searches see them,
# other tests cannot take their focus, and a shown window closes at once (on the shared X display
# without a window manager, closing one costs two seconds).
add_test(NAME Harness_desktop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${CMAKE_CURRENT_LIST_DIR}/Harness_desktop.reg")
set_tests_properties(Harness_desktop PROPERTIES FIXTURES_SETUP harness_desktop)
foreach(_test Harness_driver_test Harness_standins_test Harness_run_test)
    set_tests_properties(${_test} PROPERTIES FIXTURES_REQUIRED harness_desktop)
endforeach()
