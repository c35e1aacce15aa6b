// Which addresses belong to local users: a bare local user name, or
// user@domain with a local domain and a local user, both without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qhost {

struct LocalMatch {
    std::string user;   // the user's name as configured
    std::string domain; // the domain as the address gave it; empty for a bare name
};

class LocalAddresses {
  public:
    LocalAddresses() = default;
    LocalAddresses(std::vector<std::string> users, std::vector<std::string> domains);

    // The address may still carry a display name or angle brackets; its bare
    // address is what is judged.  A quoted local part is compared unquoted.
    bool resolve(std::string_view address, LocalMatch* match) const;

  private:
    const std::string* find_user(std::string_view name) const;
    bool is_local_domain(std::string_view domain) const;

    std::vector<std::string> users_;
    std::vector<std::string> domains_;
    // Lower-case name -> position in users_: a message naming every user of
    // a large host costs one look-up per address, not one scan.
    std::unordered_map<std::string, size_t> by_name_;
};

} // namespace qhost
