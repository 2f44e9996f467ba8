/*
 * Runs Xvfb as a forked child and starts it with `-displayfd`, so the server picks a free display
 * and writes its number on descriptor 3, a pipe back to this process. `start` reads that number
 * against a deadline, checks that it is all digits and puts it into DISPLAY. On failure it reaps
 * the child, works out why from the exit status and the log, then calls `stop`. `stop` sends
 * SIGTERM and falls back to SIGKILL; the `server` pid doubles as the running flag.
 */
#include "VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // How long the server may take to come up, and to go.
    constexpr int startTimeoutMilliseconds = 15000;
    constexpr int stopTimeoutMilliseconds = 5000;

    // The descriptor on which the server writes the display number it chose.
    constexpr int displayNumberDescriptor = 3;

    // Polls every 10 ms without blocking. It returns true once the child is reaped, or when
    // `waitpid` fails other than by interruption (for example, the child was already reaped), and
    // false after the timeout; `waited` counts only the sleeps.
    bool waitForExit (pid_t pid, int timeoutMilliseconds, int* status = nullptr)
    {
        for (int waited = 0;; waited += 10)
        {
            const auto result = waitpid (pid, status, WNOHANG);

            if (result == pid || (result < 0 && errno != EINTR))
                return true;

            if (waited >= timeoutMilliseconds)
                return false;

            usleep (10000);
        }
    }
}

VirtualDisplay::VirtualDisplay() = default;

VirtualDisplay::~VirtualDisplay()
{
    stop();
}

bool VirtualDisplay::start (juce::String& error)
{
    if (isRunning())
        return true;

    int numberPipe[2];

    // Both ends are close-on-exec, so only the copy made on descriptor 3 survives into Xvfb.
    if (pipe2 (numberPipe, O_CLOEXEC) != 0)
    {
        error = "no pipe for the display number";
        return false;
    }

    log = juce::File::createTempFile (".xvfb.log");
    // Opened before the fork so that the child only has to `dup2` it; if opening fails (-1), the
    // child keeps the output it inherited.
    const int logDescriptor = open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Read before the fork, so the child can tell whether its parent died before the death signal
    // was set up.
    const pid_t parent = getpid();

    const pid_t child = fork();

    if (child == 0)
    {
        // The server goes when this process goes, however that happens.
        prctl (PR_SET_PDEATHSIG, SIGKILL);

        // If the parent has already gone, the child has a new parent and the death signal would
        // never arrive, so it exits.
        if (getppid() != parent)
            _exit (1);

        // When the write end already is descriptor 3, `dup2` onto itself would keep close-on-exec
        // set, so the flag is cleared directly instead.
        if (numberPipe[1] == displayNumberDescriptor)
            fcntl (displayNumberDescriptor, F_SETFD, 0);
        else
            dup2 (numberPipe[1], displayNumberDescriptor);

        if (logDescriptor >= 0)
        {
            dup2 (logDescriptor, STDOUT_FILENO);
            dup2 (logDescriptor, STDERR_FILENO);
        }

        execlp ("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                "-noreset", static_cast<char*> (nullptr));
        // Exit code 127 means exec failed; the failure path below reports it as Xvfb not being
        // runnable.
        _exit (127);
    }

    // The parent closes its write end so that `read` sees end-of-file once the server closes its
    // own, instead of waiting out the deadline.
    close (numberPipe[1]);

    if (logDescriptor >= 0)
        close (logDescriptor);

    if (child < 0)
    {
        close (numberPipe[0]);
        error = "could not start a process for Xvfb";
        return false;
    }

    server = child;

    // The server writes its display number, then a newline, once it accepts connections.
    std::string number;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) startTimeoutMilliseconds;

    while (number.empty() || number.back() != '\n')
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= deadline)
            break;

        pollfd descriptor { numberPipe[0], POLLIN, 0 };

        // Polls only for the time that is left: with a 15000 ms deadline and 400 ms gone, it waits
        // at most 14600 ms.
        const int ready = poll (&descriptor, 1, (int) (deadline - now));

        if (ready < 0 && errno == EINTR)
            continue;

        // A timeout (0) or any other poll error ends the read; the check of the digits below then
        // reports the failure.
        if (ready <= 0)
            break;

        char c = 0;

        // A return of 0 means the server closed its end without finishing the line.
        if (read (numberPipe[0], &c, 1) != 1)
            break;

        number += c;
    }

    close (numberPipe[0]);

    // For example, "3\n" trims to "3", which gives the name ":3".
    const auto digits = juce::String (number).trim();

    if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
    {
        // A server that closed the pipe without a number has ended, or is about to.
        int status = 0;
        // Only a short wait here; if the child is reaped, `server` is cleared so that `stop` will
        // not signal that pid.
        const bool ended = waitForExit (server, 1000, &status);

        if (ended)
            server = -1;

        if (ended && WIFEXITED (status) && WEXITSTATUS (status) == 127)
            error = "Xvfb could not be run (is it installed?)";
        else if (ended)
            error = "Xvfb ended without giving a display";
        else
            error = "Xvfb gave no display within " + juce::String (startTimeoutMilliseconds / 1000) + " s";

        const auto output = log.loadFileAsString().trim();

        // Only the last 600 characters of the log are added, to keep the message short.
        if (output.isNotEmpty())
            error << ": " << output.getLastCharacters (600);

        // Kills a server that is still running and deletes the log.
        stop();
        return false;
    }

    name = ":" + digits;
    // Overwrites any DISPLAY already set, so everything the process opens afterwards connects to
    // this server.
    setenv ("DISPLAY", name.toRawUTF8(), 1);
    return true;
}

void VirtualDisplay::stop()
{
    if (server > 0)
    {
        kill (server, SIGTERM);

        // A server still running after SIGTERM and the timeout gets SIGKILL, and is then waited
        // for again.
        if (! waitForExit (server, stopTimeoutMilliseconds))
        {
            kill (server, SIGKILL);
            waitForExit (server, stopTimeoutMilliseconds);
        }
    }

    // Cleared in every case, so `isRunning` turns false and a second `stop` sends no signal.
    server = -1;
    name = {};

    // A default `File` means `start` never made a log, so there is nothing to delete.
    if (log != juce::File())
        log.deleteFile();
}
