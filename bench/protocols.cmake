# Reads of a full measurement record (46 input registers) from the simulator over a
# pseudo-terminal, unpaced and paced at 57600 baud, against the wire time of its bytes.
suite_benchmark(ProtocolsBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProtocolsBench.cpp
    LIBS SharedProtocols)
add_dependencies(ProtocolsBench devsim)
