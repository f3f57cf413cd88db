// Shared by the graphics fuzz targets: a few parameter bytes from the front of
// the input, and the rest parsed as one PDF object (streams included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzRun.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/PdfLexer.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/PdfParser.h"
#include "pdf/core/Stream.h"

class GraphicsFuzzInput {
public:
    GraphicsFuzzInput(const uint8_t* data, size_t size, size_t paramBytes) : run_(16u << 20) {
        size_t n = size < paramBytes ? size : paramBytes;
        params_.assign(reinterpret_cast<const char*>(data), n);
        params_.resize(paramBytes, '\0');
        text_.assign(reinterpret_cast<const char*>(data) + n, size - n);
        Stream* str = new MemStream(text_.data(), 0, static_cast<uint32_t>(text_.size()), nullptr);
        PdfParser parser(nullptr, new PdfLexer(nullptr, str), true);
        parser.GetObject(&obj_);
    }
    ~GraphicsFuzzInput() { obj_.Free(); }
    GraphicsFuzzInput(const GraphicsFuzzInput&) = delete;
    GraphicsFuzzInput& operator=(const GraphicsFuzzInput&) = delete;

    const PdfObject* Object() const { return &obj_; }
    uint8_t Param(size_t i) const { return static_cast<uint8_t>(params_[i]); }

private:
    // First, so that it stands while the object is parsed and freed.
    FuzzRun run_;
    std::string params_;
    std::string text_;  // the streams of obj_ read from it
    PdfObject obj_;
};
