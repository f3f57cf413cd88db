#include "pdf/core/NameCodeMap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pdf/core/Mem.h"

namespace {

TEST(NameCodeMapTest, AddLookupReplace) {
    NameCodeMap m;
    m.Add("space", 32);
    m.Add("A", 65);
    m.Add("zero", 0);
    EXPECT_EQ(m.Lookup("space"), 32);
    EXPECT_EQ(m.Lookup("A"), 65);
    EXPECT_EQ(m.Lookup("zero"), 0);
    EXPECT_EQ(m.Lookup("missing"), 0);
    m.Add("A", 97);
    EXPECT_EQ(m.Lookup("A"), 97);
}

TEST(NameCodeMapTest, ReplacementsCountTowardGrowth) {
    NameCodeMap m;
    EXPECT_EQ(m.GetSlotCount(), 31);
    // The 16th Add meets count 15 = 31 / 2 and grows first, replacements included.
    for (int i = 0; i < 15; ++i) m.Add("same", i);
    EXPECT_EQ(m.GetSlotCount(), 31);
    m.Add("same", 99);
    EXPECT_EQ(m.GetSlotCount(), 63);
    EXPECT_EQ(m.Lookup("same"), 99);
}

TEST(NameCodeMapTest, ManyNamesSurviveGrowth) {
    NameCodeMap m;
    for (int i = 0; i < 3000; ++i) m.Add(("g" + std::to_string(i)).c_str(), i + 1);
    for (int i = 0; i < 3000; ++i) EXPECT_EQ(m.Lookup(("g" + std::to_string(i)).c_str()), i + 1);
    EXPECT_EQ(m.Lookup("g3000"), 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A growth that the heap refuses (here: an address-space limit in a child process, the heap
// filled up to it) leaves the map as it was: its size, its names and a sound destructor (one
// that counted the larger table walked past the end of the smaller one, freeing what it
// found there).
TEST(NameCodeMapTest, RefusedGrowthLeavesTheMapAsItWas) {
    EXPECT_EXIT(
        {
            NameCodeMap m;
            for (int i = 0; i < 15; ++i) m.Add(("n" + std::to_string(i)).c_str(), i + 1);
            std::vector<void*> filler;
            filler.reserve(size_t(1) << 20);
            long vmKb = 0;
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
                if (line.compare(0, 7, "VmSize:") == 0) vmKb = std::stol(line.substr(7));
            struct rlimit limit {};
            limit.rlim_cur = limit.rlim_max = rlim_t(vmKb + 256) * 1024;
            if (vmKb == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
            while (filler.size() < filler.capacity()) {
                void* p = std::malloc(64);
                if (!p) break;
                filler.push_back(p);
            }
            int code = 4;
            try {
                m.Add("more", 99);
            } catch (const MemAllocationError&) {
                code = m.GetSlotCount() == 31 ? 0 : 5;
            }
            for (void* p : filler) std::free(p);
            for (int i = 0; i < 15 && code == 0; ++i)
                if (m.Lookup(("n" + std::to_string(i)).c_str()) != i + 1) code = 6;
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
