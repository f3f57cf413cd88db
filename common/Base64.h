// Lenient base64 decoding (standard alphabet, or "*" and "-" for 62 and 63).
// It never reports an error: characters outside the alphabet enter the bytes.
#pragma once

#include <cstddef>
#include <string>

namespace Orvane {

void Base64Decode(const char* text, std::size_t count, std::string& out, bool alternate);
void Base64DecodeString(const std::string& in, std::string& out, bool alternate);

}  // namespace Orvane
