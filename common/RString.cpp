/*
 * Interns texts in a set of heap copies ordered by content, so each distinct text has one stored
 * copy whose address is handed out. Intern finds or inserts under an upgradeable lock, raised to
 * exclusive only for the insertion; Find never inserts. Handles compare by pointer first and fall
 * back to strcmp, so handles from different registries still compare by text.
 */
#include "common/RString.h"

#include <cstring>
#include <set>

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

namespace Orvane {

namespace {

// Orders by content, not by pointer, so a lookup with any pointer to equal characters finds the
// stored copy.
struct TextLess {
    bool operator()(const char* a, const char* b) const noexcept { return std::strcmp(a, b) < 0; }
};

}  // namespace

class RString::Registry::Impl {
public:
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Frees every copy; the process-wide instance is never destroyed, so only registries made
    // otherwise reach this.
    ~Impl() {
        for (const char* text : texts_) delete[] text;
    }

    const char* Intern(const char* text) {
        if (text == nullptr) return nullptr;
        // Look-ups and interning both take the lock upgradeable, so they run one
        // after the other; only the insertion holds it exclusively.
        boost::upgrade_lock<boost::shared_mutex> lock(mutex_);
        // lower_bound serves twice: it finds an equal text, and on a miss it is the insertion
        // hint.
        auto pos = texts_.lower_bound(text);
        if (pos != texts_.end() && std::strcmp(*pos, text) == 0) return *pos;
        const std::size_t size = std::strlen(text) + 1;
        char* copy = new char[size];
        std::memcpy(copy, text, size);
        // The upgradeable lock kept out every other interning caller since the look-up, so the
        // hint pos is still valid when the lock turns exclusive.
        boost::upgrade_to_unique_lock<boost::shared_mutex> unique(lock);
        try {
            texts_.insert(pos, copy);
        } catch (...) {
            delete[] copy;
            throw;
        }
        return copy;
    }

    const char* Find(const char* text) const {
        if (text == nullptr) return nullptr;
        boost::upgrade_lock<boost::shared_mutex> lock(mutex_);
        auto pos = texts_.find(text);
        return pos != texts_.end() ? *pos : nullptr;
    }

    std::size_t Size() const {
        boost::upgrade_lock<boost::shared_mutex> lock(mutex_);
        return texts_.size();
    }

private:
    mutable boost::shared_mutex mutex_;
    std::set<const char*, TextLess> texts_;
};

RString::Registry::Registry() : impl_(std::make_shared<Impl>()) {}
RString::Registry::~Registry() = default;

RString::Registry& RString::Registry::Instance() {
    // Deliberately never destroyed: threads still running while statics are torn
    // down at exit may intern or read texts.
    static Registry* const instance = new Registry();
    return *instance;
}

const char* RString::Registry::Intern(const char* text) {
    return impl_->Intern(text);
}

RString RString::Registry::Find(const char* text) const {
    // The const_cast lets the handle record this registry as its own; the registry itself is not
    // changed.
    return RString(impl_->Find(text), const_cast<Registry*>(this));
}

RString RString::Registry::FindChars(const char* text) const {
    return Find(text);
}

RString RString::Registry::FindString(const std::string& text) const {
    return Find(text.c_str());
}

std::size_t RString::Registry::Size() const {
    return impl_->Size();
}

bool RString::Less::operator()(const RString& a, const RString& b) const noexcept {
    // Same pointer (including both null) is never less; a null handle sorts before any text, even
    // the empty one.
    if (a.text_ == b.text_) return false;
    if (a.text_ == nullptr) return true;
    if (b.text_ == nullptr) return false;
    return std::strcmp(a.text_, b.text_) < 0;
}

bool operator==(const RString& a, const RString& b) noexcept {
    // Different registries may hold separate copies of the same text, so unequal pointers still
    // fall back to strcmp.
    if (a.text_ == b.text_) return true;
    if (a.text_ == nullptr || b.text_ == nullptr) return false;
    return std::strcmp(a.text_, b.text_) == 0;
}

RString::RString() noexcept : text_(nullptr), registry_(&Registry::Instance()) {}

RString::RString(const char* text) : text_(nullptr), registry_(&Registry::Instance()) {
    text_ = registry_->Intern(text);
}

RString::RString(const std::string& text) : RString(text.c_str()) {}

RString& RString::operator=(const char* text) {
    // A handle built with a null registry pointer is given the process-wide registry before
    // interning.
    if (registry_ == nullptr) registry_ = &Registry::Instance();
    text_ = registry_->Intern(text);
    return *this;
}

}  // namespace Orvane
