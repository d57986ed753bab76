# The device search against the time-outs of its probes.
suite_benchmark(ScanBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ScanBench.cpp LIBS SharedProtocols)
add_dependencies(ScanBench devsim)
