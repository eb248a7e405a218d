# The UnPack tests extract packages that the test tool tests/tools/packwriter.py writes (for the built
# stub, and on stand-in program files) before the test programs run.
set(UNPACK_FIXTURES ${CMAKE_BINARY_DIR}/fixtures/UnPack)
add_test(NAME UnPack_fixtures
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/UnPack_fixtures.py
            $<TARGET_FILE:Stub> ${UNPACK_FIXTURES})
set_tests_properties(UnPack_fixtures PROPERTIES FIXTURES_SETUP UnPack_packages)
foreach(test UnPack_test UnPack_lines_test UnPack_memory_test)
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED UnPack_packages)
endforeach()

# The box tests press buttons of real boxes, so they run on a Wine desktop of their own
# (UnPack_desktop.reg, imported before the program starts).
add_test(NAME UnPack_desktop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${CMAKE_CURRENT_LIST_DIR}/UnPack_desktop.reg")
set_tests_properties(UnPack_desktop PROPERTIES FIXTURES_SETUP unpack_desktop)
set_tests_properties(UnPack_boxes_test PROPERTIES FIXTURES_REQUIRED "UnPack_packages;unpack_desktop" TIMEOUT 180)

# The extraction benchmark's program (scripts/bench-extract.sh builds and runs it; it is no test): the
# extraction, and a bare inflate-and-write loop over the same records as the practical limit.
add_executable(UnPack_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/../bench/UnPack_bench.cpp)
target_link_libraries(UnPack_bench PRIVATE stubcore)
