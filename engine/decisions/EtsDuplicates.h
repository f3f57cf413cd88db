// Merging of images stored more than once: candidates are found by a signature of their
// dictionaries, then proven equal by digests of their decoded data and of every dictionary
// value that affects how they look; duplicates are redirected to the image kept.
#pragma once

#include <cstdint>
#include <string>

class CrossRefTable;
class PdfWriter;
struct PdfObject;
class Stream;

struct EtsImageRecord {
    int32_t num = 0;
    int32_t gen = 0;
    bool digestDone = false;
    bool digestOk = false;  // false when the data could not be decoded cleanly
    uint8_t digest[16] = {};
    uint8_t appearance[16] = {};  // digest of the appearance-affecting dictionary values
    bool unused = false;
    std::string signature;
};

// Merges duplicate images through the writer's object table; answers 0.
int ets_remove_duplicate_images(PdfWriter& writer);

// strcmp order of the two signatures.
int ets_compare_image_signatures(const EtsImageRecord& a, const EtsImageRecord& b);

// MD5 of the stream's decoded data. False when the stream is not a stream or its data is
// damaged (such an image is never merged).
bool ets_image_md5(const PdfObject* stream, uint8_t digest[16]);

// The signature text of an image stream: width, height, bits, indexed and image-mask flags,
// mask reference, colour-space name, outermost filter and length.
std::string ets_image_signature(const PdfObject* stream);

// MD5 over every value of the image dictionary that affects its appearance (colour space with
// its parameters and palette contents, /Decode, /Mask, /SMask, /OC, /Intent, /Interpolate and
// the rest), references resolved and streams taken by their decoded content.
bool ets_image_appearance_digest(CrossRefTable* xref, const PdfObject* stream, uint8_t digest[16]);
