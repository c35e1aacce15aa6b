// The library-wide state behind the global calls: live handles and the tag
// each one names, the session-logging settings kept per tag, the poll-cycle
// gate and the count of connection objects.
#pragma once

#include <atomic>
#include <string>

#include "platform/tcpip/memory_peer.h"

namespace qtcpip {

// Where and whether the connections of one tag write session logs.
struct LogTarget {
    std::string directory;
    int mode = 0;
    bool enabled() const { return mode != 0 && !directory.empty(); }
};

// What a new connection object takes over from its library handle.
struct HandleInfo {
    std::string tag;
    int default_timeout = 30;
    TCP_MEMORY_PEER memory_peer{}; // take is null: the network
};

int library_startup(int default_timeout);
void library_shutdown(int handle);
// False when handle is not a live handle; else fills info.
bool library_handle_info(int handle, HandleInfo& info);
bool library_handle_live(int handle);

// False when handle is not live.  A null peer removes it.
bool library_set_memory_peer(int handle, const TCP_MEMORY_PEER* peer);

void library_set_logging(int handle, const char* path, const char* tag, int mode);
// The mode of the handle's tag (0 for an unknown handle); directory receives
// the directory.
int library_get_logging(int handle, std::string& directory);
LogTarget library_log_target(const std::string& tag);

// Poll-cycle brackets: tcp_after(1) closes the gate for new connections until
// the next tcp_startup.
void library_cycle_begin();
void library_cycle_end(bool final_call);
bool library_accepts_connections();
long library_cycle_number();

// Connection objects alive now.
extern std::atomic<int> g_instances;

} // namespace qtcpip
