# Compile and evaluate figures of the expression engine, with muparser evaluating the same
# arithmetic formula in the same run as the yardstick (a benchmark-only dependency).
pkg_check_modules(MUPARSER REQUIRED IMPORTED_TARGET muparser)
suite_benchmark(ExpressBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExpressBench.cpp
    LIBS SharedUnits PkgConfig::MUPARSER)
