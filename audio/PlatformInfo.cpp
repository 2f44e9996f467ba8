/*
 * Answers the saved state's questions to the operating system: the effective user's account name,
 * the host executable's path, and the current time as UTC text, each returning empty text when the
 * system fails.
 */
#include "PlatformInfo.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <pwd.h>
 #include <unistd.h>
 #include <vector>
#endif

namespace juce
{

String PlatformInfo::getUserName()
{
   #if JUCE_WINDOWS
    wchar_t name[256] = {};
    DWORD size = 255;
    GetUserNameW (name, &size);
    return String (name);
   #else
    // sysconf returns -1 when there is no set limit; 16384 bytes is used then.
    auto bufferSize = sysconf (_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer ((size_t) (bufferSize > 0 ? bufferSize : 16384));
    passwd entry {};
    passwd* result = nullptr;

    // A user with no entry gives 0 but a null result, so both are checked.
    if (getpwuid_r (geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr
        || result->pw_name == nullptr)
        return {};

    return String::fromUTF8 (result->pw_name);
   #endif
}

String PlatformInfo::getHostApplicationPath()
{
    return File::getSpecialLocation (File::hostApplicationPath).getFullPathName();
}

std::time_t PlatformInfo::now()
{
    return std::time (nullptr);
}

String PlatformInfo::formatUtc (std::time_t time)
{
    std::tm utc {};

   #if JUCE_WINDOWS
    if (gmtime_s (&utc, &time) != 0)
        return {};

    // The C runtime of MinGW builds (msvcrt) knows no %F or %T: the same text, spelled out.
    const char* const format = "%Y-%m-%dT%H:%M:%SZ";
   #else
    if (gmtime_r (&time, &utc) == nullptr)
        return {};

    const char* const format = "%FT%TZ";
   #endif

    // The text is twenty characters for a four-digit year; strftime returns 0 when it does not
    // fit.
    char text[30] = {};

    if (std::strftime (text, sizeof (text), format, &utc) == 0)
        return {};

    return String (text);
}

} // namespace juce
