#include "engine/images/EtsWriteImage.h"

#include <sys/types.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/EtsLog.h"
#include "engine/EtsStatusCallbacks.h"
#include "engine/encoders/ImageCompress.h"
#include "engine/encoders/ImageRowReader.h"
#include "engine/options/EtsOptions.h"
#include "engine/scale/Scale.h"
#include "engine/scan/EtsImageParams.h"
#include "engine/scan/EtsObjectInfo.h"
#include "engine/writer/PdfWriter.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/Stream.h"
#include "pdf/graphics/JPXStream.h"

namespace {

// The largest row and the largest image (in decoded bytes) the callback takes on; larger
// ones are copied as they are.
constexpr int64_t kMaxRowBytes = int64_t(64) << 20;
constexpr int64_t kMaxSide = 1 << 20;

// Hands the encoder's bytes to the writer's stream path.
class WriterSink : public ImageSink {
public:
    explicit WriterSink(PdfWriter* writer) : writer_(writer) {}
    int32_t StreamSink(int32_t num, uint8_t* data, int32_t length, int32_t op) override {
        return writer_->StreamSink(num, data, length, op);
    }

private:
    PdfWriter* writer_;
};

// Keys that describe the input's encoding or that the callback writes itself; every other key
// of the image dictionary is written as it was. /ColorTransform belongs in /DecodeParms, but some
// writers put it beside /Filter, where it would contradict the new data's own.
bool Rewritten(const char* key) {
    static const char* const kKeys[] = {
        "Type",        "Subtype", "Length",        "Filter",
        "DecodeParms", "Width",   "Height",        "BitsPerComponent",
        "ColorSpace",  "Decode",  "ImageMask",     "Mask",
        "SMask",       "DL",      "ColorTransform"};
    for (const char* k : kKeys) {
        if (std::strcmp(key, k) == 0) return true;
    }
    return false;
}

void Log(const EtsLogMessage& message) {
    ets_log(message);
}

void LogError(const char* text) {
    ets_log_plain(ETS_LOG_ERROR, text);
}

void PutText(PdfWriter* writer, const std::string& text) {
    writer->Put(text.data(), text.size());
}

// The /Decode array as numbers; empty when absent or not an array of numbers.
std::vector<double> ReadDecode(PdfDict* dict) {
    std::vector<double> values;
    PdfObject arr;
    dict->Lookup("Decode", &arr);
    if (arr.IsArray()) {
        for (int i = 0; i < arr.ArrayGetLength() && i < 64; ++i) {
            PdfObject v;
            arr.ArrayGet(i, &v);
            if (v.IsNumber()) {
                values.push_back(v.GetNumber());
            } else {
                values.clear();
                v.Free();
                break;
            }
            v.Free();
        }
    }
    arr.Free();
    return values;
}

bool SmaskHasMatte(PdfDict* dict) {
    PdfObject smask, matte;
    dict->Lookup("SMask", &smask);
    bool has = false;
    if (smask.IsStream() && smask.StreamGetDict()) {
        smask.StreamGetDict()->LookupNoFetch("Matte", &matte);
        has = !matte.IsNull() && !matte.IsNone();
        matte.Free();
    }
    smask.Free();
    return has;
}

std::string FormatNumber(double v) {
    char text[64];
    if (v == std::floor(v) && std::fabs(v) < 2e9)
        std::snprintf(text, sizeof(text), "%d", int(v));
    else
        std::snprintf(text, sizeof(text), "%.4f", v);
    // Numbers never follow the process locale.
    for (char* p = text; *p; ++p) {
        if (*p == ',') *p = '.';
    }
    return text;
}

struct ScaledSize {
    bool scale = false;
    int width = 0;
    int height = 0;
};

// The output size of an image at the class's resolution (both axes), given the resolutions
// at which the image is drawn.
ScaledSize DecideSize(const EtsImageClassOptions& cls, int w, int h, double xdpi, double ydpi) {
    ScaledSize s;
    s.width = w;
    s.height = h;
    if (!cls.downsample || cls.resolution <= 0 || xdpi <= 0 || ydpi <= 0) return s;
    const double limit = cls.threshold * cls.resolution + 0.5;
    if (!(limit < xdpi || limit < ydpi)) return s;
    const double nw = ets_downsampled_side(w, xdpi, cls.resolution);
    const double nh = ets_downsampled_side(h, ydpi, cls.resolution);
    if (nw > double(kMaxSide) || nh > double(kMaxSide)) return s;
    s.scale = true;
    s.width = int(nw);
    s.height = int(nh);
    return s;
}

}  // namespace

