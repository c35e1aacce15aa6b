// The window tree as the page gets it: what a user could see on the screen,
// and nothing more.  A password field shows only whether it holds a value.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/ui/frontend.h"

namespace qweb {

// The text a password field's value is shown as when it is not empty.
constexpr const char* kPasswordSet = "(set)";

bool is_password_field(const qui::WindowSnapshot& window);

// The snapshot as JSON for the page.  main_window (0: none) marks the host's
// window.
nlohmann::json browser_view(const qui::Snapshot& snapshot, uint64_t main_window);

} // namespace qweb
