#pragma once

#include <windows.h>

// Dispatches the thread's window messages for a while, as a host's user-interface thread
// does between its own work: the plug-in's timers and asynchronous calls run in here.
inline void pumpMessages (DWORD milliseconds)
{
    const auto end = GetTickCount() + milliseconds;

    do
    {
        MSG message;

        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }

        Sleep (5);
    }
    while ((LONG) (end - GetTickCount()) > 0);
}
