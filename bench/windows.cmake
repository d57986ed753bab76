# The configurator's editor panel: building the rows of a node with many fields.
suite_benchmark(EditorPanelBench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/EditorPanelBench.cpp
    LIBS ConfiguratorWindows)
