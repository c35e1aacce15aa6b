#include "platform/tcpip/posix/socket_bio.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/tcpip/socket_io.h"

namespace qtcpip {

namespace {

// What one BIO holds: its socket and the bytes received but not yet taken.
struct BioState {
    explicit BioState(int fd_) : fd(fd_) {}
    int fd;
    std::unique_ptr<char[]> input; // made on the first read
    std::size_t begin = 0;
    std::size_t end = 0;
    bool at_end = false; // the peer closed its side

    std::size_t buffered() const { return end - begin; }
};

BioState* state_of(BIO* bio) {
    return static_cast<BioState*>(BIO_get_data(bio));
}

int bio_write(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    bool would_block = false;
    long n = send_nowait(state_of(bio)->fd, data, static_cast<std::size_t>(length), would_block);
    if (n < 0 && would_block) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(n);
}

// Refills the input buffer with one receive: bytes received, 0 at the end of
// the stream, -1 with the retry flag set when the socket has nothing now.
long receive_input(BIO* bio, BioState& s) {
    if (!s.input) {
        s.input.reset(new (std::nothrow) char[kSocketBioInput]);
        if (!s.input) {
            return -1;
        }
    }
    bool would_block = false;
    long n = recv_nowait(s.fd, s.input.get(), kSocketBioInput, would_block);
    if (n < 0 && would_block) {
        BIO_set_retry_read(bio);
    }
    s.begin = 0;
    s.end = n > 0 ? static_cast<std::size_t>(n) : 0;
    s.at_end = n == 0;
    return n;
}

int bio_read(BIO* bio, char* buffer, int room) {
    BIO_clear_retry_flags(bio);
    BioState& s = *state_of(bio);
    if (room <= 0) {
        return 0;
    }
    if (s.buffered() == 0) {
        long n = receive_input(bio, s);
        if (n <= 0) {
            return static_cast<int>(n);
        }
    }
    std::size_t take = std::min(s.buffered(), static_cast<std::size_t>(room));
    std::memcpy(buffer, s.input.get() + s.begin, take);
    s.begin += take;
    return static_cast<int>(take);
}

int bio_puts(BIO* bio, const char* text) {
    return bio_write(bio, text, static_cast<int>(std::strlen(text)));
}

long bio_ctrl(BIO* bio, int command, long, void*) {
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1; // writes go straight to the socket
    case BIO_CTRL_PENDING:
        return static_cast<long>(state_of(bio)->buffered());
    case BIO_CTRL_EOF:
        // Lets OpenSSL tell a hang-up without close_notify from a failed
        // socket call.
        return state_of(bio)->at_end && state_of(bio)->buffered() == 0 ? 1 : 0;
    default:
        return 0;
    }
}

int bio_create(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

int bio_destroy(BIO* bio) {
    delete state_of(bio);
    BIO_set_data(bio, nullptr);
    return 1;
}

BIO_METHOD* socket_method() {
    static BIO_METHOD* method = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        int type = BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR;
        method = BIO_meth_new(type, "qtcpip socket");
        if (method != nullptr) {
            BIO_meth_set_write(method, bio_write);
            BIO_meth_set_read(method, bio_read);
            BIO_meth_set_puts(method, bio_puts);
            BIO_meth_set_ctrl(method, bio_ctrl);
            BIO_meth_set_create(method, bio_create);
            BIO_meth_set_destroy(method, bio_destroy);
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
    auto* state = new (std::nothrow) BioState(fd);
    if (state == nullptr) {
        return nullptr;
    }
    BIO* bio = BIO_new(method);
    if (bio == nullptr) {
        delete state;
        return nullptr;
    }
    BIO_set_data(bio, state);
    return bio;
}

} // namespace qtcpip
