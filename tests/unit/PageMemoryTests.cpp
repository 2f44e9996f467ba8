#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "PageMemory.h"

namespace
{
    const size_t page = (size_t) sysconf (_SC_PAGESIZE);
    const size_t share = page / PageMemory::unresidentPageShare;

    // Whether all the pages [first, first + count) of the block are mapped: mincore fails on
    // pages that are not.
    bool mapped (const PageMemory& memory, size_t first, size_t count)
    {
        std::vector<unsigned char> flags (count);
        return mincore (static_cast<char*> (memory.get()) + first * page, count * page, flags.data()) == 0;
    }
}

TEST (PageMemory, GivingBackChargesResidentPagesWholeAndOthersAShare)
{
    // A block of `pages` pages, of which those in [writtenFrom, writtenTo) and, with
    // `every`, those at 7 past a multiple of it were written; one call with the budget gives
    // back `given` pages from the end at `cost`.
    struct Case
    {
        const char* name;
        size_t pages, writtenFrom, writtenTo, every;
        size_t budget, given, cost;
    };

    const Case cases[] = {
        { "never written: a page's budget pays for 64", 1000, 0, 0, 0, page, 64, page },
        { "never written, budget beyond it: all of it", 300, 0, 0, 0, 1000 * page, 300, 300 * share },
        { "all written: a page per page of budget", 64, 0, 64, 0, 10 * page, 10, 10 * page },
        { "all written, budget a byte short of a page more", 64, 0, 64, 0, 11 * page - 1, 10, 10 * page },
        { "unwritten end first, then written pages", 128, 0, 64, 0, 64 * share + 3 * page, 67, 64 * share + 3 * page },
        { "written end, unwritten pages below", 600, 500, 600, 0, 100 * page + 50 * share, 150, 100 * page + 50 * share },
        { "a written page in every 100", 1000, 0, 0, 100, 20 * page, 792, 7 * page + 785 * share },
        { "budget under a resident page: still one page", 16, 0, 16, 0, 1, 1, page },
        { "no budget: nothing", 16, 0, 16, 0, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        PageMemory memory (c.pages * page);
        auto* bytes = static_cast<char*> (memory.get());

        auto written = [&c] (size_t p) { return (p >= c.writtenFrom && p < c.writtenTo) || (c.every > 0 && p % c.every == 7); };

        for (size_t p = 0; p < c.pages; ++p)
            if (written (p))
                bytes[p * page] = (char) (1 + p % 100);

        const auto heldBefore = PageMemory::getBytesHeld();
        EXPECT_EQ (memory.releaseSome (c.budget), c.cost) << c.name;
        EXPECT_EQ (memory.getSize(), (c.pages - c.given) * page) << c.name;
        EXPECT_EQ (heldBefore - PageMemory::getBytesHeld(), c.given * page) << c.name;

        // The pages given back are gone; those kept are there, the written ones with their bytes.
        const size_t kept = c.pages - c.given;

        EXPECT_TRUE (c.given == 0 || ! mapped (memory, kept, c.given)) << c.name;
        EXPECT_TRUE (kept == 0 || mapped (memory, 0, kept)) << c.name;

        for (size_t p = 0; p < kept; ++p)
        {
            if (written (p))
            {
                ASSERT_EQ (bytes[p * page], (char) (1 + p % 100)) << c.name << ", page " << p;
            }
        }

        // What is left goes at once, whatever it costs.
        memory.release();
        EXPECT_TRUE (memory.isEmpty()) << c.name;
        EXPECT_EQ (PageMemory::getBytesHeld(), heldBefore - c.pages * page) << c.name;
    }
}
