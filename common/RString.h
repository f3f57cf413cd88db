// Interned strings: an RString is a cheap handle (two pointers) to the single
// process-wide copy of its text, so copies and comparisons never allocate.
#pragma once

#include <memory>
#include <string>

namespace Orvane {

class RString {
public:
    // Process-wide set of interned texts. Texts are never removed, so every
    // pointer handed out stays valid until the process ends.
    class Registry {
    public:
        class Impl;

        Registry();
        ~Registry();
        Registry(const Registry&) = delete;
        Registry& operator=(const Registry&) = delete;

        // The process-wide registry, made on first use and never freed (threads
        // that still run at exit may keep using it).
        static Registry& Instance();

        // The registry's copy of the text, inserted on first use; null for null.
        const char* Intern(const char* text);
        const char* Intern(const std::string& text) { return Intern(text.c_str()); }

        // Handles of already interned texts; never insert. An unknown or null
        // text gives an empty handle of this registry.
        RString FindChars(const char* text) const;
        RString FindString(const std::string& text) const;
        RString Find(const char* text) const;

        std::size_t Size() const;

    private:
        std::shared_ptr<Impl> impl_;
    };

    // Ordinary ordering of handles: a handle without text first, then strcmp.
    struct Less {
        bool operator()(const RString& a, const RString& b) const noexcept;
    };
    // Ordering by the address of the interned copy: fixed for the process but
    // not alphabetical; only interned texts can be found in such a map.
    struct AddressLess {
        bool operator()(const RString& a, const RString& b) const noexcept {
            return a.text_ < b.text_;
        }
    };

    // An empty handle (no text) of the process-wide registry.
    RString() noexcept;
    // Interns the text in the process-wide registry (null gives an empty handle).
    RString(const char* text);  // NOLINT: implicit by design, names are written as literals
    explicit RString(const std::string& text);
    RString(const char* interned, Registry* registry) noexcept
        : text_(interned), registry_(registry) {}

    // Interns through this handle's own registry.
    RString& operator=(const char* text);

    const char* CStr() const noexcept { return text_; }
    const char* c_str() const noexcept { return text_; }
    // A text, or the empty text when the handle has none.
    const char* SafeCStr() const noexcept { return text_ != nullptr ? text_ : ""; }
    std::string Str() const { return text_ != nullptr ? std::string(text_) : std::string(); }
    bool IsNull() const noexcept { return text_ == nullptr; }
    // True for a handle without text and for the interned empty text.
    bool IsEmpty() const noexcept { return text_ == nullptr || *text_ == '\0'; }
    Registry* GetRegistry() const noexcept { return registry_; }

    friend bool operator<(const RString& a, const RString& b) noexcept { return Less()(a, b); }
    friend bool operator==(const RString& a, const RString& b) noexcept;
    friend bool operator!=(const RString& a, const RString& b) noexcept { return !(a == b); }

private:
    const char* text_;
    Registry* registry_;
};

}  // namespace Orvane
