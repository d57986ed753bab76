# One reading cycle of the plug-in's measurements dialog (pauses set to 0) against the simulator
# paced at 57600 baud, set against the wire time of the cycle's requests and replies.
suite_benchmark(MeasureCycleBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/MeasureCycleBench.cpp
    LIBS TAVRDialogs)
add_dependencies(MeasureCycleBench devsim)
