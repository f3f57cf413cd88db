// Shared by the configuration tests: a capture of the model's reports and a scratch folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigFields.h"
#include "config/ConfigLog.h"
#include "config/IconImage.h"
#include "config/KompaxConfig.h"
#include "engine/options/EtsTagSet.h"
#include "logging/ALFClient.h"
#include "logging/ALFRoute.h"

#include "tests/support/ScratchFiles.h"

namespace kompax_test {

// Collects the configuration model's reports (the "config" domain of the calling thread's
// logging client) while alive: errors and debug reports apart.
class LogCapture {
public:
    LogCapture() {
        EXPECT_TRUE(client_.AddDestination(std::make_shared<Keeper>(this)));
        const std::string filter = std::string("Domain == '") + Orvane::kConfigLogDomain + "'";
        client_.AddRoute(CALFRoute("config", Orvane::RString(filter), "capture"));
        ALFPushClient(&client_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> errors;
    std::vector<std::string> debug;

    std::string Joined() const {
        std::string all;
        for (const std::string& e : errors) all += e + "\n";
        return all;
    }

private:
    class Keeper : public CALFDestination {
    public:
        explicit Keeper(LogCapture* owner) : CALFDestination("capture"), owner_(owner) {}
        bool Write(CALFClient*, const CALFMessagePtr& message) override {
            const std::string level = message->GetText(Orvane::LogInfo::LevelKey());
            const std::string text = message->GetText(Orvane::LogInfo::MessageKey());
            if (level == "3")
                owner_->errors.push_back(text);
            else if (level == "7")
                owner_->debug.push_back(text);
            return true;
        }

    private:
        LogCapture* owner_;
    };

    CALFClient client_;
};

struct TagSetFree {
    void operator()(EtsTagSet* set) const { etsopt_free(set); }
};

// A 32 x 32 icon with a shade and some transparency.
inline Orvane::IconImage TestIcon(std::uint8_t shade) {
    Orvane::IconImage image(32, 32, true);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.SetPixel(x, y, static_cast<std::uint8_t>(x * 8), shade,
                           static_cast<std::uint8_t>(y * 8),
                           static_cast<std::uint8_t>((x + y) % 3 == 0 ? 0 : 200));
    return image;
}

inline Orvane::Quantity Dpi(double value) {
    return Orvane::Quantity(value,
                            Orvane::UnitPair(Orvane::Quantity::kPixel, Orvane::Quantity::kInch));
}

}  // namespace kompax_test

namespace kompax_test {

// A configuration whose every stored field differs from a new configuration's (each flag bit
// inverted too), with values that need escaping in each archive form and an icon of its own
// (registered under "User:every field").
inline Orvane::KompaxConfig EveryFieldChanged() {
    using Orvane::KompaxConfig;
    using Orvane::Quantity;
    using Orvane::UnitPair;
    KompaxConfig c;
    c.Name = "Every <field> & \xc3\xa9t\xc3\xa9";
    c.IconName = KompaxConfig::SaveIconToUserDirByName(TestIcon(201), "User:every field", false);
    c.Description = "Two\nlines & <tags> \"quoted\" \xe2\x82\xac";
    c.Flags = ~KompaxConfig().Flags;
    c.RecompressStreamsFlateLevel = 3;
    c.Usage = KompaxConfig::kUsagePrint;
    c.MonoScaleThreshold = 1.75f;
    c.MonoScaleFilter = "Average";
    c.MonoResolution = Dpi(300);
    c.MonoCompression = "CCITTFaxEncode";
    c.MonoFlateLevel = 1;
    c.GrayScaleThreshold = 2.25f;
    c.GrayScaleFilter = "Subsample";
    c.GrayResolution.Set(40, UnitPair(Quantity::kPixel, Quantity::kCentimetre));
    c.GrayCompression = "DCTEncode";
    c.GrayFlateLevel = 2;
    c.GrayJPEGQuality = 41;
    c.GrayJPXQuality = 42;
    c.ColorScaleThreshold = 1.5f;
    c.ColorScaleFilter = "Average";
    c.ColorResolution.Set(3.5, UnitPair(Quantity::kPixel, Quantity::kMillimetre));
    c.ColorCompression = "JPXEncode";
    c.ColorFlateLevel = 4;
    c.ColorJPEGQuality = 43;
    c.ColorJPXQuality = 44;
    c.KeyLength = 128;
    c.OpenPassword = " open <&> ";
    c.OwnerPassword = "\towner\xc3\xbc";
    c.OutputHandling = KompaxConfig::kSaveInFolder;
    c.OutputSuffix = "-every";
    c.OutputDestination = "/home/user/PDF out";
    return c;
}

}  // namespace kompax_test

namespace kompax_test {

// Whether a stored field holds the same in both (a quantity: its value and its unit pair; an
// interned text: its text, none being the empty text).
inline bool SameField(const Orvane::ConfigField& field, const Orvane::KompaxConfig& a,
                      const Orvane::KompaxConfig& b) {
    using Ref = Orvane::ConfigMemberRef;
    const Ref& m = field.member;
    switch (m.kind) {
        case Ref::kInteger:
            return a.*m.integer == b.*m.integer;
        case Ref::kReal:
            return a.*m.real == b.*m.real;
        case Ref::kText:
            return a.*m.text == b.*m.text;
        case Ref::kInterned:
            // A name without text is stored as the empty text and read back as that.
            return std::string((a.*m.interned).SafeCStr()) == (b.*m.interned).SafeCStr();
        case Ref::kQuantity:
            return (a.*m.quantity).GetValue() == (b.*m.quantity).GetValue() &&
                   (a.*m.quantity).GetUnitPair() == (b.*m.quantity).GetUnitPair();
        case Ref::kNone:
            break;
    }
    return false;
}

// Every stored field and the flags hold the same in both.
inline void ExpectSameFields(const Orvane::KompaxConfig& a, const Orvane::KompaxConfig& b) {
    for (const Orvane::ConfigField& field : Orvane::ConfigFields())
        EXPECT_TRUE(SameField(field, a, b)) << field.name;
    EXPECT_EQ(a.Flags, b.Flags);
}

}  // namespace kompax_test
