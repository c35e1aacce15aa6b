// Makers of the single mechanisms (inside the SASL library only).
#pragma once

#include <memory>

#include "platform/sasl/crypto.h"
#include "platform/sasl/sasl.h"

namespace qsasl {

std::unique_ptr<Exchange> make_plain(const Login& login);
std::unique_ptr<Exchange> make_login(const Login& login);
std::unique_ptr<Exchange> make_cram_md5(const Login& login);
std::unique_ptr<Exchange> make_bearer(Mech mech, const Login& login);
std::unique_ptr<Exchange> make_scram(Hash hash, const Login& login, std::string_view nonce);

} // namespace qsasl
