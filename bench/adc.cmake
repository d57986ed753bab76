# A capture of 500 ADC samples through the capture dialog (offscreen), the simulator pacing at
# 57600 baud, against the 3 ms pause plus the wire time of each request and reply.
add_executable(ADCCaptureBench ${CMAKE_CURRENT_LIST_DIR}/ADCCaptureBench.cpp)
set_target_properties(ADCCaptureBench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
target_include_directories(ADCCaptureBench PRIVATE ${CMAKE_SOURCE_DIR})
find_package(benchmark REQUIRED) # for the simulator helper the benchmarks share
target_link_libraries(ADCCaptureBench PRIVATE suite_options TAVRDialogs benchmark::benchmark
    Threads::Threads)
add_dependencies(ADCCaptureBench devsim)
