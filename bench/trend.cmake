# The trend plot: a reading appended and the plot redrawn over a day of readings, against the
# 5 ms a reading that keeps the window smooth beside the polling.
suite_benchmark(TrendBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/TrendBench.cpp
    LIBS TAVRTrendWindow)
