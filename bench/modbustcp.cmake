# 1,000 reads of 125 holding registers over Modbus TCP on loopback from devsim --modbus-tcp: the
# median read of the suite's master against that of a libmodbus client in the same run.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBMODBUS REQUIRED IMPORTED_TARGET libmodbus)
suite_benchmark(ModbusTCPBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModbusTCPBench.cpp
    LIBS SharedProtocols PkgConfig::LIBMODBUS)
add_dependencies(ModbusTCPBench devsim)
