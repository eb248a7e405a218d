# A library to plant beside a copy of the test program under system libraries' names (build/fixtures).
add_library(PlantedLib SHARED ${CMAKE_CURRENT_LIST_DIR}/fixtures/PlantedLib.cpp)
target_link_libraries(PlantedLib PRIVATE project_options)
set_target_properties(PlantedLib PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fixtures)
add_dependencies(Win64_test PlantedLib)
