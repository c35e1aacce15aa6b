/* The TCP/IP library: connection objects over plain sockets and TLS, the STLS
 * upgrade, line input and output, error codes and session logging.
 *
 * One instance per process, shared by the host (which sets the TLS trust
 * settings) and the module.  Thread-safe: one connection is used by one thread
 * at a time; the global calls may come from any thread.
 */
#ifndef QB_TCPIP_H
#define QB_TCPIP_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(QB_BUILDING_TCPIP)
#define TCP_API __declspec(dllexport)
#else
#define TCP_API __declspec(dllimport)
#endif
#else
#define TCP_API __attribute__((visibility("default")))
#endif

typedef struct TCP_CONNECTION TCP_CONNECTION;

/* ---- the library ------------------------------------------------------------ */

/* Starts a use of the library; returns a handle of 1 or more, or 0. */
TCP_API int tcp_startup(int reserved, int default_timeout);
/* 0 when the library cannot be used (no sockets, no TLS). */
TCP_API int tcp_is_available(void);
/* Ends the use that handle stands for; further calls with it are refused. */
TCP_API void tcp_shutdown(int handle);

/* Session logging, kept per tag.  The handle takes the tag given here; a null
 * path keeps the directory, a mode of -1 keeps the mode.  Mode 0: no logs;
 * any other mode: one log file per connection in the directory. */
TCP_API void tcp_set_global_logging(int handle, const char* path, const char* tag, int mode);
/* Fills buffer (128 bytes) with the session-log directory of the handle's tag
 * (empty when none) and returns its mode. */
TCP_API int tcp_get_global_logging(int handle, char* buffer);

/* Brackets of a poll cycle (flag 0), and the final call at shutdown (flag 1):
 * after tcp_after(1) no new connection is made (tcp_new and the open calls
 * fail with TCP_ERR_NOT_STARTED) until the next tcp_startup. */
TCP_API void tcp_before(void);
TCP_API void tcp_after(int flag);
/* Connection objects in existence now. */
TCP_API int tcp_count_instances(void);

/* TLS trust: an extra CA file (PEM) and SHA-256 fingerprints of accepted
 * server certificates (hex, colons allowed, separated by ',' ';' or blanks).
 * Either may be null or empty.  Set by the host before connections are made.
 * The system trust store is always used as well.  A server whose leaf
 * certificate is pinned is accepted even when its chain, name or dates do not
 * check out; with pins configured, a server that neither verifies nor matches
 * a pin fails with TCP_ERR_PIN_MISMATCH.  A CA file that cannot be read makes
 * every TLS connection fail with TCP_ERR_TLS_SETUP. */
TCP_API void tcp_set_tls_trust(const char* ca_file, const char* pins);
/* The extra CA file set above into buffer (empty when none), so that other
 * clients of the process (the sign-in services' HTTPS) trust the same CAs.
 * 0 when it does not fit. */
TCP_API int tcp_get_tls_ca_file(char* buffer, int size);

/* ---- connections ------------------------------------------------------------ */

/* A new, unopened connection object (kind 1: a stream connection) with a
 * time-out in seconds (0 or less: the tcp_startup default) that bounds the
 * connect, the TLS handshake and every single tcp_gets and tcp_puts call.
 * Null on failure (then tcp_get_last_error(0) tells why). */
TCP_API TCP_CONNECTION* tcp_new(int handle, int kind, int reserved, int timeout);
/* Connects (host name or address literal, IPv4 or IPv6).  0 on success, -1 on
 * failure (then tcp_get_last_error(0) tells why and the object must be
 * disposed of). */
TCP_API int tcp_open_connection(const char* host, int port, TCP_CONNECTION* conn);
/* Connects and starts TLS at once, verifying the server's certificate. */
TCP_API int tcp_open_secure_connection(const char* host, int port, TCP_CONNECTION* conn,
                                       int reserved, int flags);
/* Upgrades an open connection to TLS.  1 on success, 0 or less on failure.
 * Bytes the peer sent before the handshake that were not yet read are an
 * injection attempt: the upgrade fails. */
TCP_API int tcp_starttls(TCP_CONNECTION* conn, int reserved, const char* host, int flags);
/* Sends text whole.  The number of bytes sent (more than 0), or 0 or less. */
TCP_API int tcp_puts(TCP_CONNECTION* conn, const char* text);
/* Reads one line with its line end into buffer, NUL-terminated, at most size - 1
 * characters; a longer line comes back in pieces.  The length (1 or more), or
 * 0 or less on time-out, close or error. */
TCP_API int tcp_gets(TCP_CONNECTION* conn, char* buffer, int size);
/* Closes an opened connection and releases the object. */
TCP_API void tcp_close_connection(TCP_CONNECTION* conn);
/* Releases an object that was never opened or whose open failed. */
TCP_API void tcp_dispose(TCP_CONNECTION* conn);
/* The code (below 128) of the last failure of conn, or of the calling thread's
 * last failed open when conn is null.  0 when none. */
TCP_API int tcp_get_last_error(TCP_CONNECTION* conn);
/* A text for a code, for console lines. */
TCP_API const char* tcp_error_text(int code);

/* Error codes. */
enum {
    TCP_OK = 0,
    TCP_ERR_NOT_STARTED = 1,     /* no library handle, or the library was shut down */
    TCP_ERR_RESOLVE = 2,         /* the host name could not be resolved */
    TCP_ERR_CONNECT = 3,         /* connection refused or unreachable */
    TCP_ERR_TIMEOUT = 4,         /* the peer did not answer in time */
    TCP_ERR_CLOSED = 5,          /* the peer closed the connection */
    TCP_ERR_IO = 6,              /* a read or write failed */
    TCP_ERR_TLS_SETUP = 7,       /* the TLS context could not be made */
    TCP_ERR_TLS_HANDSHAKE = 8,   /* the TLS handshake failed */
    TCP_ERR_CERT_UNTRUSTED = 9,  /* the certificate chain is not trusted */
    TCP_ERR_CERT_HOSTNAME = 10,  /* the certificate does not name the host */
    TCP_ERR_CERT_EXPIRED = 11,   /* the certificate has expired or is not yet valid */
    TCP_ERR_STLS_INJECTION = 12, /* bytes arrived before the TLS handshake */
    TCP_ERR_BAD_ARGUMENT = 13,   /* a null or closed connection, or a bad size */
    TCP_ERR_PIN_MISMATCH = 14,   /* the certificate matched no configured pin */
    TCP_ERR_NO_MEMORY = 15
};

#ifdef __cplusplus
}
#endif

#endif
