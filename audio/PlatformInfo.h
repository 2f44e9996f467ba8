#pragma once

#include <juce_core/juce_core.h>

#include <ctime>

namespace juce
{

// What the saved state asks of the operating system: the user, the host program and the time.
// Everything platform-specific lives in PlatformInfo.cpp.
struct PlatformInfo
{
    // The account name of the process's user; empty when it cannot be had.
    static String getUserName();

    // The full path of the host process's executable, as the system reports it.
    static String getHostApplicationPath();

    // The current time.
    static std::time_t now();

    // A time as "%FT%TZ" in UTC, converted thread-safely; empty when it cannot be converted.
    static String formatUtc (std::time_t time);
};

} // namespace juce
