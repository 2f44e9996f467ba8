# Sanitizer builds: QUORREL_SANITIZERS=address,undefined or thread builds everything (the
# plug-in, the JUCE modules inside it, the test host and the tests) with those checks.
# Any report stops the program.
#
# They compile at -O1, as the sanitizers advise: use the build type RelWithDebInfo, since
# JUCE adds -O3 after these options for Release, which doubles the compile time of its modules.

set(QUORREL_SANITIZERS "" CACHE STRING "Sanitizers for every target: address,undefined or thread")

if(QUORREL_SANITIZERS)
    set(_quorrel_sanitizers "${QUORREL_SANITIZERS}")

    # Float to integer conversions out of range are undefined too, but not in -fsanitize=undefined.
    if(_quorrel_sanitizers MATCHES "undefined")
        string(APPEND _quorrel_sanitizers ",float-cast-overflow")
    endif()

    add_compile_options(-fsanitize=${_quorrel_sanitizers} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -O1 -g1)
    add_link_options(-fsanitize=${_quorrel_sanitizers})
endif()
