# Loading HEX parameter files of 20,000 and 200,000 records, the larger against the smaller, and
# reading every field of a full 64 KB image.
suite_benchmark(MemoryBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/MemoryBench.cpp LIBS SharedUnits)
