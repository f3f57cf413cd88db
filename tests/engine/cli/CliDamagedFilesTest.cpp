// pdfkompax-cli -noimage over the damaged fixtures (tests/fixtures/damaged): every one
// gives an output that qpdf checks without an error or a warning, with the pages built
// into the fixture. Skipped without qpdf.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/EtsTestPdf.h"
#include "tests/support/KompaxTest.h"
#include "tests/support/ShellCommand.h"

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

using kompax_test::Shell;

TEST(CliDamagedFiles, OutputsPassQpdfCheckWithTheirPages) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    const fs::path fixtures = fs::path(KOMPAX_FIXTURES_DIR) / "damaged";
    std::ifstream expected(fixtures / "expected.tsv");
    ASSERT_TRUE(expected);
    const fs::path scratch =
        fs::temp_directory_path() / ("kompax-cli-damaged-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    int checked = 0;
    for (std::string line; std::getline(expected, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, pages;
        std::getline(fields, name, '\t');
        std::getline(fields, pages, '\t');
        SCOPED_TRACE(name);
        const std::string in = (fixtures / name).string();
        const std::string out = (scratch / name).string();
        int status = 0;
        const std::string said = Shell(
            std::string(KOMPAX_CLI_PATH) + " -noimage " + Quote(in) + " " + Quote(out), &status);
        ASSERT_TRUE(status == 0) << said;
        // Detail messages stay out of the default output.
        EXPECT_EQ(said.find("Removing unused obj"), std::string::npos) << said;
        const std::string check = Shell("qpdf --check " + Quote(out), &status);
        EXPECT_TRUE(status == 0) << check;
        EXPECT_EQ(Shell("qpdf --show-npages " + Quote(out)), pages + "\n");
        ++checked;
    }
    EXPECT_EQ(checked, 9);
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

// A "Hello PDF-world!" page whose object 3 (the page) gained a stray "%%EOF" line after the
// cross-reference table was written, as files cut and patched by hand do: the content stream
// and the font lie six bytes past their recorded offsets. The output keeps them: it renders
// as MuPDF renders the input, which it repairs.
TEST(CliDamagedFiles, MisplacedObjectsAreKeptAndRenderAsMuPdfRendersTheInput) {
    KOMPAX_REQUIRE_TOOL("mutool");
    KOMPAX_REQUIRE_TOOL("qpdf");
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R\n"
        "/Resources << /Font << /F1 5 0 R >> >> >>");
    pdf.AddStream("<< >>", "BT /F1 24 Tf 20 40 Td (Hello PDF-world!) Tj ET");
    pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string bytes = pdf.Bytes();
    const std::string at = "/Contents 4 0 R\n";
    bytes.insert(bytes.find(at) + at.size(), "%%EOF\n");
    // The table itself is found where "startxref" says.
    const size_t startxref = bytes.rfind("startxref\n") + 10;
    bytes.replace(startxref, bytes.find('\n', startxref) - startxref,
                  std::to_string(bytes.rfind("xref\n0 ")));
    const fs::path dir = ::kompax_test::ScratchDir();
    const std::string in = (dir / "stray-eof.pdf").string();
    const std::string out = (dir / "stray-eof-out.pdf").string();
    std::ofstream(in, std::ios::binary) << bytes;

    int status = 0;
    const std::string said =
        Shell(std::string(KOMPAX_CLI_PATH) + " -noimage " + Quote(in) + " " + Quote(out), &status);
    ASSERT_TRUE(status == 0) << said;
    const std::string check = Shell("qpdf --check " + Quote(out), &status);
    EXPECT_TRUE(status == 0) << check;

    auto render = [&](const std::string& file, const std::string& pgm) {
        const std::string text = Shell(
            "mutool draw -q -r 72 -c gray -o " + Quote(pgm) + " " + Quote(file) + " 1", &status);
        EXPECT_TRUE(status == 0) << text;
        std::ifstream f(pgm, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    const std::string expected = render(in, (dir / "in.pgm").string());
    const std::string got = render(out, (dir / "out.pgm").string());
    // The input's page is not blank: the text is there to lose.
    ASSERT_GT(expected.size(), 300u * 100u);
    size_t dark = 0;
    for (size_t i = expected.size() - 300 * 100; i < expected.size(); ++i)
        dark += static_cast<unsigned char>(expected[i]) < 128;
    EXPECT_GT(dark, 100u);
    EXPECT_TRUE(got == expected) << "the output's page renders differently from the input's";
}

}  // namespace