double ets_downsampled_side(int side, double dpi, double target) {
    const double exact = double(side) / dpi * target;
    // A quotient a hair off an integer is that integer: 2550 px at 300 dpi to 150 dpi may
    // compute as 1274.9999999 and must not lose a pixel.
    const double nearest = std::round(exact);
    double n = std::fabs(exact - nearest) <= 1e-6 ? nearest : std::trunc(exact);
    if (side == 1 || !(n >= 1)) n = 1;
    return n;
}

int32_t ets_write_image(PdfWriter* writer, int32_t num, int32_t gen, void* /*data*/) {
    if (!writer || !writer->doc || !writer->options) return -1;
    EtsOptions& options = *writer->options;
    const EtsStatusCallbacks* cb = options.callbacks;
    CrossRefTable* xref = writer->doc->GetXRef();
    EtsObjectInfo* row = ets_object_row(options, num);
    if (!xref || !row) return -1;

    PdfObject obj;
    xref->Fetch(num, gen, &obj);
    struct Freer {
        PdfObject& o;
        ~Freer() { o.Free(); }
    } freer{obj};
    PdfDict* dict = obj.StreamGetDict();
    if (!obj.IsStream() || !dict || !obj.GetStream()) {
        Log(ets_log_template_message(ETS_LOG_INFO, "Object %[obj_id] isn't a stream")
                .Int("obj_id", num));
        return -1;
    }
    const EtsImageParams p = ets_read_image_params(&obj);
    const int b = p.bits;
    const int n = p.imageMask ? 1 : p.components;
    if (b != 1 && b != 8 && b != 16) {
        Log(ets_log_template_message(ETS_LOG_ERROR, "Error: %[bits]-bit images aren't supported")
                .Int("bits", b));
        return -2;
    }
    if (p.width < 1 || p.height < 1 || p.width > kMaxSide || p.height > kMaxSide || n < 1 || n > 32)
        return -2;
    // Data kept outside the file is copied; so is a JPEG 2000 image that carries its own soft
    // mask in the data (/SMaskInData), which no other encoding could keep.
    {
        PdfObject f;
        dict->LookupNoFetch("F", &f);
        const bool external = !f.IsNull() && !f.IsNone();
        f.Free();
        if (external) return -2;
        PdfObject inData;
        dict->Lookup("SMaskInData", &inData);
        const bool maskInData =
            !(inData.IsNull() || inData.IsNone() || (inData.IsNumber() && inData.GetNumber() == 0));
        inData.Free();
        if (maskInData && p.filterName == "JPXDecode") return -2;
    }

    bool colorTransform = options.colorTransform;
    std::string csName = p.colorSpaceName;
    if (!p.imageMask && !p.indexed) {
        if (csName == "ICCBased") {
            csName = n == 4 ? "DeviceCMYK" : n == 3 ? "DeviceRGB" : "DeviceGray";
        } else if (csName == "DeviceN") {
            colorTransform = false;
        } else if (csName == "Lab") {
            // Lab samples are not device colour: re-encoding them lossily (or with a colour
            // transform) changes the colours, so the image is kept.
            Log(ets_log_template_message(ETS_LOG_ERROR,
                                         "Error: Unsupported colorspace %[colorspace]")
                    .Text("colorspace", csName));
            return -2;
        } else if (csName != "DeviceGray" && csName != "CalGray" && csName != "DeviceRGB" &&
                   csName != "CalRGB" && csName != "DeviceCMYK" && csName != "Separation") {
            Log(ets_log_template_message(ETS_LOG_ERROR,
                                         "Error: Unsupported colorspace %[colorspace]")
                    .Text("colorspace", csName));
            return -2;
        }
    }

    const std::vector<double> decode = ReadDecode(dict);
    bool nonDefaultDecode = false;
    bool flippedDecode = decode.size() >= size_t(2 * n);
    for (int i = 0; i < n && size_t(2 * i + 1) < decode.size(); ++i) {
        if (decode[size_t(2 * i)] != 0 || decode[size_t(2 * i + 1)] != 1) nonDefaultDecode = true;
        if (!(decode[size_t(2 * i)] == 1 && decode[size_t(2 * i + 1)] == 0)) flippedDecode = false;
    }
    bool colorKey = false;
    {
        PdfObject mask;
        dict->LookupNoFetch("Mask", &mask);
        colorKey = mask.IsArray();
        mask.Free();
        PdfObject matte;
        dict->LookupNoFetch("Matte", &matte);
        if (!matte.IsNull() && !matte.IsNone()) colorKey = true;
        matte.Free();
    }
    // An image and its soft mask with /Matte must keep equal sizes: neither is resampled.
    bool matteBound = SmaskHasMatte(dict);
    {
        PdfObject matte;
        dict->LookupNoFetch("Matte", &matte);
        if (!matte.IsNull() && !matte.IsNone()) matteBound = true;
        matte.Free();
    }

    const int outBits = b == 16 ? 8 : b;
    const EtsImageClass klass = ets_image_class(b, n, p.indexed);
    const EtsImageClassOptions& cls = ets_class_options(options, klass);

    // A mask is drawn over its owner's area: its own resolution follows from the owner's
    // measure and the two widths, so that mask and owner stay aligned after resampling.
    double xdpi = row->xResolution;
    double ydpi = row->yResolution;
    if (row->mask && row->owner > 0) {
        const EtsObjectInfo* owner = ets_object_row(options, row->owner);
        if (owner && owner->width > 0 && owner->height > 0) {
            xdpi = xdpi * double(p.width) / double(owner->width);
            ydpi = ydpi * double(p.height) / double(owner->height);
        }
    }
    ScaledSize size = matteBound ? ScaledSize{false, p.width, p.height}
                                 : DecideSize(cls, p.width, p.height, xdpi, ydpi);
    const char* filter = cls.scaleFilter ? cls.scaleFilter : "bicubic";
    if (b == 1 || p.indexed || colorKey) filter = "point";
    scale_state* scaler = nullptr;
    struct ScaleFreer {
        scale_state*& s;
        ~ScaleFreer() {
            if (s) scale_free(s);
        }
    } scaleFreer{scaler};
    const int64_t inRowBytes =
        b == 1 ? (int64_t(p.width) * n + 7) / 8 : int64_t(p.width) * n * (b / 8);
    if (inRowBytes > kMaxRowBytes) return -2;
    if (size.scale) {
        if (p.indexed && (p.width < 10 || p.height < 10)) {
            size = ScaledSize{false, p.width, p.height};
        } else {
            const int64_t outRowBytes = outBits == 1 ? (int64_t(size.width) * n + 7) / 8
                                                     : int64_t(size.width) * n * (outBits / 8);
            if (outRowBytes > kMaxRowBytes) return -2;
            scaler = scale_init(0, 0, b, b * n, int(inRowBytes * 8), 0, 0, p.height, p.width,
                                size.height, size.width, 0, 0, filter, 0, 0, outBits, outBits * n,
                                int(outRowBytes * 8), n);
            if (!scaler) {
                LogError("Error: couldn't init scale library");
                return -1;
            }
        }
        if (options.verbose && cb) {
            if (scaler) {
                Log(ets_log_template_message(
                        ETS_LOG_INFO,
                        "Scaling obj %[obj_id] from [%[xdpi|%.2f], %[ydpi|%.2f]] dpi to "
                        "%[dpi|%.2f] dpi using %[filter]")
                        .Int("obj_id", num)
                        .Real("xdpi", xdpi)
                        .Real("ydpi", ydpi)
                        .Real("dpi", cls.resolution)
                        .Text("filter", filter));
            } else {
                Log(ets_log_template_message(ETS_LOG_INFO,
                                             "Not scaling obj %[obj_id]: [%[xdpi|%.2f], "
                                             "%[ydpi|%.2f]] dpi")
                        .Int("obj_id", num)
                        .Real("xdpi", xdpi)
                        .Real("ydpi", ydpi));
            }
            ets_cb_check(cb);
        }
    }
    const int W2 = size.width;
    const int H2 = size.height;

    // The compression, from the class's choice down to what the data allows.
    int code = cls.encode ? cls.compression : ETS_COMPRESSION_NONE;
    if ((p.indexed || colorKey) && code != ETS_COMPRESSION_NONE) code = ETS_COMPRESSION_FLATE;
    if (outBits == 1) {
        // 1-bit data goes only to the codecs made for it.
        if (code != ETS_COMPRESSION_NONE && code != ETS_COMPRESSION_CCITT_G3 &&
            code != ETS_COMPRESSION_CCITT_G4 && code != ETS_COMPRESSION_LZW &&
            code != ETS_COMPRESSION_RUNLENGTH && code != ETS_COMPRESSION_FLATE &&
            code != ETS_COMPRESSION_JBIG2)
            code = ETS_COMPRESSION_FLATE;
        if (n > 1 && code != ETS_COMPRESSION_NONE) code = ETS_COMPRESSION_FLATE;
        if ((code == ETS_COMPRESSION_CCITT_G3 || code == ETS_COMPRESSION_CCITT_G4) && W2 > 32000)
            code = ETS_COMPRESSION_FLATE;
    } else if (code == ETS_COMPRESSION_CCITT_G3 || code == ETS_COMPRESSION_CCITT_G4 ||
               code == ETS_COMPRESSION_JBIG2) {
        code = ETS_COMPRESSION_FLATE;
    }
    if (W2 <= 9 && H2 <= 9) {
        code = ETS_COMPRESSION_NONE;
    } else {
        if (code == ETS_COMPRESSION_DCT && n > 4) code = ETS_COMPRESSION_FLATE;
        if (code == ETS_COMPRESSION_JPX && (n == 2 || n > 4 || W2 < 64 || H2 < 64 ||
                                            csName == "DeviceN" || csName == "Separation"))
            code = n > 4 ? ETS_COMPRESSION_FLATE : ETS_COMPRESSION_DCT;
    }
    // Only a full flip is folded into JPEG 2000 data; any other /Decode is kept as it is.
    const bool invert = code == ETS_COMPRESSION_JPX && flippedDecode && nonDefaultDecode;

    WriterSink sink(writer);
    ImageCompress encoder;
    if (!encoder.Init(&sink, num, uint16_t(code), W2, H2, outBits, n, options.colorPredictor,
                      colorTransform)) {
        LogError("Error: Can't create ImageCompress object");
        return -1;
    }
    encoder.colorSpace = csName;
    if (code == ETS_COMPRESSION_DCT) encoder.SetJpegQuality(cls.jpegQuality);
    if (code == ETS_COMPRESSION_FLATE) encoder.SetZipQuality(cls.flateLevel);
    if (code == ETS_COMPRESSION_JPX) encoder.SetJpxQuality(cls.jpxQuality);

    // The dictionary.
    PutText(writer, std::to_string(num) + " " + std::to_string(gen) + " obj\n");
    writer->Put("<</Type/XObject/Subtype/Image");
    if (p.imageMask) writer->Put("/ImageMask true");
    for (int i = 0; i < dict->GetLength(); ++i) {
        const char* key = dict->KeyAt(i);
        if (!key || Rewritten(key)) continue;
        if (options.removeMetadata && std::strcmp(key, "Metadata") == 0) continue;
        PdfObject value;
        dict->ValueAtNoFetch(i, &value);
        if (value.IsCmd() || value.IsError() || value.IsEOF() || value.IsNone() ||
            (value.IsRef() && writer->StateOf(value.GetRefNum()) == Removed)) {
            value.Free();
            continue;
        }
        writer->WriteName(key);
        writer->Put(" ");
        value.originNum = num;
        writer->WriteObject(&value);
        value.Free();
    }
    if (!p.imageMask) {
        PutText(writer, "/BitsPerComponent " + std::to_string(outBits));
        PdfObject cs;
        dict->LookupNoFetch("ColorSpace", &cs);
        writer->Put("/ColorSpace ");
        cs.originNum = num;
        writer->WriteObject(&cs);
        cs.Free();
    }
    static const char* const kFilterNames[] = {
        nullptr, nullptr, "RunLength", "CCITTFax", "CCITTFax", "LZW", nullptr, "DCT", "Flate"};
    if (code == ETS_COMPRESSION_JPX)
        writer->Put("/Filter/JPXDecode");
    else if (code == ETS_COMPRESSION_JBIG2)
        writer->Put("/Filter/JBIG2Decode");
    else if (code > 1 && code <= 8 && kFilterNames[code])
        PutText(writer, std::string("/Filter/") + kFilterNames[code] + "Decode");
    // Room for any 32-bit length.
    writer->Put("/Length ");
    const int64_t lengthPos = writer->Tell();
    writer->Put("          ");
    PutText(writer, "/Width " + std::to_string(W2) + "/Height " + std::to_string(H2));
    std::vector<double> outDecode = decode;
    bool writeDecode = nonDefaultDecode && !invert;
    if (code == ETS_COMPRESSION_CCITT_G3 || code == ETS_COMPRESSION_CCITT_G4) {
        PutText(writer, std::string("/DecodeParms<</K ") +
                            (code == ETS_COMPRESSION_CCITT_G4 ? "-1" : "0") + "/Columns " +
                            std::to_string(W2) + "/Rows " + std::to_string(H2) +
                            "/EndOfBlock false");
        if (outDecode.size() >= 2) {
            std::swap(outDecode[0], outDecode[1]);
            writeDecode = !(outDecode[0] == 0 && outDecode[1] == 1);
        } else {
            writer->Put("/BlackIs1 true");
        }
        writer->Put(">>");
    } else if (code == ETS_COMPRESSION_DCT) {
        if (options.colorTransform && n == 3 && colorTransform)
            writer->Put("/DecodeParms<</ColorTransform 1>>");
        else if (n == 3)
            writer->Put("/DecodeParms<</ColorTransform 0>>");
    } else if (code == ETS_COMPRESSION_FLATE && encoder.Predictor() == 2) {
        PutText(writer, "/DecodeParms<</Predictor 2/Colors " + std::to_string(n) +
                            "/BitsPerComponent " + std::to_string(outBits) + "/Columns " +
                            std::to_string(W2) + ">>");
    }
    if (writeDecode) {
        std::string text = "/Decode[";
        for (size_t i = 0; i < outDecode.size() && i < size_t(2 * n); ++i) {
            if (i) text += " ";
            text += FormatNumber(outDecode[i]);
        }
        PutText(writer, text + "]");
    }
    for (const char* key : {"Mask", "SMask"}) {
        PdfObject value;
        dict->LookupNoFetch(key, &value);
        if (!value.IsNull() && !value.IsNone() && !value.IsError() && !value.IsCmd()) {
            PutText(writer, std::string("/") + key + " ");
            value.originNum = num;
            writer->WriteObject(&value);
        }
        value.Free();
    }
    writer->Put(">>\nstream\n");

    // The rows.
    Stream* str = obj.GetStream();
    str->reset();
    if (str->getStreamKind() == kindJPX) {
        // JPEG 2000 data describes its own size, components and precision; samples are only
        // taken when they are the rows the dictionary announces.
        const JPXStream* jpx = dynamic_cast<const JPXStream*>(str);
        if (!jpx || jpx->Width() != p.width || jpx->Height() != p.height ||
            jpx->Components() != n || jpx->BitsPerComponent() != b) {
            str->close();
            return -2;
        }
    }
    ImageRowReader reader(str, size_t(inRowBytes), invert);
    std::vector<uint8_t> inRow(static_cast<size_t>(inRowBytes));
    std::vector<uint8_t> outRow;
    if (b == 16) outRow.resize(size_t(p.width) * size_t(n));
    uint8_t* scaled = nullptr;
    std::vector<uint8_t> scaledBuffer;
    if (scaler) {
        const int64_t outRowBytes =
            outBits == 1 ? (int64_t(W2) * n + 7) / 8 : int64_t(W2) * n * (outBits / 8);
        const int rows = scale_max_rows_per_input(scaler);
        scaledBuffer.resize(size_t(outRowBytes) * size_t(rows > 0 ? rows : 1));
        scaled = scaledBuffer.data();
    }
    const size_t outRowBytes = outBits == 1 ? (size_t(W2) * size_t(n) + 7) / 8
                                            : size_t(W2) * size_t(n) * size_t(outBits / 8);
    bool ok = true;
    for (int y = 0; y < p.height && ok; ++y) {
        reader.ReadRow(inRow.data());
        if (reader.EndedEarly()) break;
        if (scaler) {
            int first = 0, count = 0;
            uint8_t* outPtr = scaled;
            if (!scale_do(scaler, inRow.data(), b, y, 1, &outPtr, outBits, &first, &count)) {
                LogError("Error: scale_do failed");
                ok = false;
                break;
            }
            for (int r = 0; r < count && ok; ++r) {
                if (!encoder.WriteScanline(outPtr + size_t(r) * outRowBytes)) ok = false;
            }
        } else if (b == 16) {
            ImageRowReader::KeepHighBytes(inRow.data(), outRow.size(), outRow.data());
            if (!encoder.WriteScanline(outRow.data())) ok = false;
        } else {
            if (!encoder.WriteScanline(inRow.data())) ok = false;
        }
        if (!ok && encoder.Error().size()) LogError("Error: WriteScanline failed");
    }
    const bool damaged = reader.EndedEarly() || str->IsDamaged();
    if (ok && scaler && !damaged) {
        int first = 0, count = 0;
        uint8_t* outPtr = scaled;
        if (!scale_flush(scaler, &outPtr, outBits, &first, &count)) {
            ok = false;
        } else {
            for (int r = 0; r < count && ok; ++r) {
                if (!encoder.WriteScanline(outPtr + size_t(r) * outRowBytes)) ok = false;
            }
        }
    }
    str->close();
    if (damaged) {
        // A raster that ends early or decodes with damage is never written padded: the writer
        // keeps the input image.
        if (cb) {
            Log(ets_log_template_message(ETS_LOG_WARNING,
                                         "Warning: Raster data for image %[image_num] ended early")
                    .Int("image_num", num));
            ets_cb_check(cb);
        }
        return -1;
    }
    if (!ok || !encoder.Finish() || writer->Failed()) return -1;
    if (encoder.bytesWritten <= 0 || encoder.bytesWritten > INT32_MAX) return -1;
    writer->Put("\nendstream\nendobj\n");
    row->newLength = int32_t(encoder.bytesWritten);
    const int64_t end = writer->Tell();
    char field[16];
    std::snprintf(field, sizeof(field), "%10d", int(encoder.bytesWritten));
    if (fseeko(writer->out, off_t(lengthPos), SEEK_SET) != 0) return -1;
    writer->Put(field, 10);
    if (fseeko(writer->out, off_t(end), SEEK_SET) != 0) return -1;
    return writer->Failed() ? -1 : int32_t(encoder.bytesWritten);
}
