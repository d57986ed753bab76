# One polling cycle of the metrology window (coefficients, user data, measurement record) against
# the simulator paced at 57600 baud, set against the wire time of its bytes.
suite_benchmark(MetrologyBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/MetrologyBench.cpp
    LIBS MetrologyModel)
add_dependencies(MetrologyBench devsim)
