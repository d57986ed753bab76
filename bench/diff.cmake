# --diff of two parameter files over 6,000 and 60,000 unnamed fields under one parent.
suite_benchmark(DiffBench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DiffBench.cpp
    LIBS ConfiguratorModel)
