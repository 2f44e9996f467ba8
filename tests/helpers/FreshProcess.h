#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// For tests whose outcome depends on the state of the process (free memory the allocator
// keeps, its settings, resource limits) that the tests run before them leave behind:
//
//     TEST (Suite, Name)
//     {
//         RUN_IN_A_FRESH_PROCESS();
//         ...
//     }
//
// runs the test again, alone, in a new process of the same test program, reports that
// process's failures, skip or exit status as this test's, and returns. In the new process the
// macro does nothing and the body runs there. Whatever the body changes in its process
// (allocator settings, limits) goes with it.
#define RUN_IN_A_FRESH_PROCESS()                 \
    if (! FreshProcess::isThisTestsOwn())        \
        return FreshProcess::runThisTestAlone()

namespace FreshProcess
{
    // Names the test that a process was started for.
    inline const std::string variable = "QUORREL_FRESH_PROCESS_TEST";

    inline std::string currentTestName()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string (info->test_suite_name()) + "." + info->name();
    }

    // True in the process started for the current test.
    inline bool isThisTestsOwn()
    {
        const char* chosen = std::getenv (variable.c_str());
        return chosen != nullptr && currentTestName() == chosen;
    }

    struct Outcome
    {
        std::string output;   // standard output and error together
        int status = 0;       // as waitpid gives it
        std::string error;    // why the process could not be run, if it could not
    };

    // This test program's file.
    inline std::string thisProgram()
    {
        std::vector<char> program (4096, '\0');
        const auto length = readlink ("/proc/self/exe", program.data(), program.size() - 1);
        return length > 0 ? std::string (program.data(), (size_t) length) : std::string();
    }

    // Runs one test alone in a new process of this test program, or of a copy of it.
    inline Outcome runAlone (const std::string& testName, std::string program = thisProgram())
    {
        Outcome outcome;

        if (program.empty())
        {
            outcome.error = std::string ("cannot find this program: ") + std::strerror (errno);
            return outcome;
        }

        // Only this test, once, with its outcome in plain text. googletest's settings in the
        // environment (sharding, filters, repeats, brief or timeless output, report files) are
        // the parent's: the child gets none of them, so that it runs and reports exactly its test.
        std::vector<std::string> arguments { program, "--gtest_filter=" + testName, "--gtest_repeat=1",
                                             "--gtest_also_run_disabled_tests", "--gtest_brief=0",
                                             "--gtest_print_time=1", "--gtest_color=no" };
        std::vector<std::string> environment { variable + "=" + testName };

        const auto startsWith = [] (const char* entry, const std::string& prefix) { return std::strncmp (entry, prefix.c_str(), prefix.size()) == 0; };

        for (char** entry = environ; *entry != nullptr; ++entry)
            if (! startsWith (*entry, "GTEST_") && ! startsWith (*entry, "TEST_SHARD_") && ! startsWith (*entry, "TEST_TOTAL_SHARDS=")
                && ! startsWith (*entry, "TEST_PREMATURE_EXIT_FILE=") && ! startsWith (*entry, "XML_OUTPUT_FILE=")
                && ! startsWith (*entry, variable + "="))
                environment.emplace_back (*entry);

        std::vector<char*> argv, envp;

        for (auto& a : arguments)
            argv.push_back (a.data());

        for (auto& e : environment)
            envp.push_back (e.data());

        argv.push_back (nullptr);
        envp.push_back (nullptr);

        int pipeEnds[2];

        if (pipe (pipeEnds) != 0)
        {
            outcome.error = std::string ("pipe: ") + std::strerror (errno);
            return outcome;
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose (&actions, pipeEnds[1]);

        pid_t child = 0;
        const int spawned = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);
        close (pipeEnds[1]);

        if (spawned != 0)
        {
            close (pipeEnds[0]);
            outcome.error = std::string ("cannot start ") + argv[0] + ": " + std::strerror (spawned);
            return outcome;
        }

        char chunk[4096];

        for (;;)
        {
            const auto got = read (pipeEnds[0], chunk, sizeof (chunk));

            if (got > 0)
                outcome.output.append (chunk, (size_t) got);
            else if (got == 0 || errno != EINTR)
                break;
        }

        close (pipeEnds[0]);

        while (waitpid (child, &outcome.status, 0) < 0)
        {
            if (errno != EINTR)
            {
                outcome.error = std::string ("waitpid: ") + std::strerror (errno);
                break;
            }
        }

        return outcome;
    }

    struct Verdict
    {
        enum Result { passed, skipped, failed } result = failed;
        std::string reason;   // why it did not pass
    };

    // What the child's outcome says of the test it was started for.
    inline Verdict judge (const Outcome& outcome, const std::string& name)
    {
        if (! outcome.error.empty())
            return { Verdict::failed, outcome.error };

        if (WIFSIGNALED (outcome.status))
            return { Verdict::failed, "the fresh process was ended by signal " + std::to_string (WTERMSIG (outcome.status))
                                          + " (" + strsignal (WTERMSIG (outcome.status)) + ")" };

        if (! WIFEXITED (outcome.status) || WEXITSTATUS (outcome.status) != 0)
            return { Verdict::failed, "the fresh process exited with status " + std::to_string (WEXITSTATUS (outcome.status)) };

        // googletest's result line: the name, then its time in brackets.
        const auto reported = [&outcome, &name] (const std::string& tag)
        {
            return outcome.output.find (tag + name + " (") != std::string::npos;
        };

        if (reported ("[  SKIPPED ] "))
            return { Verdict::skipped, "skipped in a fresh process" };

        if (reported ("[       OK ] "))
            return { Verdict::passed, {} };

        return { Verdict::failed, "the fresh process did not report the test as passed" };
    }

    // Runs the current test alone in a new process and passes its outcome on as this test's.
    inline void runThisTestAlone()
    {
        const auto name = currentTestName();
        const auto outcome = runAlone (name);
        const auto verdict = judge (outcome, name);
        const auto shown = "\n--- output of " + name + " in a fresh process ---\n" + outcome.output;

        if (verdict.result == Verdict::skipped)
            GTEST_SKIP() << verdict.reason << shown;

        if (verdict.result == Verdict::failed)
            FAIL() << verdict.reason << shown;
    }
}
