/*
 * Counts pthread mutex and rwlock lock and trylock calls per thread by defining functions with
 * glibc's names. Each one bumps a thread_local counter and forwards to glibc's own function, bound
 * through a versioned symbol. Under AddressSanitizer or ThreadSanitizer nothing is replaced and
 * isCounting reports false, so tests can skip lock-count checks.
 */
#include "helpers/LockCounter.h"

namespace
{
    // thread_local keeps locks taken on other threads out of a test's count.
    thread_local long long threadLocks = 0;
}

long long LockCounter::locksOnThisThread() { return threadLocks; }

// The sanitizers intercept these functions themselves, and find glibc's under other names.
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)

bool LockCounter::isCounting() { return false; }

#else

#include <pthread.h>

bool LockCounter::isCounting() { return true; }

// glibc's own functions, under the names it keeps for old programs besides the usual ones.
#define QUORREL_GLIBC_LOCK(name, type)                                                     \
    extern "C" int real_##name (type*) noexcept;                                          \
    __asm__ (".symver real_" #name ", __" #name "@GLIBC_2.2.5");                           \
    extern "C" int name (type* lock) noexcept                                             \
    {                                                                                      \
        ++threadLocks;                                                                     \
        return real_##name (lock);                                                         \
    }

// Each line defines one counted function; unlocks are not counted.
QUORREL_GLIBC_LOCK (pthread_mutex_lock, pthread_mutex_t)
QUORREL_GLIBC_LOCK (pthread_mutex_trylock, pthread_mutex_t)
QUORREL_GLIBC_LOCK (pthread_rwlock_rdlock, pthread_rwlock_t)
QUORREL_GLIBC_LOCK (pthread_rwlock_wrlock, pthread_rwlock_t)
QUORREL_GLIBC_LOCK (pthread_rwlock_tryrdlock, pthread_rwlock_t)
QUORREL_GLIBC_LOCK (pthread_rwlock_trywrlock, pthread_rwlock_t)

#endif
