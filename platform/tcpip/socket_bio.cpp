/*
 * Lets OpenSSL read and write through the non-blocking calls of the socket layer. The descriptor
 * travels in the BIO's data pointer, and a call that would block becomes a retry flag, so the
 * waiting is left to the caller. No destroy callback is registered, so freeing the BIO leaves the
 * descriptor open.
 */
#include "platform/tcpip/socket_bio.h"

#include <cstdint>
#include <mutex>

#include "platform/tcpip/socket_io.h"

namespace qtcpip {

namespace {

int fd_of(BIO* bio) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

int bio_write(BIO* bio, const char* data, int length) {
    // A flag left from an earlier call would make a real failure look like a retry.
    BIO_clear_retry_flags(bio);
    bool would_block = false;
    long n = send_nowait(fd_of(bio), data, static_cast<std::size_t>(length), would_block);
    if (n < 0 && would_block) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(n);
}

int bio_read(BIO* bio, char* buffer, int room) {
    BIO_clear_retry_flags(bio);
    bool would_block = false;
    long n = recv_nowait(fd_of(bio), buffer, static_cast<std::size_t>(room), would_block);
    // End of stream comes back as 0 with no retry flag, which keeps it distinct from -1 with the
    // flag set.
    if (n < 0 && would_block) {
        BIO_set_retry_read(bio);
    }
    return static_cast<int>(n);
}

int bio_puts(BIO* bio, const char* text) {
    int length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return bio_write(bio, text, length);
}

// The TLS handshake flushes its BIO and fails on a result of 0, hence the 1.
long bio_ctrl(BIO*, int command, long, void*) {
    // Writes go straight to the socket, so there is never anything to flush.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bio_create(BIO* bio) {
    // OpenSSL refuses reads and writes on a BIO not marked initialised.
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* socket_method() {
    static BIO_METHOD* method = nullptr;
    static std::once_flag once;
    // Runs once per process, even with concurrent first callers; if allocation fails, later calls
    // get null too.
    std::call_once(once, [] {
        int type = BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR;
        method = BIO_meth_new(type, "qtcpip socket");
        if (method != nullptr) {
            BIO_meth_set_write(method, bio_write);
            BIO_meth_set_read(method, bio_read);
            BIO_meth_set_puts(method, bio_puts);
            BIO_meth_set_ctrl(method, bio_ctrl);
            BIO_meth_set_create(method, bio_create);
        }
    });
    return method;
}

} // namespace

BIO* make_socket_bio(int fd) {
    BIO_METHOD* method = socket_method();
    if (method == nullptr) {
        return nullptr;
    }
    BIO* bio = BIO_new(method);
    if (bio != nullptr) {
        BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    }
    return bio;
}

} // namespace qtcpip
