/*
 * Tests FileUtil's path and file helpers. These cover splitting off the directory part with either
 * separator and drive prefixes, the home directory taken from HOME, normalizing absolute paths of
 * any length, and Latin-1 to UTF-8 conversion. They also cover line reading with CR, LF and CRLF
 * ends under small buffers, and opening files by UTF-8 names. Helpers that return a new ByteString
 * go through Take, which frees it.
 */
#include "pdf/core/FileUtil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Take deletes s after copying it, and it uses GetLength so that any embedded NUL bytes are kept.
std::string Take(ByteString* s) {
    std::unique_ptr<ByteString> owned(s);
    return std::string(s->GetCString(), s->GetLength());
}

// Both backslash and slash act as separators, a drive prefix such as "C:" is kept, and a file
// directly under "/" gives an empty directory rather than "/".
TEST(FileUtilTest, GetDirPart) {
    struct Case {
        const char* path;
        const char* dir;
    } cases[] = {
        {"C:\\dir\\f.pdf", "C:\\dir"},
        {"C:f.pdf", "C:"},
        {"f.pdf", ""},
        {"/a/b/c.pdf", "/a/b"},
        {"/c.pdf", ""},
        {"a\\b/c", "a\\b"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Take(GetDirPart(c.path)), c.dir) << c.path;
}

TEST(FileUtilTest, HomeDir) {
    // HOME is restored only if it was set before. An unset HOME makes GetHomeDir return ".".
    const char* old = std::getenv("HOME");
    std::string saved = old ? old : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(Take(GetHomeDir()), "/home/someone");
    unsetenv("HOME");
    EXPECT_EQ(Take(GetHomeDir()), ".");
    if (old) setenv("HOME", saved.c_str(), 1);
}

TEST(FileUtilTest, AbsolutePathsAreNormalAndUnbounded) {
    std::string cwd = std::filesystem::current_path().string();
    // The relative path is resolved against the current directory, and the "." and ".." parts are
    // removed.
    ByteString p("x/../y/./z");
    MakePathAbsolute(&p);
    EXPECT_EQ(std::string(p.GetCString()), cwd + "/y/z");

    // Far past the 260 characters a fixed buffer would have held.
    std::string longName(300, 'n');
    // The ".." already inside the base is also resolved, so "/tmp/a/.." plus the name gives
    // "/tmp/" plus the name.
    ByteString q("/tmp/a/..");
    AppendToPath(&q, longName.c_str());
    EXPECT_EQ(std::string(q.GetCString()), "/tmp/" + longName);

    ByteString r("/tmp");
    AppendToPath(&r, "../etc/./passwd");
    EXPECT_EQ(std::string(r.GetCString()), "/etc/passwd");

    // A path holding an embedded NUL comes back empty.
    ByteString bad("a\0b", 3, 0);
    MakePathAbsolute(&bad);
    EXPECT_EQ(bad.GetLength(), 0);
}

TEST(FileUtilTest, Latin1ToUtf8) {
    EXPECT_EQ(Take(Latin1ToUtf8("abc")), "abc");
    // Each byte from 0x80 to 0xFF becomes two UTF-8 bytes, so 0xE9 becomes C3 A9 and 0xFF becomes
    // C3 BF.
    EXPECT_EQ(Take(Latin1ToUtf8("caf\xe9 \xff\x80")), "caf\xc3\xa9 \xc3\xbf\xc2\x80");
}

class ReadFileLineTest : public ::testing::Test {
protected:
    // Open writes the bytes to an anonymous temporary file and rewinds it. Each test opens one
    // file, which TearDown closes.
    std::FILE* Open(const std::string& bytes) {
        file_ = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        std::rewind(file_);
        return file_;
    }
    void TearDown() override {
        if (file_) std::fclose(file_);
    }
    std::FILE* file_ = nullptr;
};

TEST_F(ReadFileLineTest, KeepsLineEnds) {
    std::FILE* f = Open("ab\r\ncd");
    char buf[32];
    ASSERT_NE(ReadFileLine(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "ab\r\n");
    ASSERT_NE(ReadFileLine(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "cd");
    EXPECT_EQ(ReadFileLine(buf, sizeof buf, f), nullptr);
}

TEST_F(ReadFileLineTest, CarriageReturnAloneAndFullBuffer) {
    std::FILE* f = Open("a\rb\nc\r\nxyz");
    // A buffer of size 3 holds two characters plus the terminator.
    char buf[3];
    ASSERT_NE(ReadFileLine(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "a\r");
    ASSERT_NE(ReadFileLine(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "b\n");
    // "c\r" fills the buffer; the LF is pushed back and read as its own line.
    ASSERT_NE(ReadFileLine(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "c\r");
    ASSERT_NE(ReadFileLine(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "\n");
    ASSERT_NE(ReadFileLine(buf, sizeof buf, f), nullptr);
    // A line longer than the buffer is split across calls, so "xyz" comes back as "xy" and then
    // "z".
    EXPECT_STREQ(buf, "xy");
    ASSERT_NE(ReadFileLine(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "z");
    EXPECT_EQ(ReadFileLine(buf, sizeof buf, f), nullptr);
}

// Size 1 leaves room only for the terminator and size 0 leaves none. Both must return nullptr
// instead of an empty line that never moves the file position.
TEST_F(ReadFileLineTest, TinyBufferCannotLoopForever) {
    std::FILE* f = Open("abc");
    char buf[1];
    EXPECT_EQ(ReadFileLine(buf, 1, f), nullptr);
    EXPECT_EQ(ReadFileLine(buf, 0, f), nullptr);
}

TEST(FileUtilTest, OpenFileUtf8) {
    // The name holds a non-ASCII UTF-8 character, and the process ID keeps parallel runs from
    // sharing the file.
    std::string path = std::filesystem::temp_directory_path().string() + "/kompax_\xc3\xa9_" +
                       std::to_string(getpid()) + ".txt";
    std::FILE* f = OpenFileUtf8(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    f = OpenFileUtf8(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'x');
    std::fclose(f);
    std::remove(path.c_str());
    // Opening a file that does not exist for reading returns nullptr.
    EXPECT_EQ(OpenFileUtf8((path + ".missing").c_str(), "rb"), nullptr);
}

}  // namespace
