# Loading a scheme of 32,000 fields with "onchange" formulas, beside libxml2's bare parse.
suite_benchmark(OnChangeBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/OnChangeBench.cpp
    LIBS ConfiguratorModel LibXml2::LibXml2)
