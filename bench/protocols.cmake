# Reads of a full measurement record (46 input registers), of 125 holding registers and of the
# parameter area in 20-byte records from the simulator over a pseudo-terminal, against the wire
# time of their bytes.
suite_benchmark(ProtocolsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProtocolsBench.cpp
    LIBS SharedProtocols)
add_dependencies(ProtocolsBench devsim)
