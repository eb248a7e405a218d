# Files: a host-made folder tree with links for the tree tests (Wine programs cannot make links), and
# the helper program that deletes itself for the self-deletion test.
set(FILES_LINKS_DIR ${CMAKE_BINARY_DIR}/tests/files_links)
add_test(NAME Files_links_setup
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/files_links.py ${FILES_LINKS_DIR})
add_test(NAME Files_links_cleanup
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/files_links.py --remove ${FILES_LINKS_DIR})
set_tests_properties(Files_links_setup PROPERTIES FIXTURES_SETUP files_links)
set_tests_properties(Files_links_cleanup PROPERTIES FIXTURES_CLEANUP files_links)
set_tests_properties(Files_tree_test PROPERTIES FIXTURES_REQUIRED files_links)
to_wine_path(WINE_FILES_LINKS_DIR "${FILES_LINKS_DIR}")
target_compile_definitions(Files_tree_test PRIVATE FILES_LINKS_DIR="${WINE_FILES_LINKS_DIR}")

set(SELF_DELETE_HELPER_DIR ${CMAKE_BINARY_DIR}/tests/helpers)
add_executable(SelfDeleteHelper ${CMAKE_CURRENT_SOURCE_DIR}/base/SelfDeleteHelper.cpp)
target_link_libraries(SelfDeleteHelper PRIVATE stubcore)
set_target_properties(SelfDeleteHelper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SELF_DELETE_HELPER_DIR})
add_dependencies(Files_selfdelete_test SelfDeleteHelper)
to_wine_path(WINE_SELF_DELETE_HELPER "${SELF_DELETE_HELPER_DIR}/SelfDeleteHelper.exe")
target_compile_definitions(Files_selfdelete_test PRIVATE SELF_DELETE_HELPER="${WINE_SELF_DELETE_HELPER}")

# A program to plant under the name of a system program that the self-deletion runs (ping.exe).
add_executable(PlantedProgram ${CMAKE_CURRENT_SOURCE_DIR}/base/fixtures/PlantedProgram.cpp)
target_link_libraries(PlantedProgram PRIVATE project_options)
set_target_properties(PlantedProgram PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SELF_DELETE_HELPER_DIR})
add_dependencies(Files_selfdelete_test PlantedProgram)
to_wine_path(WINE_PLANTED_PROGRAM "${SELF_DELETE_HELPER_DIR}/PlantedProgram.exe")
target_compile_definitions(Files_selfdelete_test PRIVATE PLANTED_PROGRAM="${WINE_PLANTED_PROGRAM}")
