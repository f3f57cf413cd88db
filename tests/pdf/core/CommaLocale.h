// A numeric locale whose decimal separator is a comma, built for the tests
// that check that numbers never follow the process locale (the machine may have
// no such locale installed). Active while the object lives.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class CommaLocale {
public:
    CommaLocale() {
        char pattern[] = "/tmp/kompax-locale-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir_ = pattern;
        {
            std::ofstream src(dir_ + "/comma.src");
            src << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\n"
                   "END LC_NUMERIC\n";
            for (const char* c :
                 {"LC_CTYPE", "LC_COLLATE", "LC_MONETARY", "LC_TIME", "LC_MESSAGES", "LC_PAPER",
                  "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"}) {
                src << c << "\ncopy \"POSIX\"\nEND " << c << "\n";
            }
        }
        const std::string cmd = "localedef -c -i " + dir_ + "/comma.src -f " +
                                "/usr/share/i18n/charmaps/ANSI_X3.4-1968.gz " + dir_ +
                                "/commaloc >/dev/null 2>&1";
        if (std::system(cmd.c_str()) < 0) return;
        const char* old = std::getenv("LOCPATH");
        if (old) oldLocPath_ = old, hadLocPath_ = true;
        setenv("LOCPATH", dir_.c_str(), 1);
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        oldLocale_ = current ? current : "C";
        active_ = std::setlocale(LC_NUMERIC, "commaloc") != nullptr;
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, oldLocale_.c_str());
        if (hadLocPath_) {
            setenv("LOCPATH", oldLocPath_.c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // False when the locale could not be built (no localedef): skip then.
    bool active() const { return active_; }

private:
    std::string dir_;
    std::string oldLocale_ = "C";
    std::string oldLocPath_;
    bool hadLocPath_ = false;
    bool active_ = false;
};
