/*
 * Turns what the server says into facts for the login: CAPA lines set flags and collect SASL
 * mechanism names, and a greeting yields its APOP timestamp. take_line is called once for each
 * line and only adds to the struct, so a caller wanting a fresh answer resets it first. Keywords
 * and mechanism names are put in upper case on the way in, so later comparisons can be exact.
 */
#include "pop3/capabilities.h"

#include <cctype>

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The views point into line's text and must not outlive it.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t start = line.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos)
            break;
        std::size_t end = line.find_first_of(" \t", start);
        if (end == std::string_view::npos)
            end = line.size();
        out.push_back(line.substr(start, end - start));
        pos = end;
    }
    return out;
}

} // namespace

bool Pop3Capabilities::lists(qsasl::Mech mech) const {
    for (const std::string& name : sasl) {
        if (name == qsasl::mech_name(mech))
            return true;
    }
    return false;
}

void Pop3Capabilities::take_line(std::string_view line) {
    std::vector<std::string_view> w = words(line);
    if (w.empty())
        return;
    std::string tag = upper(w[0]);
    if (tag == "STLS") {
        stls = true;
    } else if (tag == "USER") {
        user = true;
    } else if (tag == "PIPELINING") {
        pipelining = true;
    } else if (tag == "SASL") {
        // "SASL PLAIN LOGIN" appends PLAIN and LOGIN; w[0] is the keyword itself.
        for (std::size_t i = 1; i < w.size(); ++i)
            sasl.push_back(upper(w[i]));
    }
}

std::string apop_timestamp(std::string_view greeting) {
    std::size_t open = greeting.find('<');
    if (open == std::string_view::npos)
        return {};
    std::size_t close = greeting.find('>', open);
    if (close == std::string_view::npos)
        return {};
    // For "+OK <1.2@h>", open is 4 and close is 10, so 7 characters are taken, both brackets
    // included.
    std::string_view stamp = greeting.substr(open, close - open + 1);
    // RFC 1939: a msg-id, so it holds an "@" and no blanks.
    if (stamp.find('@') == std::string_view::npos ||
        stamp.find_first_of(" \t") != std::string_view::npos)
        return {};
    return std::string(stamp);
}
