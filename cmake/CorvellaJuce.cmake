# One static library compiles the JUCE modules once. Its definitions and include
# paths are re-exported, so the plug-in, the tests, the tools and the benchmarks
# all link the same objects instead of recompiling JUCE per target.
add_library(corvella_juce STATIC)
add_library(corvella::juce ALIAS corvella_juce)

target_link_libraries(corvella_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_devices
    juce::juce_audio_utils
    juce::juce_dsp
  PUBLIC
    juce::juce_recommended_config_flags)

target_compile_definitions(corvella_juce
  PUBLIC
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    "kVstVersionString=\"VST 3.8.0\""
  INTERFACE
    $<TARGET_PROPERTY:corvella_juce,COMPILE_DEFINITIONS>)

target_include_directories(corvella_juce
  INTERFACE
    $<TARGET_PROPERTY:corvella_juce,INCLUDE_DIRECTORIES>)

find_package(PkgConfig REQUIRED)
# JACK next to ALSA for the Standalone app (the framework loads the JACK library at run time; only its
# headers are needed here).
pkg_check_modules(CORVELLA_JACK IMPORTED_TARGET jack)
if(CORVELLA_JACK_FOUND)
  target_compile_definitions(corvella_juce PUBLIC JUCE_JACK=1 JUCE_ALSA=1 "JUCE_JACK_CLIENT_NAME=\"Kalvo Corvella\"")
  target_include_directories(corvella_juce PRIVATE ${CORVELLA_JACK_INCLUDE_DIRS})
else()
  message(WARNING "JACK headers not found (Debian: libjack-jackd2-dev or libjack-dev, chosen by scripts/setup.sh): the Standalone app offers ALSA only")
endif()
pkg_check_modules(CORVELLA_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)
target_link_libraries(corvella_juce PUBLIC PkgConfig::CORVELLA_CODECS)

set_target_properties(corvella_juce PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  VISIBILITY_INLINES_HIDDEN ON
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden)
