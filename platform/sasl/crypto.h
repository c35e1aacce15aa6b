// The digests the mechanisms are made of (inside the SASL library only).
#pragma once

#include <string>
#include <string_view>

#include "platform/sasl/sasl.h"

namespace qsasl {

enum class Hash { MD5, SHA1, SHA256 };

// Empty on failure.
std::string digest(Hash hash, std::string_view data);
std::string hmac(Hash hash, std::string_view key, std::string_view data);
std::string pbkdf2(Hash hash, std::string_view password, std::string_view salt, int iterations);
std::string hex(std::string_view data);

} // namespace qsasl
