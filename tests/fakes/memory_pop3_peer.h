// A scripted server in memory: plays the same FakeScript as FakePop3Server,
// but through the network library's in-memory peer, on the client's own
// thread.  No socket, no thread, no waiting: a read that the script would
// leave unanswered times out at once.  For fuzzing and for tests that run
// many sessions.
//
//   MemoryPop3Peer peer(tcp_handle);   // connections of that handle come here
//   peer.add_connection(FakeScript{{send("+OK hi\r\n"), recv(), hang_up()}});
//
// Sends are cut into the script's chunk_size and into their pieces, one read
// each, so the client meets the same split points.  START_TLS is not played:
// the connection is hung up there and error() says so.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "platform/tcpip/memory_peer.h"
#include "tests/fakes/fake_pop3_server.h"

class MemoryPop3Peer {
  public:
    explicit MemoryPop3Peer(int tcp_handle);
    ~MemoryPop3Peer();
    MemoryPop3Peer(const MemoryPop3Peer&) = delete;
    MemoryPop3Peer& operator=(const MemoryPop3Peer&) = delete;

    void add_connection(FakeScript script);
    std::size_t connections() const { return records_.size(); }
    std::vector<std::string> lines(std::size_t i) const;
    std::string error(std::size_t i) const;

  private:
    struct Record {
        std::vector<std::string> lines;
        std::string error;
    };

    static int on_accept(void* self);
    static long on_take(void* self, char* buffer, std::size_t room);
    static int on_pending(void* self);
    static int on_give(void* self, const char* data, std::size_t length);

    void play();
    void client_line(std::string line);

    int handle_;
    std::deque<FakeScript> scripts_;
    std::vector<Record> records_;
    // The connection being played.
    FakeScript script_;
    std::size_t step_ = 0;
    int lines_awaited_ = 0;
    std::deque<std::string> out_;
    std::string partial_;
    bool closed_ = false;
    bool reset_ = false;
};
