// A connection object: its socket, its TLS session once there is one, its
// read buffer, its last error and its session log.
#pragma once

#include <memory>
#include <string>

#include "platform/tcpip/line_buffer.h"
#include "platform/tcpip/memory_peer.h"
#include "platform/tcpip/session_log.h"
#include "platform/tcpip/socket_io.h"
#include "platform/tcpip/tcpip.h"
#include "platform/tcpip/tls_session.h"

struct TCP_CONNECTION {
    enum class State {
        Fresh,  // made by tcp_new, not opened yet
        Open,   // connected; usable
        Broken, // a failure left the stream in an unknown state: no more I/O
    };

    TCP_CONNECTION(int handle, std::string tag, int timeout,
                   const TCP_MEMORY_PEER& memory_peer = TCP_MEMORY_PEER{});
    ~TCP_CONNECTION();
    TCP_CONNECTION(const TCP_CONNECTION&) = delete;
    TCP_CONNECTION& operator=(const TCP_CONNECTION&) = delete;

    // Records a failure; returns -1 for the caller to pass on.
    int fail(int code);
    // Records a failure after which the connection may not be used again.
    int fail_for_good(int code);
    bool usable() const { return state == State::Open; }
    bool in_memory() const { return memory.take != nullptr; }
    // The failure of a call the connection cannot serve now: a broken one
    // keeps the error that broke it, any other gets TCP_ERR_BAD_ARGUMENT.
    int refuse();

    // One read into the line buffer's free room, through TLS when it is on.
    qtcpip::IoResult read_some(char* buffer, std::size_t room, qtcpip::Deadline d);
    // Sends all of data; 0 or an error code.
    int write_all(const char* data, std::size_t length, qtcpip::Deadline d);
    // When the next blocking step must end: its time-out, or the bound that
    // tcp_set_deadline set when that comes first.
    qtcpip::Deadline step_deadline() const;
    // Starts the session log when the tag asks for one.
    void start_log(const char* host, int port);
    void log_note(const std::string& text);

    int handle;
    std::string tag;
    int timeout;
    bool bounded = false;
    qtcpip::Deadline bound{};
    State state = State::Fresh;
    int last_error = 0;
    std::string host;       // as given to the open call
    TCP_MEMORY_PEER memory; // take is null: the socket below
    qtcpip::Socket socket;
    qtcpip::TlsSessionPtr tls; // declared after socket: freed before it is closed
    bool tls_usable = false;   // false after a fatal TLS error: no close_notify
    qtcpip::LineBuffer input;
    std::unique_ptr<qtcpip::SessionLog> log;
};
