# Breaking off a parameter read: from the request on another thread to the end of the call.
suite_benchmark(BreakOffBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/BreakOffBench.cpp
    LIBS TAVRModel)
add_dependencies(BreakOffBench devsim)
