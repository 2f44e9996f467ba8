# JUCE 7.0.5's VST3 client writes past its buffers when a host sends a block longer
# than the largest block it announced (or announced none). The plug-in is built from
# a copy of the client in which such a block goes through in pieces of the announced
# size (see JuceVST3ProcessInPieces.inc).

set(_quorrel_client_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(_quorrel_client_source "${_quorrel_client_dir}/VST3/juce_VST3_Wrapper.cpp")
file(READ "${_quorrel_client_source}" _quorrel_client)
file(READ "${CMAKE_CURRENT_LIST_DIR}/JuceVST3ProcessInPieces.inc" _quorrel_pieces)

function(_quorrel_patch_client from to)
    string(FIND "${_quorrel_client}" "${from}" _at)
    if(_at EQUAL -1)
        message(FATAL_ERROR "The JUCE VST3 client at ${_quorrel_client_source} is not the one this build "
                            "knows (JUCE 7.0.5); looked for: ${from}")
    endif()
    string(REPLACE "${from}" "${to}" _patched "${_quorrel_client}")
    set(_quorrel_client "${_patched}" PARENT_SCOPE)
endfunction()

# The copy lives elsewhere: its includes of the module's own files name the module.
string(REPLACE "#include \"../utility/" "#include \"juce_audio_plugin_client/utility/" _quorrel_client "${_quorrel_client}")

_quorrel_patch_client(
    "            if      (processSetup.symbolicSampleSize == Vst::kSample32) processAudio<float>  (data);\n            else if (processSetup.symbolicSampleSize == Vst::kSample64) processAudio<double> (data);"
    "            if      (processSetup.symbolicSampleSize == Vst::kSample32) processAudioInPieces<float>  (data);\n            else if (processSetup.symbolicSampleSize == Vst::kSample64) processAudioInPieces<double> (data);")

_quorrel_patch_client(
    "    //==============================================================================\n    template <typename FloatType>\n    void processAudio (Vst::ProcessData& data)"
    "${_quorrel_pieces}    //==============================================================================\n    template <typename FloatType>\n    void processAudio (Vst::ProcessData& data)")

set(_quorrel_client_copy "${CMAKE_BINARY_DIR}/juce_vst3_client/juce_audio_plugin_client_VST3.cpp")
file(WRITE "${_quorrel_client_copy}.new" "${_quorrel_client}")
configure_file("${_quorrel_client_copy}.new" "${_quorrel_client_copy}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${_quorrel_client_source}" "${CMAKE_CURRENT_LIST_DIR}/JuceVST3ProcessInPieces.inc")

get_target_property(_quorrel_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM _quorrel_client_sources REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$" "${_quorrel_client_copy}")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${_quorrel_client_sources}")
