#include "engine/images/EtsWriteImage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/EtsLog.h"
#include "engine/base/EtsStatusCallbacks.h"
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

void LogError(const char* text) {
    ets_log_plain(ETS_LOG_ERROR, text);
}

// The input object is left to the writer, which copies it, for reason.
ObjWriteOutcome Leave(ObjFateReason reason, const std::string& because) {
    ObjWriteOutcome outcome;
    outcome.reason = reason;
    outcome.detail = because;
    return outcome;
}

ObjWriteOutcome Failed(const std::string& because) {
    return Leave(ObjFateReason::ImageRewriteFailed, because);
}

// One value of the plan's dictionary: a name, array or dictionary follows its key directly,
// any other value after a blank.
void WriteValue(PdfWriter* writer, PdfDict* dict, int32_t num, const EtsPlanValue& value,
                int64_t* lengthPos);

void WriteEntries(PdfWriter* writer, PdfDict* dict, int32_t num,
                  const std::vector<EtsPlanEntry>& entries, int64_t* lengthPos) {
    for (const EtsPlanEntry& e : entries) {
        using Kind = EtsPlanValue::Kind;
        if (e.value.kind == Kind::Input || e.value.kind == Kind::InputLink) {
            PdfObject value;
            dict->LookupNoFetch(e.value.text.c_str(), &value);
            // Copied keys leave out what would write nothing or point at a removed object;
            // the links (colour space, masks) are left out only when absent.
            const bool skip =
                e.value.kind == Kind::Input
                    ? value.IsCmd() || value.IsError() || value.IsEOF() || value.IsNone() ||
                          (value.IsRef() && writer->StateOf(value.GetRefNum()) == Removed)
                    : value.IsNull() || value.IsNone() || value.IsError() || value.IsCmd();
            if (!skip) {
                writer->WriteName(e.key.c_str());
                writer->Put(" ");
                value.originNum = num;
                writer->WriteObject(&value);
            }
            value.Free();
            continue;
        }
        writer->WriteName(e.key.c_str());
        WriteValue(writer, dict, num, e.value, lengthPos);
    }
}

// Room for any 32-bit length.
constexpr int kLengthField = 10;

void WriteValue(PdfWriter* writer, PdfDict* dict, int32_t num, const EtsPlanValue& value,
                int64_t* lengthPos) {
    switch (value.kind) {
        case EtsPlanValue::Kind::Int:
            writer->Put(" ");
            writer->WriteInt(value.number);
            break;
        case EtsPlanValue::Kind::Bool:
            writer->Put(value.number ? " true" : " false");
            break;
        case EtsPlanValue::Kind::Name:
            writer->WriteName(value.text.c_str());
            break;
        case EtsPlanValue::Kind::Reals:
            writer->Put("[");
            for (size_t i = 0; i < value.reals.size(); ++i) {
                if (i) writer->Put(" ");
                writer->WriteReal(value.reals[i]);
            }
            writer->Put("]");
            break;
        case EtsPlanValue::Kind::Dict:
            writer->Put("<<");
            WriteEntries(writer, dict, num, value.entries, lengthPos);
            writer->Put(">>");
            break;
        case EtsPlanValue::Kind::LengthField:
            writer->Put(" ");
            *lengthPos = writer->Tell();
            writer->Put(std::string(kLengthField, ' ').c_str());
            break;
        case EtsPlanValue::Kind::Input:
        case EtsPlanValue::Kind::InputLink:
            break;  // written by WriteEntries
    }
}

struct ScaleFree {
    void operator()(scale_state* s) const { scale_free(s); }
};
using Resampler = std::unique_ptr<scale_state, ScaleFree>;

// The resampler the plan asks for; null when it asks for none or the library refuses.
Resampler MakeResampler(const EtsImagePlan& plan) {
    scale_geometry g;
    g.inBitsPerSample = plan.inBits;
    g.inBitsPerPixel = plan.inBits * plan.components;
    g.inBitsPerRow = int(plan.inRowBytes * 8);
    g.inHeight = plan.inHeight;
    g.inWidth = plan.inWidth;
    g.outHeight = plan.height;
    g.outWidth = plan.width;
    g.filterName = plan.filter;
    g.outBitsPerSample = plan.bits;
    g.outBitsPerPixel = plan.bits * plan.components;
    g.outBitsPerRow = int(plan.outRowBytes * 8);
    g.samples = plan.components;
    return Resampler(scale_init(g));
}

// The object line and the plan's dictionary up to "stream"; answers where the length field
// is (-1 when the plan has none).
int64_t WriteDictionary(PdfWriter* writer, PdfDict* dict, int32_t num, int32_t gen,
                        const EtsImagePlan& plan) {
    writer->WriteInt(num);
    writer->Put(" ");
    writer->WriteInt(gen);
    writer->Put(" obj\n<<");
    int64_t lengthPos = -1;
    WriteEntries(writer, dict, num, plan.entries, &lengthPos);
    writer->Put(">>\nstream\n");
    return lengthPos;
}

enum class PumpResult {
    Done,     // every row went to the encoder
    Unlike,   // the decoded data is not the image the dictionary announces
    Damaged,  // the data ended early or decoded with damage
    Failed,   // the resampler or the encoder failed
};

