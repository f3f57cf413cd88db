// The application-shell tests that need no display run on the toolkit's base alone (its
// sockets and event loop serve the single-instance channel).
#include <wx/init.h>

#include <gtest/gtest.h>

// The toolkit keeps some allocations for the life of the process.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit;
    if (!toolkit.IsOk()) return 1;
    return RUN_ALL_TESTS();
}
