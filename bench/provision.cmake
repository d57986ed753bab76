# Writing one parameter file into many devices on one line, against the wire time it needs.
suite_benchmark(ProvisionBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProvisionBench.cpp
    LIBS TavrioProvision)
add_dependencies(ProvisionBench devsim)
