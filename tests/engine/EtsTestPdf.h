// Small PDF files for the engine's tests, built with correct offsets from object bodies.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ShellCommand.h"

class EtsTestPdf {
public:
    // Adds the next object; answers its number.
    int Add(const std::string& body) {
        bodies_.push_back(body);
        return int(bodies_.size());
    }
    // A stream object: dict is "<< ... >>"; /Length is added.
    int AddStream(const std::string& dict, const std::string& data) {
        std::string d = dict.substr(0, dict.rfind(">>"));
        return Add(d + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                   "\nendstream");
    }
    // A free cross-reference entry at the next number.
    int AddFree() {
        bodies_.push_back(std::string());
        free_.push_back(int(bodies_.size()));
        return int(bodies_.size());
    }
    std::string Bytes(const std::string& trailerExtra = "") const {
        std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < bodies_.size(); ++i) {
            offsets.push_back(pdf.size());
            if (IsFree(int(i + 1))) continue;
            pdf += std::to_string(i + 1) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
        }
        const size_t x = pdf.size();
        pdf += "xref\n0 " + std::to_string(bodies_.size() + 1) + "\n0000000000 65535 f \n";
        for (size_t i = 0; i < offsets.size(); ++i) {
            char line[32];
            if (IsFree(int(i + 1)))
                std::snprintf(line, sizeof(line), "0000000000 00001 f \n");
            else
                std::snprintf(line, sizeof(line), "%010zu 00000 n \n", offsets[i]);
            pdf += line;
        }
        pdf += "trailer\n<< /Size " + std::to_string(bodies_.size() + 1) + " /Root 1 0 R " +
               trailerExtra + ">>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
        return pdf;
    }
    // Writes the file under the temporary folder; answers its path.
    std::string Write(const std::string& name, const std::string& trailerExtra = "") const {
        const std::string path = TempPath(name + ".pdf");
        std::ofstream(path, std::ios::binary) << Bytes(trailerExtra);
        return path;
    }
    static std::string TempPath(const std::string& name) {
        return (std::filesystem::temp_directory_path() /
                ("kompax-scan-" + std::to_string(getpid()) + "-" + name))
            .string();
    }

private:
    bool IsFree(int num) const {
        for (int f : free_) {
            if (f == num) return true;
        }
        return false;
    }
    std::vector<std::string> bodies_;
    std::vector<int> free_;
};

// A one-page file whose page (object 3) draws the image object 5 and holds a Square annotation
// (6) whose appearance (7) draws the image object 8, which the page's content does not: the
// scan finds that image only when annotations are drawn. The page's content also holds an
// operator the reading library does not know (it reports it). The images are given as their
// dictionaries and samples.
inline EtsTestPdf EtsPageWithAnnotationImage(const std::string& pageImageDict,
                                             const std::string& pageImageData,
                                             const std::string& annotationImageDict,
                                             const std::string& annotationImageData) {
    EtsTestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << /XObject << /Im1 5 0 R >> >> /Annots [6 0 R] >>");
    pdf.AddStream("<< >>", "q 100 0 0 100 0 0 cm /Im1 Do Q 1 2 kompaxUnknownOp");
    pdf.AddStream(pageImageDict, pageImageData);
    pdf.Add("<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /F 4 /AP << /N 7 0 R >> >>");
    pdf.AddStream(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
        "/Resources << /XObject << /Im2 8 0 R >> >> >>",
        "q 100 0 0 100 0 0 cm /Im2 Do Q");
    pdf.AddStream(annotationImageDict, annotationImageData);
    return pdf;
}

// EtsPageWithAnnotationImage with two 60 x 60 gray images; the offset of its cross-reference
// table is wrong, so the library rebuilds the table (and reports that too).
inline std::string EtsDamagedPdfWithAnnotation() {
    std::string gray(60 * 60, '\x80');
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = char((i * 7) & 0xff);
    const std::string grayDict =
        "<< /Type /XObject /Subtype /Image /Width 60 /Height 60 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 >>";
    const EtsTestPdf pdf = EtsPageWithAnnotationImage(grayDict, gray, grayDict, gray);
    std::string bytes = pdf.Bytes();
    const size_t at = bytes.rfind("startxref\n") + 10;
    bytes.replace(at, bytes.find('\n', at) - at, "17");
    return bytes;
}
