#include "engine/images/EtsWriteImage.h"

#include <cstdint>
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

bool HasStoredValue(PdfDict* dict, const char* key) {
    PdfObject value;
    dict->LookupNoFetch(key, &value);
    const bool has = !value.IsNull() && !value.IsNone();
    value.Free();
    return has;
}

bool SmaskHasMatte(PdfDict* dict) {
    PdfObject smask;
    dict->Lookup("SMask", &smask);
    const bool has =
        smask.IsStream() && smask.StreamGetDict() && HasStoredValue(smask.StreamGetDict(), "Matte");
    smask.Free();
    return has;
}

// Leaves the image to the writer, noting why as the object's fate (the writer adds the growth
// check's outcome itself).
struct Rewrite {
    PdfWriter* writer;
    int32_t num;
    int32_t Leave(int32_t answer, ObjFateReason reason, const std::string& because) {
        writer->NoteOutcome(num, reason, because);
        return answer;
    }
};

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

}  // namespace

EtsImageFacts ets_read_image_facts(EtsOptions& options, CrossRefTable* xref, const PdfObject& obj,
                                   int32_t num) {
    EtsImageFacts facts;
    facts.num = num;
    PdfDict* dict = obj.StreamGetDict();
    facts.isStream = obj.IsStream() && dict && obj.GetStream();
    if (!facts.isStream) return facts;
    facts.params = ets_read_image_params(&obj);
    for (int i = 0; i < dict->GetLength(); ++i) {
        if (const char* key = dict->KeyAt(i)) facts.keys.push_back(key);
    }
    facts.external = HasStoredValue(dict, "F");
    PdfObject inData;
    dict->Lookup("SMaskInData", &inData);
    facts.maskInData =
        !(inData.IsNull() || inData.IsNone() || (inData.IsNumber() && inData.GetNumber() == 0));
    inData.Free();
    facts.decode = ReadDecode(dict);
    PdfObject mask;
    dict->LookupNoFetch("Mask", &mask);
    const bool hasMatte = HasStoredValue(dict, "Matte");
    facts.colorKey = mask.IsArray() || hasMatte;
    mask.Free();
    facts.matteBound = hasMatte || SmaskHasMatte(dict);
    facts.decodedLimit = Stream::DecodedSizeLimit();

    // A mask carries its owner's measure (the scan gave it the owner's resolution) and is
    // rewritten with its owner's class: the two are downsampled together and by one ratio, so
    // a fine stencil over a coarse image stays as fine relative to it, and a mask is left at
    // its size while its owner is.
    if (const EtsObjectInfo* row = ets_object_row(options, num)) {
        facts.xdpi = row->xResolution;
        facts.ydpi = row->yResolution;
        if (row->mask && row->owner > 0 && xref) {
            PdfObject ownerObj;
            xref->Fetch(row->owner, row->ownerGeneration, &ownerObj);
            if (ownerObj.IsStream()) {
                facts.mask = true;
                facts.owner = ets_read_image_params(&ownerObj);
            }
            ownerObj.Free();
        }
    }
    return facts;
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
    const EtsImageFacts facts = ets_read_image_facts(options, xref, obj, num);
    const EtsImagePlan plan = ets_plan_image(facts, options);
    Rewrite rewrite{writer, num};
    if (plan.Kept()) {
        if (!plan.message.text.empty()) ets_log(plan.message);
        return rewrite.Leave(plan.answer, ObjFateReason::ImageKept, plan.because);
    }
    PdfDict* dict = obj.StreamGetDict();
    const int b = plan.inBits;
    const int n = plan.components;
    const int outBits = plan.bits;
    const int W2 = plan.width;
    const int H2 = plan.height;

    scale_state* scaler = nullptr;
    struct ScaleFreer {
        scale_state*& s;
        ~ScaleFreer() {
            if (s) scale_free(s);
        }
    } scaleFreer{scaler};
    if (plan.resample) {
        scale_geometry g;
        g.inBitsPerSample = b;
        g.inBitsPerPixel = b * n;
        g.inBitsPerRow = int(plan.inRowBytes * 8);
        g.inHeight = plan.inHeight;
        g.inWidth = plan.inWidth;
        g.outHeight = H2;
        g.outWidth = W2;
        g.filterName = plan.filter;
        g.outBitsPerSample = outBits;
        g.outBitsPerPixel = outBits * n;
        g.outBitsPerRow = int(plan.outRowBytes * 8);
        g.samples = n;
        scaler = scale_init(g);
        if (!scaler) {
            LogError("Error: couldn't init scale library");
            return rewrite.Leave(-1, ObjFateReason::ImageRewriteFailed, "no resampler");
        }
    }
    if (plan.downsampleDue && options.verbose && cb) {
        ets_log(plan.scaleNote);
        ets_cb_check(cb);
    }
    if (!plan.compressionNote.text.empty() && options.verbose && cb) ets_log(plan.compressionNote);
    // An image and its soft mask with /Matte match pixel for pixel: once resized, this one must
    // not go back to its input size while the other keeps the new one.
    if (facts.matteBound && (W2 != plan.inWidth || H2 != plan.inHeight)) writer->KeepNewForm(num);

    WriterSink sink(writer);
    ImageCompress encoder;
    if (!encoder.Init(&sink, num, uint16_t(plan.compression), W2, H2, outBits, n, plan.predictor,
                      plan.colorTransform)) {
        LogError("Error: Can't create ImageCompress object");
        return rewrite.Leave(-1, ObjFateReason::ImageRewriteFailed,
                             "no encoder: " + encoder.Error());
    }
    // The dictionary announces what the plan expects of the encoder.
    if (encoder.Predictor() != plan.predictorUsed)
        return rewrite.Leave(-1, ObjFateReason::ImageRewriteFailed, "predictor unlike the plan");
    encoder.colorSpace = plan.colorSpace;
    if (plan.compression == ETS_COMPRESSION_DCT) encoder.SetJpegQuality(plan.quality);
    if (plan.compression == ETS_COMPRESSION_FLATE) encoder.SetZipQuality(plan.quality);
    if (plan.compression == ETS_COMPRESSION_JPX) encoder.SetJpxQuality(plan.quality);

    // The dictionary.
    writer->WriteInt(num);
    writer->Put(" ");
    writer->WriteInt(gen);
    writer->Put(" obj\n<<");
    int64_t lengthPos = -1;
    WriteEntries(writer, dict, num, plan.entries, &lengthPos);
    writer->Put(">>\nstream\n");

    // The rows.
    Stream* str = obj.GetStream();
    str->reset();
    if (str->getStreamKind() == kindJPX) {
        // JPEG 2000 data describes its own size, components and precision; samples are only
        // taken when they are the rows the dictionary announces.
        const JPXStream* jpx = dynamic_cast<const JPXStream*>(str);
        if (!jpx || jpx->Width() != plan.inWidth || jpx->Height() != plan.inHeight ||
            jpx->Components() != n || jpx->BitsPerComponent() != b) {
            str->close();
            return rewrite.Leave(-2, ObjFateReason::ImageKept,
                                 "JPEG 2000 data unlike its dictionary");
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
    if (damaged) {
        // A raster that ends early or decodes with damage is never written padded: the writer
        // keeps the input image.
        if (cb) {
            ets_log(ets_log_template_message(
                        ETS_LOG_WARNING, "Warning: Raster data for image %[image_num] ended early")
                        .Int("image_num", num));
            ets_cb_check(cb);
        }
        return rewrite.Leave(-1, ObjFateReason::ImageRewriteFailed, "raster data ended early");
    }
    if (!ok || !encoder.Finish() || writer->Failed())
        return rewrite.Leave(-1, ObjFateReason::ImageRewriteFailed,
                             encoder.Error().empty() ? "writing failed" : encoder.Error());
    if (encoder.bytesWritten <= 0 || encoder.bytesWritten > INT32_MAX)
        return rewrite.Leave(-1, ObjFateReason::ImageRewriteFailed, "no data or too much");
    writer->Put("\nendstream\nendobj\n");
    row->newLength = int32_t(encoder.bytesWritten);
    if (!writer->FillField(lengthPos, kLengthField, encoder.bytesWritten))
        return rewrite.Leave(-1, ObjFateReason::ImageRewriteFailed, "writing failed");
    return int32_t(encoder.bytesWritten);
}
