/*
 * Defines the engine's tag table as a static array of rows, each giving an option's name, its
 * default as text, the alias expansion for alias rows, flags, a type, a number, a help
 * description, an optional note and a comma-separated list of choices. Choice lists for the three
 * image filters come from ets_codec_choices with 0, 1 or 2. The rows are read by the option reader
 * elsewhere in the engine, which turns a set built from them into an EtsOptions record. A final
 * row whose name is null ends the table.
 */
#include "engine/options/EtsOptionTable.h"

#include "engine/encoders/EtsCodecs.h"

namespace {

// The "h" row expands to this text, so asking for "-h" sets the help tag to "usage" rather than
// defining any value of its own.
const char kHelpAlias[] = "-help usage";

// The screen preset downsamples colour and gray images to 72 dpi and re-encodes them with
// DCTEncode at quality 60. It downsamples monochrome images to 200 dpi with CCITTFaxEncode, and it
// turns on duplicate removal, stream recompression and the four removal switches.
// RemoveStructuredPDF among them has no effect, as its note states. The quality 60 passes the JPEG
// lower bound of 5 that the options reader checks.
const char kScreenAlias[] =
    "-DownsampleColorImages true -ColorImageResolution 72 -EncodeColorImages true "
    "-ColorImageFilter DCTEncode -ColorImageJPEGQuality 60 -DownsampleGrayImages true "
    "-GrayImageResolution 72 -EncodeGrayImages true -GrayImageFilter DCTEncode "
    "-GrayImageJPEGQuality 60 -DownsampleMonoImages true -MonoImageResolution 200 "
    "-EncodeMonoImages true -MonoImageFilter CCITTFaxEncode -RemoveDuplicateObjects true "
    "-RecompressStreams true -RemoveMetadata true -RemovePieceInfo true "
    "-RemoveStructuredPDF true -RemoveThumbnails true";

// The minsize preset turns off downsampling and encoding for all three image classes, so images
// are copied as they are. It keeps the same object-level savings as the screen preset: duplicate
// removal, stream recompression and the removal switches.
const char kMinsizeAlias[] =
    "-DownsampleColorImages false -EncodeColorImages false -DownsampleGrayImages false "
    "-EncodeGrayImages false -DownsampleMonoImages false -EncodeMonoImages false "
    "-RemoveDuplicateObjects true -RecompressStreams true -RemoveMetadata true "
    "-RemovePieceInfo true -RemoveStructuredPDF true -RemoveThumbnails true";

// The noimage preset sets only the six image switches to false. Every other option keeps whatever
// value it had before the alias was applied, which is the only difference from minsize.
const char kNoimageAlias[] =
    "-DownsampleColorImages false -EncodeColorImages false -DownsampleGrayImages false "
    "-EncodeGrayImages false -DownsampleMonoImages false -EncodeMonoImages false";

// What the three removal switches really do; their labels promise more.
const char kStructureNote[] =
    "Has no effect: tagging and structure (the structure tree, marked content) are always "
    "kept as they are.";
// This note is the note field of the RemoveBase14Fonts row, shown beside its description. It
// narrows the description to TrueType programs of the listed families in page font resources, and
// it names Symbol among the fonts that stay embedded.
const char kBase14FontsNote[] =
    "Removes only embedded TrueType programs (/FontFile2) of Courier, Helvetica, Times and "
    "ZapfDingbats fonts named in a page's own font resources; Type 1 and CFF programs "
    "(/FontFile, /FontFile3), Symbol, fonts without /Encoding that have a /ToUnicode map, "
    "and fonts of forms and annotations stay embedded.";
// This note is attached to the RemoveAllFonts row. Like the base-14 note, it limits removal to
// /FontFile2 programs of simple fonts in a page's own resources. Composite fonts, Type 1 and CFF
// programs, and fonts reached only through forms or annotations stay embedded.
const char kAllFontsNote[] =
    "Removes only embedded TrueType programs (/FontFile2) of simple fonts named in a page's "
    "own font resources; Type 1 and CFF programs (/FontFile, /FontFile3), composite (Type0) "
    "fonts, fonts without /Encoding that have a /ToUnicode map, and fonts of forms and "
    "annotations stay embedded.";

// Passwords are never written to an options file: the file lies beside the output.
const EtsTagDefinition kOptionTable[] = {
    {"DownsampleMonoImages", "true", nullptr, 0, ETS_TAG_BOOLEAN, 0, "Downsample monochrome images",
     nullptr, nullptr},
    {"MonoImageDownsampleType", "Subsample", nullptr, 0, ETS_TAG_SINGLE_CHOICE, 0,
     "Downsampling filter for monochrome images", nullptr, "Average,Subsample"},
    {"MonoImageDownsampleThreshold", "1.1", nullptr, 0, ETS_TAG_DOUBLE, 0,
     "Downsample threshold for monochrome images", nullptr, nullptr},
    {"MonoImageFilter", "FlateEncode", nullptr, 0, ETS_TAG_SINGLE_CHOICE, 0,
     "Selects downsample filter type for monochrome images", nullptr, ets_codec_choices(0)},
    {"MonoImageFlateLevel", "9", nullptr, 0, ETS_TAG_INTEGER, 1,
     "Selects compression level for monochrome FlateEncoded images", nullptr, nullptr},
    {"MonoImageResolution", "150.0", nullptr, 0, ETS_TAG_DOUBLE, 0,
     "Resolution for monochrome images", nullptr, nullptr},
    {"EncodeMonoImages", "true", nullptr, 0, ETS_TAG_BOOLEAN, 0, "Compress monochrome images",
     nullptr, nullptr},
    {"DownsampleGrayImages", "true", nullptr, 0, ETS_TAG_BOOLEAN, 1, "Downsample grayscale images",
     nullptr, nullptr},
    {"GrayImageDownsampleType", "Bicubic", nullptr, 0, ETS_TAG_SINGLE_CHOICE, 1,
     "Downsampling filter type for grayscale images", nullptr, "Average,Bicubic,Subsample"},
    {"GrayImageDownsampleThreshold", "1.1", nullptr, 0, ETS_TAG_DOUBLE, 1,
     "Downsample threshold for grayscale images", nullptr, nullptr},
    {"GrayImageFilter", "FlateEncode", nullptr, 0, ETS_TAG_SINGLE_CHOICE, 1,
     "Selects downsample filter type for grayscale images", nullptr, ets_codec_choices(1)},
    {"GrayImageJPEGQuality", "80", nullptr, 0, ETS_TAG_INTEGER, 1,
     "Selects JPEG quality for grayscale DCTEncoded images", nullptr, nullptr},
    {"GrayImageJPXQuality", "80", nullptr, 0, ETS_TAG_INTEGER, 1,
     "Selects JPEG2000 quality for grayscale JPXEncoded images", nullptr, nullptr},
    {"GrayImageFlateLevel", "9", nullptr, 0, ETS_TAG_INTEGER, 1,
     "Selects compression level for grayscale FlateEncoded images", nullptr, nullptr},
    {"GrayImageResolution", "72.0", nullptr, 0, ETS_TAG_DOUBLE, 1,
     "Resolution for grayscale images", nullptr, nullptr},
    {"EncodeGrayImages", "true", nullptr, 0, ETS_TAG_BOOLEAN, 1, "Compress grayscale images",
     nullptr, nullptr},
    {"DownsampleColorImages", "true", nullptr, 0, ETS_TAG_BOOLEAN, 2, "Downsample color images",
     nullptr, nullptr},
    {"ColorImageDownsampleType", "Bicubic", nullptr, 0, ETS_TAG_SINGLE_CHOICE, 2,
     "Downsampling filter type for color images", nullptr, "Average,Bicubic,Subsample"},
    {"ColorImageDownsampleThreshold", "1.1", nullptr, 0, ETS_TAG_DOUBLE, 2,
     "Downsample threshold for color images", nullptr, nullptr},
    {"ColorImageFilter", "FlateEncode", nullptr, 0, ETS_TAG_SINGLE_CHOICE, 2,
     "Selects downsample filter type for color images", nullptr, ets_codec_choices(2)},
    {"ColorImageJPEGQuality", "80", nullptr, 0, ETS_TAG_INTEGER, 2,
     "Selects JPEG Q-factor for color DCTEncoded images", nullptr, nullptr},
    {"ColorImageJPXQuality", "80", nullptr, 0, ETS_TAG_INTEGER, 2,
     "Selects JPEG2000 quality for color JPXEncoded images", nullptr, nullptr},
    {"ColorImageFlateLevel", "9", nullptr, 0, ETS_TAG_INTEGER, 1,
     "Selects compression level for color FlateEncoded images", nullptr, nullptr},
    {"ColorImageResolution", "72.0", nullptr, 0, ETS_TAG_DOUBLE, 2, "Resolution for color images",
     nullptr, nullptr},
    {"EncodeColorImages", "true", nullptr, 0, ETS_TAG_BOOLEAN, 2, "Compress color images", nullptr,
     nullptr},
    {"ColorTransform", "false", nullptr, 0, ETS_TAG_BOOLEAN, 2,
     "Enable/disables DCT color image transform", nullptr, nullptr},
    {"ColorPredictor", "false", nullptr, 0, ETS_TAG_BOOLEAN, 2,
     "Enable/disables LZW/Flate predictor", nullptr, nullptr},
    {"RemoveDuplicateObjects", "true", nullptr, 0, ETS_TAG_BOOLEAN, 2,
     "Removes duplicate image objects", nullptr, nullptr},
    {"RecompressStreams", "true", nullptr, 0, ETS_TAG_BOOLEAN, 2, "Recompress data streams",
     nullptr, nullptr},
    {"RecompressStreamsFlateLevel", "9", nullptr, 0, ETS_TAG_INTEGER, 1,
     "Selects compression level for RecompressStreams streams", nullptr, nullptr},
    {"RemovePieceInfo", "true", nullptr, 0, ETS_TAG_BOOLEAN, 2,
     "Removes Photoshop/Illustrator piece info", nullptr, nullptr},
    {"RemoveThumbnails", "true", nullptr, 0, ETS_TAG_BOOLEAN, 2, "Removes Thumbnails", nullptr,
     nullptr},
    {"RemoveMetadata", "true", nullptr, 0, ETS_TAG_BOOLEAN, 2, "Removes Metadata", nullptr,
     nullptr},
    {"RemoveStructuredPDF", "true", nullptr, 0, ETS_TAG_BOOLEAN, 2, "Removes Tagged/Structured PDF",
     kStructureNote, nullptr},
    {"RemoveBase14Fonts", "false", nullptr, 0, ETS_TAG_BOOLEAN, 2,
     "Removes base 13 fonts (Helvetica, Times, Courier, Symbol, ZapfDingbats)", kBase14FontsNote,
     nullptr},
    {"RemoveAllFonts", "false", nullptr, 0, ETS_TAG_BOOLEAN, 2, "Removes all embedded fonts",
     kAllFontsNote, nullptr},
    {"PreventGrowth", "true", nullptr, 0, ETS_TAG_BOOLEAN, 2,
     "Will use original object if compressed object is larger", nullptr, nullptr},
    {"WriteXRefStream", "false", nullptr, 0, ETS_TAG_BOOLEAN, 2,
     "Will write object cross-reference as a stream instead of a table", nullptr, nullptr},
    {"StatusCallbacks", "0", nullptr, 0, ETS_TAG_POINTER, 1, "Pointer to status callback struct",
     nullptr, nullptr},
    {"password", "", nullptr, ETS_TAG_FLAG_NO_WRITE, ETS_TAG_STRING, 3, "Password to open PDF",
     nullptr, nullptr},
    {"encrypt", "false", nullptr, 0, ETS_TAG_BOOLEAN, 3, "Enable/disable encryption of document",
     nullptr, nullptr},
    {"ownerPass", "", nullptr, ETS_TAG_FLAG_NO_WRITE, ETS_TAG_STRING, 3,
     "Set the document's owner password", nullptr, nullptr},
    {"openPass", "", nullptr, ETS_TAG_FLAG_NO_WRITE, ETS_TAG_STRING, 3,
     "Set the document's user password", nullptr, nullptr},
    {"keyLength", "40", nullptr, 0, ETS_TAG_SINGLE_CHOICE, 3,
     "Size of the encryption key (40 or 128), default is 40", nullptr, "40,128"},
    {"allowPrinting", "true", nullptr, 0, ETS_TAG_BOOLEAN, 3, "Allow printing of the document",
     nullptr, nullptr},
    {"allowEditing", "true", nullptr, 0, ETS_TAG_BOOLEAN, 3, "Allow editing of the document",
     nullptr, nullptr},
    {"allowCopying", "true", nullptr, 0, ETS_TAG_BOOLEAN, 3,
     "Allow copying of the document content", nullptr, nullptr},
    {"allowNotes", "true", nullptr, 0, ETS_TAG_BOOLEAN, 3, "Allow adding annotations and notes",
     nullptr, nullptr},
    {"allowFill", "true", nullptr, 0, ETS_TAG_BOOLEAN, 3,
     "Allow form filling and signing (available for 128bit only)", nullptr, nullptr},
    {"allowAccess", "true", nullptr, 0, ETS_TAG_BOOLEAN, 3,
     "Allow Accessibility (available for 128bit only)", nullptr, nullptr},
    {"allowAssem", "true", nullptr, 0, ETS_TAG_BOOLEAN, 3,
     "Allow Document Assembly (available for 128bit only)", nullptr, nullptr},
    {"allowHQPrint", "true", nullptr, 0, ETS_TAG_BOOLEAN, 3,
     "Allow High Quality Printing (available for 128bit only)", nullptr, nullptr},
    {"o", "out.pdf", nullptr, 0, ETS_TAG_STRING, 3, "Set output filename", nullptr, nullptr},
    {"v", "false", nullptr, 0, ETS_TAG_BOOLEAN, 3, "Print verbose information messages", nullptr,
     nullptr},
    {"h", "", kHelpAlias, 0, ETS_TAG_ALIAS, 3, "Print this help message", nullptr, nullptr},
    {"help", "", nullptr, 0, ETS_TAG_STRING, 3, "Display help on usage or a specific command",
     nullptr, nullptr},
    {"screen", "", kScreenAlias, 0, ETS_TAG_ALIAS, 4, "screen setting", nullptr, nullptr},
    {"minsize", "", kMinsizeAlias, 0, ETS_TAG_ALIAS, 4, "minimize file size setting", nullptr,
     nullptr},
    {"noimage", "", kNoimageAlias, 0, ETS_TAG_ALIAS, 4, "minimize file size setting", nullptr,
     nullptr},
    {nullptr, nullptr, nullptr, 0, ETS_TAG_STRING, 0, nullptr, nullptr, nullptr},
};

}  // namespace

// Returns the same static array on every call, and callers walk it until the row whose name is
// null. The three password rows carry ETS_TAG_FLAG_NO_WRITE, so they are left out of any options
// file written from a set. keyLength offers only "40,128"; the options reader grants the fill,
// access, assembly and high-quality print permissions only for a key length above 127. Every
// numeric default (resolutions 150 and 72, flate level 9, qualities 80) lies at or above the lower
// bounds the reader checks.
const EtsTagDefinition* ets_option_table() {
    return kOptionTable;
}
