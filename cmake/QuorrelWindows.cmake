# What the Windows build (cross-compiled with MinGW-w64, see MinGW64Toolchain.cmake) needs beyond
# the shared settings: image codecs built by scripts/setup-windows.sh and the DLL's version resource.

set(QUORREL_WINDOWS_DEPS "${PROJECT_SOURCE_DIR}/build-windows-deps/prefix" CACHE PATH
    "Prefix holding the static libpng and libjpeg for Windows (made by scripts/setup-windows.sh)")

foreach(lib png16 jpeg)
    if(NOT EXISTS "${QUORREL_WINDOWS_DEPS}/lib/lib${lib}.a")
        message(FATAL_ERROR "${QUORREL_WINDOWS_DEPS}/lib/lib${lib}.a is missing: run scripts/setup-windows.sh")
    endif()
endforeach()

find_library(QUORREL_MINGW_ZLIB NAMES libz.a z REQUIRED)

target_include_directories(Quorrel PUBLIC "${QUORREL_WINDOWS_DEPS}/include")
target_link_libraries(Quorrel PUBLIC
    "${QUORREL_WINDOWS_DEPS}/lib/libpng16.a"
    "${QUORREL_WINDOWS_DEPS}/lib/libjpeg.a"
    "${QUORREL_MINGW_ZLIB}")

# The resource must go into the DLL itself: from a static library the linker would drop it.
configure_file("${CMAKE_CURRENT_LIST_DIR}/QuorrelVersion.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/QuorrelVersion.rc" @ONLY)
target_sources(Quorrel_VST3 PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/QuorrelVersion.rc")
