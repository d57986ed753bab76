# The metrology window in the loop: its polling cycle, an ADC capture beside the polling and a
# save into a long measurement log, against devsim paced at 57600 baud (offscreen); beside them
# the same requests from a bare loop, the floor that the machine sets at the time.
add_executable(MetrologyWindowBench ${CMAKE_CURRENT_LIST_DIR}/MetrologyWindowBench.cpp)
set_target_properties(MetrologyWindowBench PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
target_include_directories(MetrologyWindowBench PRIVATE ${CMAKE_SOURCE_DIR})
find_package(benchmark REQUIRED) # for the simulator helper the benchmarks share
target_link_libraries(MetrologyWindowBench PRIVATE suite_options MetrologyWindows
    benchmark::benchmark Threads::Threads)
add_dependencies(MetrologyWindowBench devsim)
