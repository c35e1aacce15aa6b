/* An in-memory peer in place of the network, for tests and fuzzing: while a
 * library handle has one, the connections made from that handle connect to it
 * instead of a server.  Its calls run on the thread that uses the connection,
 * so a scripted server answers at once, without sockets, threads or waiting.
 * Line reading, time-outs, errors and session logs work as on a socket; TLS
 * cannot be started on such a connection (the handshake fails).
 */
#ifndef QB_TCPIP_MEMORY_PEER_H
#define QB_TCPIP_MEMORY_PEER_H

#include <stddef.h>

#include "platform/tcpip/tcpip.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TCP_MEMORY_PEER {
    void* context;
    /* Called once per connection, when it is opened: 0 accepts, -1 refuses
     * (the open fails with TCP_ERR_CONNECT). */
    int (*accept)(void* context);
    /* Copies at most room bytes that the peer has for the client into buffer
     * and returns their count; 0 when the peer has hung up; -1 when it has
     * nothing to say now (the client's read then times out at once). */
    long (*take)(void* context, char* buffer, size_t room);
    /* What take would find now: 1 bytes, 2 the end (the peer hung up), 0
     * nothing yet. */
    int (*pending)(void* context);
    /* The client's bytes: 0 when taken, -1 when the peer has gone. */
    int (*give)(void* context, const char* data, size_t length);
} TCP_MEMORY_PEER;

/* Sets (peer not null) or removes the peer of handle; the record is copied.
 * 1 on success, 0 for a handle that is not live. */
TCP_API int tcp_set_memory_peer(int handle, const TCP_MEMORY_PEER* peer);

#ifdef __cplusplus
}
#endif

#endif
