# Copies the plug-in's bundle into the common VST3 folder of the Wine prefix and the test host
# into a program folder beside it. Run with -DHOST=<host exe> -DBUNDLE=<Quorrel.vst3 folder>.

if(DEFINED ENV{WINEPREFIX})
    set(prefix "$ENV{WINEPREFIX}")
else()
    set(prefix "$ENV{HOME}/.wine")
endif()

if(NOT EXISTS "${prefix}/drive_c")
    message(FATAL_ERROR "No Wine prefix at ${prefix}: run scripts/test-windows.sh, or wineboot -i first")
endif()

set(vst3_folder "${prefix}/drive_c/Program Files/Common Files/VST3")
set(host_folder "${prefix}/drive_c/Program Files/Quorrel Test Host/Wine Host")

file(REMOVE_RECURSE "${vst3_folder}/Quorrel.vst3")
file(MAKE_DIRECTORY "${vst3_folder}" "${host_folder}")
file(COPY "${BUNDLE}/" DESTINATION "${vst3_folder}/Quorrel.vst3")
file(COPY "${HOST}" DESTINATION "${host_folder}")
