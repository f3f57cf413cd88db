// The configuration record: defaults, flag bits, copies, clones and the lock registry.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <boost/thread/locks.hpp>

#include "config/KompaxConfig.h"
#include "tests/config/ConfigTestSupport.h"

using kompax_test::Dpi;
using Orvane::KompaxConfig;
using Orvane::Quantity;
using Orvane::UnitPair;

namespace {

class CountingWatcher : public Quantity::Watcher {
public:
    // The call made while the watched quantity is being destroyed is ignored, so only real changes
    // are counted.
    void Changed(Orvane::Watched<Quantity>*, bool destroyed) override {
        if (!destroyed) ++changes;
    }
    int changes = 0;
};

TEST(KompaxConfig, PrototypeIsBuiltWithoutComplaint) {
    // Constructing a configuration must log no error in the config domain.
    kompax_test::LogCapture log;
    KompaxConfig config;
    EXPECT_TRUE(log.errors.empty()) << log.Joined();
}

TEST(KompaxConfig, Defaults) {
    KompaxConfig c;
    EXPECT_TRUE(c.Name.IsNull());
    EXPECT_TRUE(c.IconName.IsNull());
    EXPECT_EQ(c.Description, "");
    EXPECT_EQ(c.FileFormat, 0);
    EXPECT_TRUE(c.SettingsFile.empty());
    EXPECT_EQ(c.RecompressStreamsFlateLevel, 9);
    EXPECT_EQ(c.Usage, KompaxConfig::kUsageSmallest);
    EXPECT_FLOAT_EQ(c.MonoScaleThreshold, 1.1f);
    EXPECT_STREQ(c.MonoScaleFilter.CStr(), "Subsample");
    EXPECT_DOUBLE_EQ(c.MonoResolution.GetValue(), 150);
    // Resolutions default to pixels per inch: 150 for mono, 72 for gray and colour.
    EXPECT_TRUE(c.MonoResolution.GetUnitPair() == UnitPair(Quantity::kPixel, Quantity::kInch));
    EXPECT_STREQ(c.MonoCompression.CStr(), "FlateEncode");
    EXPECT_EQ(c.MonoFlateLevel, 9);
    EXPECT_FLOAT_EQ(c.GrayScaleThreshold, 1.1f);
    EXPECT_STREQ(c.GrayScaleFilter.CStr(), "Bicubic");
    EXPECT_DOUBLE_EQ(c.GrayResolution.GetValue(), 72);
    EXPECT_STREQ(c.GrayCompression.CStr(), "FlateEncode");
    EXPECT_EQ(c.GrayJPEGQuality, 80);
    EXPECT_EQ(c.GrayJPXQuality, 80);
    EXPECT_STREQ(c.ColorScaleFilter.CStr(), "Bicubic");
    EXPECT_DOUBLE_EQ(c.ColorResolution.GetValue(), 72);
    EXPECT_STREQ(c.ColorCompression.CStr(), "FlateEncode");
    EXPECT_EQ(c.ColorFlateLevel, 9);
    EXPECT_EQ(c.ColorJPEGQuality, 80);
    EXPECT_EQ(c.ColorJPXQuality, 80);
    EXPECT_EQ(c.KeyLength, 40);
    EXPECT_EQ(c.OpenPassword, "");
    EXPECT_EQ(c.OwnerPassword, "");
    EXPECT_EQ(c.OutputHandling, KompaxConfig::kSaveBesideSource);
    EXPECT_EQ(c.OutputSuffix, "");
    EXPECT_EQ(c.OutputDestination, "");

    // The expected set lists the 16 flags that are on by default; any other bit set in Flags makes
    // the comparison fail.
    KompaxConfig::FlagSet expected;
    for (KompaxConfig::Flag flag :
         {KompaxConfig::ViewerTiger, KompaxConfig::ViewerAcrobatSeven,
          KompaxConfig::RemoveDuplicateObjects, KompaxConfig::RecompressStreams,
          KompaxConfig::RemovePieceInfo, KompaxConfig::RemoveThumbnails,
          KompaxConfig::RemoveMetadata, KompaxConfig::RemoveStructuredPDF,
          KompaxConfig::PreventGrowth, KompaxConfig::DownsampleMonoImages,
          KompaxConfig::EncodeMonoImages, KompaxConfig::DownsampleGrayImages,
          KompaxConfig::EncodeGrayImages, KompaxConfig::DownsampleColorImages,
          KompaxConfig::EncodeColorImages, KompaxConfig::WriteXRefStream})
        expected.set(flag);
    EXPECT_EQ(c.Flags, expected);
    EXPECT_FALSE(c.HasFlag(KompaxConfig::AdvancedMode));
}

TEST(KompaxConfig, FlagNumbers) {
    // These pin bit positions inside the flag set; NoFlag, at 36, is one past AddSuffix and marks
    // no flag.
    EXPECT_EQ(KompaxConfig::AdvancedMode, 0);
    EXPECT_EQ(KompaxConfig::ViewerAcrobatSeven, 6);
    EXPECT_EQ(KompaxConfig::PreventGrowth, 15);
    EXPECT_EQ(KompaxConfig::Encrypt, 24);
    EXPECT_EQ(KompaxConfig::DoNotAllowPrinting, 32);
    EXPECT_EQ(KompaxConfig::WriteXRefStream, 34);
    EXPECT_EQ(KompaxConfig::AddSuffix, 35);
    EXPECT_EQ(KompaxConfig::NoFlag, 36);
    KompaxConfig c;
    c.SetFlag(KompaxConfig::NoFlag, true);  // out of range: ignored
    EXPECT_FALSE(c.HasFlag(KompaxConfig::NoFlag));
}

// Assignment keeps the target's watchers and notifies a resolution's watchers only when its value
// or unit really changes.
TEST(KompaxConfig, AssignmentTellsResolutionWatchersOnlyOfChanges) {
    KompaxConfig target;
    CountingWatcher mono, gray;
    target.MonoResolution.AddWatcher(&mono);
    target.GrayResolution.AddWatcher(&gray);

    KompaxConfig same;
    same.Description = "other text";
    // Both sides have default resolutions, so copying a different description sends no
    // notification.
    target = same;
    EXPECT_EQ(mono.changes, 0);
    EXPECT_EQ(gray.changes, 0);
    EXPECT_EQ(target.Description, "other text");

    KompaxConfig unit;
    // The value 72 equals the default but the unit differs, so the unit pair alone counts as a
    // change.
    unit.GrayResolution.Set(72, UnitPair(Quantity::kPixel, Quantity::kCentimetre));
    target = unit;
    EXPECT_EQ(mono.changes, 0);
    EXPECT_EQ(gray.changes, 1);
    EXPECT_TRUE(target.GrayResolution.GetUnitPair() ==
                UnitPair(Quantity::kPixel, Quantity::kCentimetre));
    // The watchers are declared after target and so destroyed before it; removing them keeps
    // target's destruction from reaching them.
    target.MonoResolution.RemoveWatcher(&mono);
    target.GrayResolution.RemoveWatcher(&gray);
}

TEST(KompaxConfig, CopyStartsWithoutWatchersAndKeepsTheFile) {
    KompaxConfig source;
    CountingWatcher w;
    source.ColorResolution.AddWatcher(&w);
    source.SettingsFile = "/tmp/x.pdfkompax5";
    source.FileFormat = 3;
    // The copy starts with no watchers but keeps the source's settings file and file format.
    KompaxConfig copy(source);
    EXPECT_EQ(copy.ColorResolution.WatcherCount(), 0u);
    EXPECT_EQ(copy.SettingsFile, source.SettingsFile);
    EXPECT_EQ(copy.FileFormat, 3);
    // w is destroyed before source, so it must be removed first.
    source.ColorResolution.RemoveWatcher(&w);
}

TEST(KompaxConfig, CloneHasNoFileAndEqualFields) {
    KompaxConfig source;
    source.Name = "Brochure";
    source.SettingsFile = "/tmp/Brochure.pdfkompax5";
    source.FileFormat = 2;
    source.OwnerPassword = " secret ";
    source.Usage = KompaxConfig::kUsageWeb;
    source.MonoResolution = Dpi(300);
    auto clone = source.Clone();
    // Clone drops the settings file but keeps the format number and every field, including
    // passwords and resolutions.
    EXPECT_TRUE(clone->SettingsFile.empty());
    EXPECT_EQ(clone->FileFormat, 2);
    EXPECT_EQ(clone->Name, source.Name);
    EXPECT_EQ(clone->OwnerPassword, source.OwnerPassword);
    EXPECT_EQ(clone->Usage, KompaxConfig::kUsageWeb);
    EXPECT_DOUBLE_EQ(clone->MonoResolution.GetValue(), 300);
    EXPECT_EQ(clone->Flags, source.Flags);
}

TEST(KompaxConfig, CloneEffective) {
    KompaxConfig basic;
    basic.Usage = KompaxConfig::kUsagePrint;
    // In basic mode the effective clone turns AdvancedMode on and takes the values of its usage
    // (for print, colour at 150), while the source keeps 72.
    auto effective = basic.CloneEffective();
    EXPECT_TRUE(effective->HasFlag(KompaxConfig::AdvancedMode));
    EXPECT_DOUBLE_EQ(effective->ColorResolution.GetValue(), 150);
    EXPECT_FALSE(basic.HasFlag(KompaxConfig::AdvancedMode));
    EXPECT_DOUBLE_EQ(basic.ColorResolution.GetValue(), 72);

    KompaxConfig advanced;
    advanced.SetFlag(KompaxConfig::AdvancedMode, true);
    // A configuration already in advanced mode clones with its own flags and values unchanged.
    auto plain = advanced.CloneEffective();
    EXPECT_EQ(plain->Flags, advanced.Flags);
    EXPECT_DOUBLE_EQ(plain->ColorResolution.GetValue(), 72);
    EXPECT_STREQ(plain->ColorCompression.CStr(), "FlateEncode");
}

// GetMutex gives one mutex per configuration through a registry entry, which is removed when the
// configuration goes while the mutex lives on in any shared_ptr still holding it.
TEST(KompaxConfig, MutexRegistry) {
    const std::size_t before = KompaxConfig::MutexRegistrySize();
    std::shared_ptr<boost::shared_mutex> held;
    {
        auto config = std::make_shared<KompaxConfig>();
        auto a = config->GetMutex();
        auto b = config->GetMutex();
        EXPECT_EQ(a.get(), b.get());
        EXPECT_EQ(KompaxConfig::MutexRegistrySize(), before + 1);
        KompaxConfig other;
        EXPECT_NE(other.GetMutex().get(), a.get());
        held = a;
        // The shared lock is held across the configuration's destruction.
        held->lock_shared();
        // The configuration goes while its lock is held: the mutex lives on.
    }
    // The registry entry is gone even though the mutex is still locked.
    EXPECT_EQ(KompaxConfig::MutexRegistrySize(), before);
    held->unlock_shared();
    // try_lock succeeds, so after the shared unlock no other holder remains.
    EXPECT_TRUE(held->try_lock());
    held->unlock();
}

// Clone takes the mutex in shared mode, so the reader blocks while the exclusive lock is held; the
// 50 ms sleep lets it reach that point, and it sees the edit made before the lock is released.
TEST(KompaxConfig, CloneWaitsForAnExclusiveEdit) {
    KompaxConfig config;
    auto mutex = config.GetMutex();
    std::atomic<bool> cloned{false};
    std::thread reader;
    {
        boost::unique_lock<boost::shared_mutex> edit(*mutex);
        reader = std::thread([&] {
            auto copy = config.Clone();
            // cloned is atomic because the reader thread writes it and the test reads it after
            // join.
            cloned = copy->Description == "edited";
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The edit is made while the exclusive lock is still held, so a clone that waits for the
        // lock must see "edited".
        config.Description = "edited";
    }
    reader.join();
    EXPECT_TRUE(cloned);
}

// Eight threads construct configurations at once, and each must see complete defaults (key length
// 40 and WriteXRefStream set).
TEST(KompaxConfig, PrototypeFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            KompaxConfig c;
            if (c.KeyLength == 40 && c.HasFlag(KompaxConfig::WriteXRefStream)) ++good;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good, 8);
}

}  // namespace
