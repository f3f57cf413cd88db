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

namespace {

struct CorpusFile {
    std::string path;
    std::string features;
    std::string qpdfCheck;
};

std::vector<CorpusFile> ReadManifest(const std::string& dir) {
    std::vector<CorpusFile> files;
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

bool Has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

std::string Quote(const std::string& s) {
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
    if (!password.empty()) command += "--password=" + Quote(password) + " ";
    command += Quote(path) + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "";
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    pclose(p);
    return text;
}

// What ets_can_open has to answer given qpdf's account: -1 when qpdf's account does not
// settle it (damaged files, encryption the reading library does not decrypt).
int Expected(const std::string& qpdf) {
    if (Has(qpdf, "invalid password") || Has(qpdf, "Incorrect password")) return 5;
    if (Has(qpdf, "File is not encrypted")) return 0;
    if (Has(qpdf, "Supplied password is owner password")) return 0;
    if (Has(qpdf, "modify other: allowed")) return 0;
    if (Has(qpdf, "modify other: not allowed")) return 5;
    return -1;
}

bool Decryptable(const std::string& features) {
    return !Has(features, "encrypted:aes-256") && !Has(features, "encrypted:other-handler");
}

// Every file gets one of the three answers, without a crash or a hang.
TEST(EtsCanOpenCorpus, EveryFileGetsAnAnswer) {
    const std::string dir = KOMPAX_CORPUS_DIR;
    if (!std::filesystem::exists(dir + "/MANIFEST.tsv")) GTEST_SKIP() << "no corpus";
    for (const CorpusFile& f : ReadManifest(dir)) {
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

TEST(EtsCanOpenCorpus, AnswersMatchQpdf) {
    const std::string dir = KOMPAX_CORPUS_DIR;
    if (!std::filesystem::exists(dir + "/MANIFEST.tsv")) GTEST_SKIP() << "no corpus";
    if (system("qpdf --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no qpdf";
    if (!LibraryDecrypts()) GTEST_SKIP() << "the reading library opens encrypted files as plain";
    int checked = 0;
    for (const CorpusFile& f : ReadManifest(dir)) {
        const int answer = ets_can_open(f.path.c_str(), nullptr, nullptr);
        const bool encrypted = Has(f.features, "encrypted:");
        const bool clean =
            f.qpdfCheck == "ok" || f.qpdfCheck == "warnings" || f.qpdfCheck == "password";
        if (!clean || !Decryptable(f.features) || Has(f.features, "damaged")) continue;
        if (!encrypted) {
            EXPECT_EQ(answer, 0) << f.path;
            ++checked;
            continue;
        }
        const int expected = Expected(QpdfEncryption(f.path, ""));
        if (expected >= 0) {
            EXPECT_EQ(answer, expected) << f.path << " without a password";
            ++checked;
        }
        std::string owner, user;
        if (PasswordOf(f.features, "owner", &owner)) {
            EXPECT_EQ(ets_can_open(f.path.c_str(), nullptr, owner.c_str()), 0)
                << f.path << " with its owner password";
            ++checked;
        }
        if (PasswordOf(f.features, "user", &user)) {
            const int withUser = ets_can_open(f.path.c_str(), user.c_str(), nullptr);
            const int expectedUser = Expected(QpdfEncryption(f.path, user));
            if (expectedUser >= 0) {
                EXPECT_EQ(withUser, expectedUser) << f.path << " with its user password";
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 100);
}

}  // namespace
