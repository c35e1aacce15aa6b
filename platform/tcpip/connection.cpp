/*
 * Moves a connection's bytes over one of three routes, picked on each call: the memory peer's
 * callbacks, the plain socket, or the TLS session on that socket. read_some and write_all hand
 * failures back without recording them; the caller does that through fail, or through
 * fail_for_good when the stream cannot be used again. A fatal TLS error clears tls_usable, after
 * which both answer without touching the session.
 */
#include "platform/tcpip/connection.h"

#include "platform/tcpip/library_state.h"
#include "platform/tcpip/tls_session.h"

using namespace qtcpip;

TCP_CONNECTION::TCP_CONNECTION(int handle_, std::string tag_, int timeout_,
                               const TCP_MEMORY_PEER& memory_peer)
    : handle(handle_), tag(std::move(tag_)), timeout(timeout_), memory(memory_peer) {
    ++g_instances;
}

TCP_CONNECTION::~TCP_CONNECTION() {
    --g_instances;
}

int TCP_CONNECTION::fail(int code) {
    last_error = code;
    if (log) {
        log->note(std::string("error: ") + tcp_error_text(code));
    }
    return -1;
}

int TCP_CONNECTION::fail_for_good(int code) {
    state = State::Broken;
    tls_usable = false;
    return fail(code);
}

int TCP_CONNECTION::refuse() {
    if (state == State::Broken && last_error != 0) {
        return -1;
    }
    return fail(TCP_ERR_BAD_ARGUMENT);
}

Deadline TCP_CONNECTION::step_deadline() const {
    Deadline own = deadline_after(timeout);
    // With a time-out of 30 s and a bound 10 s away, the step ends after 10 s. An unset bound is
    // the clock's epoch, so it must not enter the minimum.
    return bounded ? std::min(own, bound) : own;
}

IoResult TCP_CONNECTION::read_some(char* buffer, std::size_t room, Deadline d) {
    if (in_memory()) {
        long got = memory.take(memory.context, buffer, room);
        // d is not passed on this route; a negative result is reported as a time-out at once.
        if (got < 0) {
            return IoResult{0, TCP_ERR_TIMEOUT};
        }
        // Cuts a count larger than the space offered: room 100 and got 150 give 100.
        return IoResult{got > static_cast<long>(room) ? static_cast<long>(room) : got, 0};
    }
    if (!tls) {
        return recv_some(socket.fd(), buffer, room, d);
    }
    if (!tls_usable) {
        return IoResult{0, 0}; // the TLS back end may not be called again on this session
    }
    bool fatal = false;
    IoResult got = tls_read(*tls, socket.fd(), buffer, room, d, fatal);
    if (fatal) {
        tls_usable = false;
    }
    return got;
}

int TCP_CONNECTION::write_all(const char* data, std::size_t length, Deadline d) {
    if (in_memory()) {
        return memory.give(memory.context, data, length) == 0 ? 0 : TCP_ERR_CLOSED;
    }
    if (!tls) {
        return send_all(socket.fd(), data, length, d);
    }
    if (!tls_usable) {
        return TCP_ERR_CLOSED;
    }
    bool fatal = false;
    int result = tls_write_all(*tls, socket.fd(), data, length, d, fatal);
    if (fatal) {
        tls_usable = false;
    }
    return result;
}

void TCP_CONNECTION::start_log(const char* host_name, int port) {
    LogTarget target = library_log_target(tag);
    if (!target.enabled()) {
        return;
    }
    log = SessionLog::create(target.directory, tag, target.mode);
    if (log) {
        log->note("poll cycle " + std::to_string(library_cycle_number()) + ", connecting to " +
                  host_name + " port " + std::to_string(port));
    }
}

void TCP_CONNECTION::log_note(const std::string& text) {
    if (log) {
        log->note(text);
    }
}
