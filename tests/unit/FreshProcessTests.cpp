/*
 * Tests of the FreshProcess helper, which runs one googletest test in a child process and judges
 * the result from the child's output and exit status. The first test calls RUN_IN_A_FRESH_PROCESS
 * and then checks that FreshProcess::variable names the current test. The second runs that test
 * through runAlone under several googletest environment settings and expects a pass each time. The
 * third feeds judge made-up output and statuses. EnvironmentChange sets variables for a scope and
 * restores the earlier values in its destructor.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "helpers/FreshProcess.h"

namespace
{
    // Sets environment variables for the life of the object and puts back what was there.
    class EnvironmentChange
    {
    public:
        explicit EnvironmentChange (const std::vector<std::pair<std::string, std::string>>& variables)
        {
            for (const auto& [name, value] : variables)
            {
                const char* before = std::getenv (name.c_str());
                // emplace leaves an existing key alone, so a variable listed twice keeps its first
                // saved value, and the destructor restores what was there before the object.
                saved.emplace (name, before != nullptr ? std::optional<std::string> (before) : std::nullopt);
                setenv (name.c_str(), value.c_str(), 1);
            }
        }

        ~EnvironmentChange()
        {
            // Variables that were unset before are removed rather than set to an empty string.
            for (const auto& [name, value] : saved)
            {
                if (value.has_value())
                    setenv (name.c_str(), value->c_str(), 1);
                else
                    unsetenv (name.c_str());
            }
        }

    private:
        std::map<std::string, std::optional<std::string>> saved;
    };
}

TEST (FreshProcess, RunsTheTestInAProcessStartedForIt)
{
    RUN_IN_A_FRESH_PROCESS();

    const char* chosen = std::getenv (FreshProcess::variable.c_str());
    ASSERT_NE (chosen, nullptr);
    EXPECT_EQ (chosen, FreshProcess::currentTestName());
}

// Whatever googletest settings the parent runs under, the child runs its one test and the
// parent reads its outcome.
TEST (FreshProcess, TheChildRunsAndReportsItsTestWhateverTheParentsSettings)
{
    const std::string test = "FreshProcess.RunsTheTestInAProcessStartedForIt";

    // Each setting, if the child took it over, would hide, shard away, repeat, shuffle or shorten
    // the test's report, or send the XML output to a folder that does not exist.
    const std::vector<std::vector<std::pair<std::string, std::string>>> environments {
        {},
        { { "GTEST_PRINT_TIME", "0" } },
        { { "GTEST_TOTAL_SHARDS", "5" }, { "GTEST_SHARD_INDEX", "4" } },
        { { "GTEST_FILTER", "-*" } },
        { { "GTEST_BRIEF", "1" }, { "GTEST_REPEAT", "2" }, { "GTEST_SHUFFLE", "1" } },
        { { "GTEST_OUTPUT", "xml:/nonexistent-folder/report.xml" } },
    };

    for (const auto& environment : environments)
    {
        std::string described;

        for (const auto& [name, value] : environment)
            described += name + "=" + value + " ";

        // The change is scoped to one iteration, so each environment is undone before the next.
        const EnvironmentChange change (environment);
        const auto outcome = FreshProcess::runAlone (test);
        const auto verdict = FreshProcess::judge (outcome, test);

        EXPECT_EQ (verdict.result, FreshProcess::Verdict::passed)
            << "with " << described << ": " << verdict.reason << "\n" << outcome.output;
    }
}

// A child that fails, skips or dies is not taken for one that passed.
TEST (FreshProcess, OutcomesOtherThanAPassAreToldApart)
{
    const std::string test = "Suite.Name";
    // Shifting the code into bits 8 to 15 gives the wait status of a normal exit. A bare signal
    // number such as SIGABRT reads as a child killed by that signal.
    const auto exited = [] (int code) { return code << 8; };   // as waitpid gives a normal exit

    struct Case
    {
        const char* output;
        int status;
        FreshProcess::Verdict::Result expected;
    };

    // A pass needs an OK line for exactly this test together with exit status 0. An OK line with
    // exit 1 or a signal fails, as does output where no test ran, or an OK line for a test whose
    // name only begins with Suite.Name.
    const Case cases[] = {
        { "[ RUN      ] Suite.Name\n[       OK ] Suite.Name (3 ms)\n", exited (0), FreshProcess::Verdict::passed },
        { "[ RUN      ] Suite.Name\n[  SKIPPED ] Suite.Name (0 ms)\n", exited (0), FreshProcess::Verdict::skipped },
        { "[ RUN      ] Suite.Name\n[  FAILED  ] Suite.Name (1 ms)\n", exited (1), FreshProcess::Verdict::failed },
        { "[       OK ] Suite.Name (3 ms)\n", exited (1), FreshProcess::Verdict::failed },
        { "[       OK ] Suite.Name (3 ms)\n", SIGABRT, FreshProcess::Verdict::failed },
        { "[==========] 0 tests from 0 test suites ran.\n", exited (0), FreshProcess::Verdict::failed },
        { "[       OK ] Suite.NameLonger (3 ms)\n", exited (0), FreshProcess::Verdict::failed },
    };

    for (const auto& c : cases)
    {
        FreshProcess::Outcome outcome;
        outcome.output = c.output;
        outcome.status = c.status;
        EXPECT_EQ (FreshProcess::judge (outcome, test).result, c.expected) << c.output << " status " << c.status;
    }
}
