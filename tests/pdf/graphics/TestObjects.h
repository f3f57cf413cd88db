// Test helpers: PDF objects parsed from text (streams included), and a
// collector of the library's error messages.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/PdfLexer.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/PdfParser.h"
#include "tests/pdf/core/RunReportSink.h"

// Owns parsed objects and the texts their streams read from.
class ObjectPool {
public:
    ObjectPool() = default;
    ~ObjectPool() {
        for (auto& o : objects_) o->Free();
    }
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // Parses one object (no references are resolved: there is no table).
    PdfObject* Parse(const std::string& text) {
        texts_.push_back(text);
        const std::string& buf = texts_.back();
        Stream* str = new MemStream(buf.data(), 0, static_cast<uint32_t>(buf.size()), nullptr);
        PdfParser parser(nullptr, new PdfLexer(nullptr, str), true);
        objects_.push_back(std::make_unique<PdfObject>());
        parser.GetObject(objects_.back().get());
        return objects_.back().get();
    }

    // A stream object with the given dictionary entries and data.
    PdfObject* ParseStream(const std::string& dictBody, const std::string& data) {
        return Parse("<< " + dictBody + " /Length " + std::to_string(data.size()) +
                     " >>\nstream\n" + data + "\nendstream\n");
    }

private:
    std::deque<std::string> texts_;
    std::vector<std::unique_ptr<PdfObject>> objects_;
};

// Collects the messages reported while it exists.
class ErrorCapture {
public:
    ErrorCapture() : sink_(&ErrorCapture::Receive, this) {}
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    const std::vector<std::string>& Messages() const { return messages_; }
    const std::vector<ErrorCategory>& Categories() const { return categories_; }
    bool Has(const std::string& msg) const {
        for (const auto& m : messages_) {
            if (m == msg) return true;
        }
        return false;
    }
    void Clear() {
        messages_.clear();
        categories_.clear();
    }

private:
    static void Receive(void* data, ErrorCategory category, long long, const char* message) {
        auto* self = static_cast<ErrorCapture*>(data);
        self->messages_.push_back(message);
        self->categories_.push_back(category);
    }

    std::vector<std::string> messages_;
    std::vector<ErrorCategory> categories_;
    pdftest::RunReportSink sink_;
};
