// The page's input, handed to the window layer as a user's: clicks, typing,
// checks, selections, rows clicked and opened, scrolling, closing, and the
// copy command of a window with a list.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qweb {

struct InputOutcome {
    int status = 200; // 200 done; 400 malformed; 404 no such window, control or row;
                      // 409 the target cannot take this input now
    std::string message;
};

// The command a window with a list answers by copying the selected rows.
constexpr int kCopyCommand = 133;

// request: {"action": "click"|"type"|"check"|"select"|"row"|"activate"|"scroll"|
// "close"|"copy", "window": handle, "id": control id (0: the window itself),
// and per action "text"+"replace", "state", "index", "row"+"modifiers", "top"}.
// Typing into a password field always replaces its value.
InputOutcome apply_input(const nlohmann::json& request);

} // namespace qweb