// Reads the input rows, resamples them when the plan says so and hands the output rows to the
// encoder. The stream is reset here and closed before the answer.
PumpResult PumpRows(Stream* str, const EtsImagePlan& plan, scale_state* scaler,
                    ImageCompress& encoder) {
    const int b = plan.inBits;
    const int n = plan.components;
    const int outBits = plan.bits;
    str->reset();
    if (str->getStreamKind() == kindJPX) {
        // JPEG 2000 data describes its own size, components and precision, known only once
        // decoded; samples are only taken when they are the rows the dictionary announces.
        const JPXStream* jpx = dynamic_cast<const JPXStream*>(str);
        if (!jpx || jpx->Width() != plan.inWidth || jpx->Height() != plan.inHeight ||
            jpx->Components() != n || jpx->BitsPerComponent() != b) {
            str->close();
            return PumpResult::Unlike;
        }
    }
    ImageRowReader reader(str, size_t(plan.inRowBytes), plan.invert);
    std::vector<uint8_t> inRow(static_cast<size_t>(plan.inRowBytes));
    std::vector<uint8_t> outRow;
    if (b == 16) outRow.resize(size_t(plan.inWidth) * size_t(n));
    const size_t outRowBytes = size_t(plan.outRowBytes);
    uint8_t* scaled = nullptr;
    std::vector<uint8_t> scaledBuffer;
    if (scaler) {
        const int rows = scale_max_rows_per_input(scaler);
        scaledBuffer.resize(outRowBytes * size_t(rows > 0 ? rows : 1));
        scaled = scaledBuffer.data();
    }
    bool ok = true;
    for (int y = 0; y < plan.inHeight && ok; ++y) {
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
    if (damaged) return PumpResult::Damaged;
    return ok ? PumpResult::Done : PumpResult::Failed;
}

}  // namespace

ObjWriteOutcome ets_write_image(PdfWriter* writer, int32_t num, int32_t gen, void* data) {
    const EtsImagePlan* planned = static_cast<const EtsImagePlan*>(data);
    if (!writer || !writer->doc || !writer->options || !planned) return Failed("no plan");
    const EtsImagePlan& plan = *planned;
    EtsOptions& options = *writer->options;
    const EtsStatusCallbacks* cb = options.callbacks;
    CrossRefTable* xref = writer->doc->GetXRef();
    EtsObjectInfo* row = ets_object_row(options, num);
    if (!xref || !row) return Failed("no object table");

    if (plan.Kept()) {
        if (!plan.message.text.empty()) ets_log(plan.message);
        return Leave(ObjFateReason::ImageKept, plan.because);
    }
    // A mask follows its images' actual outcome (the writer writes it after them): one that
    // went back to its input form, for growth or a failure, keeps its mask as it was too.
    for (int32_t owner : plan.owners) {
        if (!writer->WrittenAnew(owner))
            return Leave(ObjFateReason::ImageKept,
                         "its image " + std::to_string(owner) + " was kept as it was");
    }
    PdfObject obj;
    xref->Fetch(num, gen, &obj);
    struct Freer {
        PdfObject& o;
        ~Freer() { o.Free(); }
    } freer{obj};
    PdfDict* dict = obj.StreamGetDict();
    Stream* str = obj.GetStream();
    if (!dict || !str) {
        // The plan keeps an object of another kind before the rewriting; should one come here
        // all the same, it is left as it is.
        ets_log(ets_log_template_message(ETS_LOG_INFO, "Object %[obj_id] isn't a stream")
                    .Int("obj_id", num));
        return Failed("not a stream");
    }

    Resampler scaler;
    if (plan.resample) {
        scaler = MakeResampler(plan);
        if (!scaler) {
            LogError("Error: couldn't init scale library");
            return Failed("no resampler");
        }
    }
    if (plan.downsampleDue && options.verbose && cb) {
        ets_log(plan.scaleNote);
        ets_cb_check(cb);
    }
    if (!plan.compressionNote.text.empty() && options.verbose && cb) ets_log(plan.compressionNote);

    WriterSink sink(writer);
    ImageCompress encoder;
    if (!encoder.Init(&sink, num, uint16_t(plan.compression), plan.width, plan.height, plan.bits,
                      plan.components, plan.predictor, plan.colorTransform)) {
        LogError("Error: Can't create ImageCompress object");
        return Failed("no encoder: " + encoder.Error());
    }
    encoder.colorSpace = plan.colorSpace;
    // A quality the coder refuses (set once it has begun) would write the image at another
    // quality than its plan says: the writer keeps the input image instead.
    if (!encoder.SetQuality(plan.quality)) return Failed("quality refused by the coder");

    const int64_t lengthPos = WriteDictionary(writer, dict, num, gen, plan);
    switch (PumpRows(str, plan, scaler.get(), encoder)) {
        case PumpResult::Done:
            break;
        case PumpResult::Unlike:
            return Leave(ObjFateReason::ImageKept, "JPEG 2000 data unlike its dictionary");
        case PumpResult::Damaged:
            // A raster that ends early or decodes with damage is never written padded: the
            // writer keeps the input image.
            if (cb) {
                ets_log(ets_log_template_message(ETS_LOG_WARNING,
                                                 "Warning: Raster data for image %[image_num] "
                                                 "ended early")
                            .Int("image_num", num));
                ets_cb_check(cb);
            }
            return Failed("raster data ended early");
        case PumpResult::Failed:
            return Failed(encoder.Error().empty() ? "writing failed" : encoder.Error());
    }
    if (!encoder.Finish() || writer->Failed())
        return Failed(encoder.Error().empty() ? "writing failed" : encoder.Error());
    if (encoder.bytesWritten <= 0 || encoder.bytesWritten > INT32_MAX)
        return Failed("no data or too much");
    writer->Put("\nendstream\nendobj\n");
    row->newLength = int32_t(encoder.bytesWritten);
    if (!writer->FillField(lengthPos, kLengthField, encoder.bytesWritten))
        return Failed("writing failed");
    ObjWriteOutcome written;
    written.bytes = encoder.bytesWritten;
    written.reason = ObjFateReason::ImageRewrite;
    return written;
}
