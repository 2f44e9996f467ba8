#pragma once

#include <cstddef>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

// Limits this process's address space to what it uses now plus `extraBytes`, so that large
// allocations fail; the old limit comes back when it goes.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit (size_t extraBytes)
    {
        getrlimit (RLIMIT_AS, &previous);

        unsigned long pages = 0;
        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%lu", &pages) != 1)
                pages = 0;
            std::fclose (statm);
        }

        rlimit limit = previous;
        limit.rlim_cur = (rlim_t) (pages * (unsigned long) sysconf (_SC_PAGESIZE) + extraBytes);
        active = pages > 0 && setrlimit (RLIMIT_AS, &limit) == 0;
    }

    ~AddressSpaceLimit() { setrlimit (RLIMIT_AS, &previous); }

    bool active = false;

private:
    rlimit previous {};
};
