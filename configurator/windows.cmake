# The configurator's window units (Qt). Every other configurator/*.cpp is model code.
set(CONFIGURATOR_WINDOW_SOURCES
    MainFrm.cpp
    AboutFrm.cpp
    EditorPanel.cpp
    PluginHost.cpp
    WriteDevicesDlg.cpp
)

suite_library(ConfiguratorWindows STATIC SOURCES ${CONFIGURATOR_WINDOW_SOURCES}
    LIBS ConfiguratorModel SharedForms SharedGuide Qt6::Widgets)
set_target_properties(ConfiguratorWindows PROPERTIES AUTOMOC ON)

add_executable(configurator main.cpp)
target_link_libraries(configurator PRIVATE ConfiguratorWindows)
