#include "platform/tcpip/tls_trust.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <cstring>

#include "platform/tcpip/tcpip.h"

namespace qtcpip {

namespace {

struct Trust {
    std::mutex mutex;
    TrustSettings settings;
};

Trust& trust() {
    static Trust instance;
    return instance;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

bool parse_one_pin(const std::string& token, Pin& pin) {
    std::string digits;
    for (char c : token) {
        if (c != ':') {
            digits += c;
        }
    }
    if (digits.size() != pin.size() * 2) {
        return false;
    }
    for (std::size_t i = 0; i < pin.size(); ++i) {
        int hi = hex_value(digits[2 * i]);
        int lo = hex_value(digits[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        pin[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

} // namespace

bool PinSet::holds(const Pin& digest) const {
    return std::find(pins.begin(), pins.end(), digest) != pins.end();
}

TrustSettings current_trust() {
    Trust& t = trust();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.settings;
}

PinSet parse_pins(const char* text) {
    PinSet set;
    if (text == nullptr) {
        return set;
    }
    std::string token;
    auto flush = [&set, &token]() {
        if (token.empty()) {
            return;
        }
        set.configured = true;
        Pin pin{};
        if (parse_one_pin(token, pin)) {
            set.pins.push_back(pin);
        }
        token.clear();
    };
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ',' || *p == ';' || std::isspace(static_cast<unsigned char>(*p))) {
            flush();
        } else {
            token += *p;
        }
    }
    flush();
    return set;
}

} // namespace qtcpip

extern "C" TCP_API void tcp_set_tls_trust(const char* ca_file, const char* pins) {
    using namespace qtcpip;
    PinSet parsed = parse_pins(pins);
    Trust& t = trust();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.settings.ca_file = ca_file != nullptr ? ca_file : "";
    t.settings.pins = std::move(parsed);
    ++t.settings.generation;
}

extern "C" TCP_API int tcp_get_tls_ca_file(char* buffer, int size) {
    using namespace qtcpip;
    Trust& t = trust();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (buffer == nullptr || size < 1 ||
        t.settings.ca_file.size() >= static_cast<std::size_t>(size))
        return 0;
    std::memcpy(buffer, t.settings.ca_file.c_str(), t.settings.ca_file.size() + 1);
    return 1;
}
