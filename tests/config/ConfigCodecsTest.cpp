// The codec names a configuration uses come from the codec table, interned once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/ConfigCodecs.h"
#include "config/KompaxConfig.h"

using namespace Orvane;

namespace {

// The walk stops at the row whose code is 0; a row without an option name must map to a null name,
// and a row with one must map to interned text equal to that option name.
TEST(ConfigCodecs, NamesAreTheRowsOptionValuesInterned) {
    int named = 0;
    for (const EtsCodec* row = ets_codecs(); row->code != 0; ++row) {
        SCOPED_TRACE(row->logName);
        const RString& name = CodecName(row->code);
        if (row->optionName == nullptr) {
            EXPECT_TRUE(name.IsNull());
            continue;
        }
        EXPECT_STREQ(name.CStr(), row->optionName);
        // Interned: the same text is the same address, as the wizard's buttons compare it.
        EXPECT_EQ(name.CStr(), RString(row->optionName).CStr());
        ++named;
    }
    // At least seven rows carry an option name, and a code that no row has (12345) gives a null
    // name rather than failing.
    EXPECT_GE(named, 7);
    EXPECT_TRUE(CodecName(12345).IsNull());

    // Holds references to the four accessors' results, so each is checked both for its text and
    // for being the same interned copy a fresh RString of that text gets.
    const struct {
        const RString& name;
        const char* text;
    } own[] = {{FlateEncodeName(), "FlateEncode"},
               {DCTEncodeName(), "DCTEncode"},
               {JPXEncodeName(), "JPXEncode"},
               {CCITTFaxEncodeName(), "CCITTFaxEncode"}};
    for (const auto& k : own) {
        EXPECT_STREQ(k.name.CStr(), k.text);
        EXPECT_EQ(k.name.CStr(), RString(k.text).CStr());
    }
}

// WizardCodecs takes a mask of codec classes; each expected list is in the order the codecs come
// back, which the vector comparison checks too.
TEST(ConfigCodecs, WizardCodecsOfEachPage) {
    struct Case {
        std::uint32_t classes;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {ETS_CODEC_FOR_MONO, {"CCITTFaxEncode", "FlateEncode"}},
        {ETS_CODEC_FOR_GRAY | ETS_CODEC_FOR_COLOR, {"DCTEncode", "FlateEncode", "JPXEncode"}},
        {ETS_CODEC_FOR_COLOR, {"DCTEncode", "FlateEncode", "JPXEncode"}},
        // Only codecs marked for every class asked for.
        {ETS_CODEC_FOR_MONO | ETS_CODEC_FOR_COLOR, {"FlateEncode"}},
        {0, {}},
    };
    // A mask of 0 must give an empty list.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.classes);
        std::vector<std::string> names;
        // Every codec handed back must agree with the table row for its code: the same interned
        // name address, log name and quality.
        for (const ConfigCodec& codec : WizardCodecs(k.classes)) {
            names.push_back(codec.name.CStr());
            EXPECT_EQ(codec.name.CStr(), CodecName(codec.code).CStr());
            EXPECT_STREQ(codec.logName, ets_codec(codec.code)->logName);
            EXPECT_EQ(codec.quality, ets_codec(codec.code)->quality);
        }
        EXPECT_EQ(names, k.names);
    }
}

// The usage presets set the table's names, so a basic configuration's compressions match the
// wizard's buttons by address.
TEST(ConfigCodecs, UsagePresetsSetTheTablesNames) {
    // A new configuration given its usage preset takes JPX for color and gray and CCITT for mono;
    // with Acrobat 5 added, color falls back to DCT; one left without ApplyUsage keeps Flate.
    KompaxConfig modern;
    modern.ApplyUsage();
    EXPECT_EQ(modern.ColorCompression.CStr(), JPXEncodeName().CStr());
    EXPECT_EQ(modern.GrayCompression.CStr(), JPXEncodeName().CStr());
    EXPECT_EQ(modern.MonoCompression.CStr(), CCITTFaxEncodeName().CStr());
    KompaxConfig older;
    older.SetFlag(KompaxConfig::ViewerAcrobatFive, true);
    older.ApplyUsage();
    EXPECT_EQ(older.ColorCompression.CStr(), DCTEncodeName().CStr());
    EXPECT_EQ(KompaxConfig().ColorCompression.CStr(), FlateEncodeName().CStr());
}

}  // namespace
