// ets_can_open over the real-world corpus, checked against what qpdf says of each file's
// encryption.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/EtsEngine.h"
#include "tests/support/KompaxTest.h"

namespace {

struct OpenCorpusFile {
    std::string path;
    std::string features;
    std::string qpdfCheck;
};

std::vector<OpenCorpusFile> ReadManifest(const std::string& dir) {
    std::vector<OpenCorpusFile> files;
    std::ifstream in(dir + "/MANIFEST.tsv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        if (cols.size() < 5) continue;
        files.push_back({dir + "/" + cols[0], cols[3], cols[4]});
    }
    return files;
}

// The value of "password:<which>=" in the features, if any.
bool PasswordOf(const std::string& features, const std::string& which, std::string* out) {
    const std::string key = "password:" + which + "=";
    size_t at = features.find(key);
    if (at == std::string::npos) return false;
    size_t end = features.find(',', at);
    *out = features.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
    return true;
}

bool HasFeature(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

// qpdf's account of a file's encryption with a password (empty: none).
std::string QpdfEncryption(const std::string& path, const std::string& password) {
    std::string command = "qpdf --show-encryption ";
    if (!password.empty()) command += "--password=" + ShellQuote(password) + " ";
    command += ShellQuote(path) + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "";
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    pclose(p);
    return text;
}

bool Decryptable(const std::string& features) {
    return !HasFeature(features, "encrypted:aes-256") &&
           !HasFeature(features, "encrypted:other-handler");
}

// Every file gets one of the three answers, without a crash or a hang.
TEST(EtsCanOpenCorpus, EveryFileGetsAnAnswer) {
    const std::string dir = KOMPAX_CORPUS_DIR;
    KOMPAX_REQUIRE_CORPUS();
    for (const OpenCorpusFile& f : ReadManifest(dir)) {
        const int answer = ets_can_open(f.path.c_str(), nullptr, nullptr);
        EXPECT_TRUE(answer == 0 || answer == 5 || answer == 6) << f.path << ": " << answer;
    }
}

// Whether the reading library detects encryption at all (an RC4 fixture that needs a
// password); the comparison with qpdf means nothing before it does.
bool LibraryDecrypts() {
    const std::string fixture = std::string(KOMPAX_FIXTURES_DIR) + "/engine/rc4-userpw.pdf";
    return ets_can_open(fixture.c_str(), nullptr, nullptr) != 0;
}

// Files on which the reading library and qpdf disagree for reasons of the reading
// library's own (qpdf repairs or accepts more); the engine only passes its answers on.
bool KnownDifference(const std::string& name, const std::string& how) {
    static const char* const kKnown[][2] = {
        // Standard handler V4 with RC4 40/48-bit crypt filters: not opened at all.
        {"pdfjs/issue19484_1.pdf", "without a password"},
        {"pdfjs/issue19484_2.pdf", "without a password"},
        // /Length of the encryption dictionary contradicts R3: the owner password is
        // not recognised.
        {"qpdf/bad-encryption-length.pdf", "without a password"},
        {"qpdf/bad-encryption-length.pdf", "with its owner password"},
        // AES-128 with /O and /U shorter than 32 bytes: not opened at all.
        {"qpdf/short-O-U.pdf", "without a password"},
        {"qpdf/short-O-U.pdf", "with its owner password"},
        {"qpdf/short-O-U.pdf", "with its user password"},
    };
    for (const auto& k : kKnown) {
        if (name == k[0] && how == k[1]) return true;
    }
    return false;
}

TEST(EtsCanOpenCorpus, AnswersMatchQpdf) {
    const std::string dir = KOMPAX_CORPUS_DIR;
    KOMPAX_REQUIRE_CORPUS();
    KOMPAX_REQUIRE_TOOL("qpdf");
    // The reading library must detect encryption; otherwise every answer below is wrong.
    ASSERT_TRUE(LibraryDecrypts()) << "encrypted files open as plain";
    int checked = 0;
    std::vector<std::string> mismatches;
    auto compare = [&](const OpenCorpusFile& f, const char* how, int answer, int expected) {
        ++checked;
        const std::string name = f.path.substr(f.path.rfind("corpus/") + 7);
        if (answer != expected && !KnownDifference(name, how)) {
            mismatches.push_back(name + " " + how + ": " + std::to_string(answer) + ", qpdf says " +
                                 std::to_string(expected));
        }
    };
    for (const OpenCorpusFile& f : ReadManifest(dir)) {
        const bool clean =
            f.qpdfCheck == "ok" || f.qpdfCheck == "warnings" || f.qpdfCheck == "password";
        if (!clean || !Decryptable(f.features) || HasFeature(f.features, "damaged")) continue;
        const int answer = ets_can_open(f.path.c_str(), nullptr, nullptr);
        if (!HasFeature(f.features, "encrypted:")) {
            compare(f, "(not encrypted)", answer, 0);
            continue;
        }
        // Without a password only the empty user password is tried (an absent owner
        // password is not the empty one): changes then need the permission.
        const std::string qpdf = QpdfEncryption(f.path, "");
        const int expected =
            (HasFeature(qpdf, "invalid password") || HasFeature(qpdf, "Incorrect password")) ? 5
            : HasFeature(qpdf, "modify other: allowed")                                      ? 0
            : HasFeature(qpdf, "modify other: not allowed")                                  ? 5
                                                                                             : -1;
        if (expected >= 0) compare(f, "without a password", answer, expected);
        std::string owner, user;
        if (PasswordOf(f.features, "owner", &owner)) {
            compare(f, "with its owner password",
                    ets_can_open(f.path.c_str(), nullptr, owner.c_str()), 0);
        }
        if (PasswordOf(f.features, "user", &user)) {
            // Given as the user password only: changes need the permission even when the
            // same text is also the owner password.
            const std::string qpdf = QpdfEncryption(f.path, user);
            const int expectedUser = HasFeature(qpdf, "modify other: allowed")       ? 0
                                     : HasFeature(qpdf, "modify other: not allowed") ? 5
                                                                                     : -1;
            if (expectedUser >= 0) {
                compare(f, "with its user password",
                        ets_can_open(f.path.c_str(), user.c_str(), nullptr), expectedUser);
            }
        }
    }
    EXPECT_GT(checked, 100);
    std::string list;
    for (const auto& m : mismatches) list += "\n  " + m;
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " answers differ:" << list;
}

}  // namespace
