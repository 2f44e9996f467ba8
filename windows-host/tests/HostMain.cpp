#include "HostTestSupport.h"

#include <windows.h>

#include <cstdio>

namespace
{
    std::wstring pluginPath;

    // A crash fails the check at once: no debugger is started and nothing waits for a person.
    LONG WINAPI reportCrash (EXCEPTION_POINTERS* exception)
    {
        std::fprintf (stderr, "\nCrashed: exception 0x%08lx at address %p\n",
                      exception->ExceptionRecord->ExceptionCode, exception->ExceptionRecord->ExceptionAddress);
        std::fflush (stderr);
        TerminateProcess (GetCurrentProcess(), 3);
        return EXCEPTION_EXECUTE_HANDLER;
    }
}

const std::wstring& getPluginPath() { return pluginPath; }

// Runs the checks against the installed plug-in, or against the DLL given as --plugin=PATH.
int wmain (int argc, wchar_t** argv)
{
    SetErrorMode (SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter (reportCrash);

    ::testing::InitGoogleTest (&argc, argv);

    pluginPath = PluginModule::getInstalledPath();
    const std::wstring option = L"--plugin=";

    for (int i = 1; i < argc; ++i)
        if (std::wstring (argv[i]).rfind (option, 0) == 0)
            pluginPath = std::wstring (argv[i]).substr (option.size());

    return RUN_ALL_TESTS();
}
