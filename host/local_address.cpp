/*
 * Decides whether an address belongs to a local user and reports the user's configured spelling.
 * An address is reduced to its bare form, split into local part and domain, and its local part
 * unquoted; the domain is then tested before the user is looked up. Users are found through a
 * lower-case index built once in the constructor, domains by a scan. The look-ups change nothing
 * in the object.
 */
#include "host/local_address.h"

#include "host/address_list.h"
#include "host/ini_text.h"

namespace qhost {

namespace {

// "\"alice\"" -> "alice"; a plain local part stays as it is.
std::string unquote(std::string_view local) {
    if (local.size() < 2 || local.front() != '"' || local.back() != '"')
        return std::string(local);
    std::string out;
    for (size_t i = 1; i + 1 < local.size(); ++i) {
        // A backslash is dropped and the character after it kept, even a quote; one standing last
        // before the closing quote has nothing to escape and stays.
        if (local[i] == '\\' && i + 2 < local.size())
            ++i;
        out += local[i];
    }
    return out;
}

} // namespace

LocalAddresses::LocalAddresses(std::vector<std::string> users, std::vector<std::string> domains)
    : users_(std::move(users)), domains_(std::move(domains)) {
    // Positions rather than pointers are stored, so the index still fits after the object is
    // copied.
    for (size_t i = 0; i < users_.size(); ++i)
        by_name_.emplace(lower_ascii(users_[i]), i); // the first spelling wins
}

const std::string* LocalAddresses::find_user(std::string_view name) const {
    auto it = by_name_.find(lower_ascii(name));
    return it == by_name_.end() ? nullptr : &users_[it->second];
}

bool LocalAddresses::is_local_domain(std::string_view domain) const {
    if (!domain.empty() && domain.back() == '.')
        domain.remove_suffix(1); // "example.org." is the same domain
    for (const auto& d : domains_)
        if (iequals(d, domain))
            return true;
    return false;
}

bool LocalAddresses::resolve(std::string_view address, LocalMatch* match) const {
    std::string bare = extract_bare_address(address);
    // The last '@' separates the domain, because a quoted local part may hold one itself:
    // "a@b"@example.org splits before example.org.
    size_t at = bare.rfind('@');
    std::string local = unquote(at == std::string::npos ? bare : bare.substr(0, at));
    std::string domain = at == std::string::npos ? std::string() : bare.substr(at + 1);
    if (local.empty() || (at != std::string::npos && !is_local_domain(domain)))
        return false;
    const std::string* user = find_user(local);
    if (user == nullptr)
        return false;
    if (match) {
        match->user = *user;
        match->domain = domain;
    }
    return true;
}

} // namespace qhost
