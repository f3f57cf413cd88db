// A stand-in program copy for the single-instance tests, on the toolkit's base alone:
//   instance_peer FOLDER SERVE_COUNT [--delay-ms N] [FILE...]
// runs the single-instance start on the channel folder with the files and prints its role
// ("role first", "role handed", "role alone: WHY"). As the first copy it serves until it has
// received SERVE_COUNT hand-overs, printing each as "files:" and the paths joined by "|",
// then releases the channel and prints "released". Output is flushed line by line.
#include <unistd.h>

#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/unix/evtloop.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/SingleInstance.h"

// The toolkit keeps some allocations for the life of the process.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: instance_peer FOLDER SERVE_COUNT [--delay-ms N] [FILE...]\n");
        return 2;
    }
    // A peer a test forgot ends on its own.
    ::alarm(60);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string folder = argv[1];
    int remaining = std::atoi(argv[2]);
    int first = 3;
    if (argc > 4 && std::strcmp(argv[3], "--delay-ms") == 0) {
        ::usleep(static_cast<useconds_t>(std::atoi(argv[4])) * 1000);
        first = 5;
    }
    std::vector<std::string> files(argv + first, argv + argc);
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return 2;

    wxInitializer toolkit;
    if (!toolkit.IsOk()) return 2;
    // The base's own loop: it serves the sockets of a program without windows.
    wxConsoleEventLoop loop;
    wxEventLoopActivator active(&loop);
    Orvane::Instance::SingleInstance instance;
    const auto role =
        instance.Start(folder, files, cwd, [&](const std::vector<std::string>& received) {
            std::string line = "files:";
            for (std::size_t i = 0; i < received.size(); ++i)
                line += (i == 0 ? "" : "|") + received[i];
            std::printf("%s\n", line.c_str());
            if (--remaining <= 0) loop.ScheduleExit(0);
            return true;
        });
    switch (role) {
        case Orvane::Instance::SingleInstance::Role::First:
            std::printf("role first\n");
            if (remaining > 0) loop.Run();
            instance.Release();
            std::printf("released\n");
            break;
        case Orvane::Instance::SingleInstance::Role::HandedOver:
            std::printf("role handed\n");
            break;
        case Orvane::Instance::SingleInstance::Role::Alone:
            std::printf("role alone: %s\n", instance.Why().c_str());
            break;
    }
    return 0;
}
