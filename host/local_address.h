// Which addresses belong to local users: a bare local user name, or
// user@domain with a local domain and a local user, both without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qhost {

struct LocalMatch {
    std::string user;   // the user's name as configured
    std::string domain; // the domain as the address gave it; empty for a bare name
};

class LocalAddresses {
  public:
    LocalAddresses() = default;
    LocalAddresses(std::vector<std::string> users, std::vector<std::string> domains)
        : users_(std::move(users)), domains_(std::move(domains)) {}

    // The address may still carry a display name or angle brackets; its bare
    // address is what is judged.  A quoted local part is compared unquoted.
    bool resolve(std::string_view address, LocalMatch* match) const;

  private:
    const std::string* find_user(std::string_view name) const;
    bool is_local_domain(std::string_view domain) const;

    std::vector<std::string> users_;
    std::vector<std::string> domains_;
};

} // namespace qhost
