# The plug-in's own code, its JUCE modules and the flags it is built with.

file(GLOB QUORREL_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/audio/*.cpp"
    "${PROJECT_SOURCE_DIR}/editor/*.cpp")

target_sources(Quorrel PRIVATE ${QUORREL_SOURCES})
target_include_directories(Quorrel PUBLIC
    "${PROJECT_SOURCE_DIR}/audio"
    "${PROJECT_SOURCE_DIR}/editor")

# The engine's arithmetic is specified operation by operation: no fused
# multiply-add and no value-changing optimisations for our own sources.
set_source_files_properties(${QUORREL_SOURCES} PROPERTIES
    COMPILE_OPTIONS "-ffp-contract=off;-fno-fast-math")

target_compile_definitions(Quorrel
    PUBLIC
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        QUORREL_BUILD_NUMBER=${QUORREL_BUILD_NUMBER})

target_link_libraries(Quorrel
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_dsp
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

if(WIN32)
    include("${CMAKE_CURRENT_LIST_DIR}/QuorrelWindows.cmake")
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(QUORREL_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
    target_link_libraries(Quorrel PUBLIC PkgConfig::QUORREL_CODECS)
endif()

# Test programs and tools link the plug-in's shared code, with the JUCE modules
# compiled once inside it: they take its include paths and definitions.
function(quorrel_use_shared_code target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Quorrel,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Quorrel,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE Quorrel)
endfunction()
