// The web front end on the host's user interface: the page's "open the
// configuration" and "resize the window" reach the UI thread through the
// host's window, and the page marks the host's window as the main one.
#pragma once

#include <string>

#include "host/ui_host.h"
#include "host/web/web_listen.h"
#include "host/web/web_server.h"
#include "platform/ui/frontend.h"

namespace qhost {

inline qweb::WebReply web_open_config() {
    switch (host_ui_open_config()) {
    case ConfigStart::started:
        return {202, "the configuration dialog is opening"};
    case ConfigStart::already_open:
        return {409, "the configuration dialog is already open"};
    default:
        return {503, "the host has no user interface to show the configuration in"};
    }
}

inline qweb::WebReply web_resize_window(int width, int height) {
    if (!host_ui_resize(width, height))
        return {503, "the host has no window to resize"};
    return {200, "resized"};
}

// Starts the front end for --http ADDRESS:PORT with its files in base_dir;
// false with a reason for the log.
inline bool start_web_front_end(qweb::WebServer& server, const std::string& listen,
                                const std::string& base_dir, std::string* error) {
    qweb::ListenAddress address;
    if (!qweb::parse_listen_address(listen, &address, error))
        return false;
    qweb::WebOptions options;
    options.host = address.host;
    options.port = address.port;
    options.base_dir = base_dir;
    options.open_config = web_open_config;
    options.resize_window = web_resize_window;
    options.main_window = [] { return qui::handle_of(host_ui_main_window()); };
    return server.start(options, error);
}

} // namespace qhost
