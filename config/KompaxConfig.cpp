#include "config/KompaxConfig.h"

#include <mutex>
#include <unordered_map>

#include <boost/thread/locks.hpp>

#include "engine/options/EtsOptionTable.h"

namespace Orvane {

namespace {

// Process-wide state, made on first use and never destroyed, so that configurations
// released during static destruction still find it.
struct Globals {
    std::mutex registryMutex;
    std::unordered_map<const KompaxConfig*, std::shared_ptr<boost::shared_mutex>> mutexes;
};

Globals& GetGlobals() {
    static Globals* const globals = new Globals;
    return *globals;
}

}  // namespace

// The blank record: every field as its initialiser in the class says.
KompaxConfig::KompaxConfig(PrototypeTag) {}

KompaxConfig::KompaxConfig() {
    // Built once, safely from any thread; only read afterwards.
    static const KompaxConfig* const prototype = [] {
        auto* p = new KompaxConfig(PrototypeTag{});
        p->BuildPrototype(ets_option_table());
        p->SetFlag(ViewerTiger, true);
        p->SetFlag(ViewerAcrobatSeven, true);
        p->SetFlag(WriteXRefStream, true);
        return p;
    }();
    *this = *prototype;
}

KompaxConfig::~KompaxConfig() {
    Globals& g = GetGlobals();
    std::lock_guard<std::mutex> guard(g.registryMutex);
    g.mutexes.erase(this);
}

void KompaxConfig::ClearFields() {
    *this = KompaxConfig(PrototypeTag{});
}

std::shared_ptr<KompaxConfig> KompaxConfig::Clone() const {
    std::shared_ptr<KompaxConfig> copy;
    {
        const std::shared_ptr<boost::shared_mutex> mutex = GetMutex();
        boost::shared_lock<boost::shared_mutex> lock(*mutex);
        copy = std::make_shared<KompaxConfig>(*this);
    }
    copy->SettingsFile.clear();
    return copy;
}

std::shared_ptr<KompaxConfig> KompaxConfig::CloneEffective() const {
    std::shared_ptr<KompaxConfig> copy = Clone();
    if (!copy->HasFlag(AdvancedMode)) copy->ApplyUsage();
    return copy;
}

std::shared_ptr<boost::shared_mutex> KompaxConfig::GetMutex() const {
    Globals& g = GetGlobals();
    std::lock_guard<std::mutex> guard(g.registryMutex);
    std::shared_ptr<boost::shared_mutex>& slot = g.mutexes[this];
    if (!slot) slot = std::make_shared<boost::shared_mutex>();
    return slot;
}

std::size_t KompaxConfig::MutexRegistrySize() {
    Globals& g = GetGlobals();
    std::lock_guard<std::mutex> guard(g.registryMutex);
    return g.mutexes.size();
}

}  // namespace Orvane
