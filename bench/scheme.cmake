# Loading a generated scheme of 10,000 fields and building, laying out and saving its data
# tree, beside libxml2's bare parse of the same file.
suite_benchmark(SchemeBench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SchemeBench.cpp
    LIBS ConfiguratorModel LibXml2::LibXml2)
