// TLS through the system's security package (SSPI with the system's TLS
// provider).  The provider only transforms bytes: every byte moves through our
// own non-blocking socket calls, so each wait stays bounded by the deadline,
// and the certificate is checked by us (cert_checks.cpp), not by the provider.
#include "platform/tcpip/tls_session.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// windows.h first: the others need its types.
#include <windows.h>
#include <winsock2.h>

#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include "platform/tcpip/socket_io.h"
#include "platform/tcpip/tcpip.h"
#include "platform/tcpip/tls_trust.h"
#include "platform/tcpip/win32/cert_checks.h"

namespace qtcpip {

struct TlsSession {
    CredHandle credentials{};
    bool has_credentials = false;
    CtxtHandle context{};
    bool has_context = false;
    SecPkgContext_StreamSizes sizes{};
    std::vector<char> incoming; // received, not yet decrypted
    std::string plain;          // decrypted, not yet handed out
    std::string description;
    bool ended = false; // the peer closed the session

    TlsSession() = default;
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;
    ~TlsSession() {
        if (has_context) {
            DeleteSecurityContext(&context);
        }
        if (has_credentials) {
            FreeCredentialsHandle(&credentials);
        }
    }
};

void TlsSessionFree::operator()(TlsSession* session) const {
    delete session;
}

namespace {

constexpr unsigned char kAlertRecord = 21;             // the TLS record type of alerts
constexpr std::size_t kReceiveChunk = 16 * 1024 + 512; // one full record and its framing

constexpr ULONG kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                  ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                  ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;

struct ContextBuffer {
    void* data = nullptr;
    ~ContextBuffer() {
        if (data != nullptr) {
            FreeContextBuffer(data);
        }
    }
};

std::wstring widen(const std::string& text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (size <= 1) {
        return std::wstring();
    }
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

std::string bare_host(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

bool is_address_literal(const std::string& host) {
    return host.find(':') != std::string::npos ||
           host.find_first_not_of("0123456789.") == std::string::npos;
}

// Appends whatever one receive brings; 0, TCP_ERR_CLOSED at the end of the
// stream or on a reset, or the receive's error.
int receive_more(int fd, std::vector<char>& into, Deadline d) {
    std::size_t had = into.size();
    into.resize(had + kReceiveChunk);
    IoResult got = recv_some(fd, into.data() + had, kReceiveChunk, d);
    into.resize(had + static_cast<std::size_t>(got.bytes > 0 ? got.bytes : 0));
    if (got.error != 0) {
        return got.error;
    }
    return got.bytes == 0 ? TCP_ERR_CLOSED : 0;
}

// Keeps only the bytes the provider left unread at the end of incoming.
void keep_extra(std::vector<char>& incoming, const SecBuffer& extra) {
    if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 &&
        extra.cbBuffer <= incoming.size()) {
        incoming.erase(incoming.begin(), incoming.end() - extra.cbBuffer);
    } else {
        incoming.clear();
    }
}

int acquire_credentials(TlsSession& s) {
    SCHANNEL_CRED cred{};
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    // TLS 1.3 under this provider sends post-handshake messages that arrive
    // as renegotiation requests; until those are handled, 1.2 is the one
    // version offered.  Nothing older is ever offered.
    cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    SECURITY_STATUS st =
        AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                  nullptr, &cred, nullptr, nullptr, &s.credentials, nullptr);
    if (st != SEC_E_OK) {
        return TCP_ERR_TLS_SETUP;
    }
    s.has_credentials = true;
    return 0;
}

// A send during the handshake; its failures are the handshake's.
int send_token(int fd, const SecBuffer& token, Deadline d) {
    if (token.cbBuffer == 0 || token.pvBuffer == nullptr) {
        return 0;
    }
    int sent = send_all(fd, static_cast<const char*>(token.pvBuffer), token.cbBuffer, d);
    return sent == TCP_ERR_TIMEOUT || sent == TCP_ERR_CLOSED || sent == 0 ? sent
                                                                          : TCP_ERR_TLS_HANDSHAKE;
}

// One step of the handshake with what incoming holds (nothing on the first).
SECURITY_STATUS handshake_step(TlsSession& s, const std::wstring& target, int fd, Deadline d,
                               int& send_error) {
    SecBuffer in[2] = {};
    in[0].BufferType = SECBUFFER_TOKEN;
    in[0].pvBuffer = s.incoming.data();
    in[0].cbBuffer = static_cast<unsigned long>(s.incoming.size());
    in[1].BufferType = SECBUFFER_EMPTY;
    SecBufferDesc in_desc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {};
    out[0].BufferType = SECBUFFER_TOKEN;
    SecBufferDesc out_desc{SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    SEC_WCHAR* name = target.empty() ? nullptr : const_cast<SEC_WCHAR*>(target.c_str());
    SECURITY_STATUS st = InitializeSecurityContextW(
        &s.credentials, s.has_context ? &s.context : nullptr, name, kContextRequest, 0, 0,
        s.has_context ? &in_desc : nullptr, 0, &s.context, &out_desc, &attributes, nullptr);
    if (!s.has_context && (st == SEC_E_OK || st == SEC_I_CONTINUE_NEEDED)) {
        s.has_context = true;
    }
    ContextBuffer token{out[0].pvBuffer};
    if (st == SEC_E_OK || st == SEC_I_CONTINUE_NEEDED || FAILED(st)) {
        // A failure may come with an alert for the peer; it is sent if it can be.
        send_error = send_token(fd, out[0], d);
    }
    if (st != SEC_E_INCOMPLETE_MESSAGE && s.has_context && in_desc.cBuffers == 2) {
        keep_extra(s.incoming, in[1]);
    }
    return st;
}

int run_handshake(TlsSession& s, const std::wstring& target, int fd, Deadline d) {
    bool need_input = false; // the first step has nothing to read
    for (;;) {
        if (need_input) {
            if (int got = receive_more(fd, s.incoming, d); got != 0) {
                return got == TCP_ERR_TIMEOUT || got == TCP_ERR_CLOSED ? got
                                                                       : TCP_ERR_TLS_HANDSHAKE;
            }
        }
        int send_error = 0;
        SECURITY_STATUS st = handshake_step(s, target, fd, d, send_error);
        if (send_error != 0) {
            return send_error;
        }
        switch (st) {
        case SEC_E_OK:
            return 0;
        case SEC_I_CONTINUE_NEEDED:
            need_input = s.incoming.empty();
            break;
        case SEC_E_INCOMPLETE_MESSAGE:
            need_input = true;
            break;
        case SEC_I_INCOMPLETE_CREDENTIALS:
            // The server asks for a client certificate; go on without one.
            need_input = false;
            break;
        default:
            return TCP_ERR_TLS_HANDSHAKE;
        }
    }
}

const char* protocol_name(DWORD protocol) {
    if ((protocol & SP_PROT_TLS1_3) != 0) {
        return "TLSv1.3";
    }
    if ((protocol & SP_PROT_TLS1_2) != 0) {
        return "TLSv1.2";
    }
    return "TLS (older than 1.2)";
}

std::string algorithm_name(ALG_ID id) {
    switch (id) {
    case CALG_AES_128:
        return "AES128";
    case CALG_AES_256:
        return "AES256";
    case CALG_SHA_256:
        return "SHA256";
    case CALG_SHA_384:
        return "SHA384";
    case CALG_ECDH_EPHEM:
        return "ECDHE";
    case CALG_DH_EPHEM:
        return "DHE";
    case CALG_RSA_KEYX:
        return "RSA";
    default: {
        char text[16];
        std::snprintf(text, sizeof text, "alg-%04x", static_cast<unsigned>(id));
        return text;
    }
    }
}

std::string describe(TlsSession& s) {
    SecPkgContext_ConnectionInfo info{};
    if (QueryContextAttributesW(&s.context, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
        return "TLS";
    }
    return std::string(protocol_name(info.dwProtocol)) + " " + algorithm_name(info.aiExch) + "-" +
           algorithm_name(info.aiCipher) + "-" + algorithm_name(info.aiHash);
}

int check_peer(TlsSession& s, const std::string& host, const CaList& cas, const PinSet& pins) {
    PCCERT_CONTEXT leaf = nullptr;
    if (QueryContextAttributesW(&s.context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &leaf) != SEC_E_OK ||
        leaf == nullptr) {
        return TCP_ERR_CERT_UNTRUSTED;
    }
    int verdict = check_server_certificate(leaf, host, cas, pins);
    CertFreeCertificateContext(leaf);
    return verdict;
}

// Decrypts the first whole record in incoming; 0 (plain may have grown, or
// not: an empty record), TCP_ERR_CLOSED when the peer ended the session,
// SEC_E_INCOMPLETE_MESSAGE's 1 when more input is needed, or TCP_ERR_IO.
int decrypt_one(TlsSession& s) {
    // The record's type is in its clear header.  Some providers hand the
    // peer's closing alert back as an empty record with success, not as the
    // end of the context; an alert that yields no data is taken for the end.
    bool alert = static_cast<unsigned char>(s.incoming[0]) == kAlertRecord;
    SecBuffer buffers[4] = {};
    buffers[0].BufferType = SECBUFFER_DATA;
    buffers[0].pvBuffer = s.incoming.data();
    buffers[0].cbBuffer = static_cast<unsigned long>(s.incoming.size());
    for (int i = 1; i < 4; ++i) {
        buffers[i].BufferType = SECBUFFER_EMPTY;
    }
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    SECURITY_STATUS st = DecryptMessage(&s.context, &desc, 0, nullptr);
    if (st == SEC_E_INCOMPLETE_MESSAGE) {
        return 1;
    }
    if (st == SEC_I_CONTEXT_EXPIRED) {
        return TCP_ERR_CLOSED;
    }
    if (st != SEC_E_OK) {
        // Renegotiation is refused as on every other platform.
        return TCP_ERR_IO;
    }
    SecBuffer extra{};
    std::size_t had = s.plain.size();
    for (const SecBuffer& b : buffers) {
        if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
            s.plain.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
        } else if (b.BufferType == SECBUFFER_EXTRA) {
            extra = b;
        }
    }
    keep_extra(s.incoming, extra);
    return alert && s.plain.size() == had ? TCP_ERR_CLOSED : 0;
}

} // namespace

bool tls_library_ready() {
    return true;
}

int tls_handshake(int fd, const std::string& host, Deadline d, TlsSessionPtr& out) {
    TrustSettings trust = current_trust();
    CaList cas;
    // As everywhere: a CA file that was asked for but cannot be read stops
    // every TLS connection before a byte is sent.
    if (!load_ca_file(trust.ca_file, cas)) {
        return TCP_ERR_TLS_SETUP;
    }
    TlsSessionPtr s(new TlsSession);
    if (int made = acquire_credentials(*s); made != 0) {
        return made;
    }
    std::string name = bare_host(host);
    // The name goes out as SNI; an address literal is never sent there.
    std::wstring target = is_address_literal(name) ? std::wstring() : widen(name);
    if (int shaken = run_handshake(*s, target, fd, d); shaken != 0) {
        return shaken;
    }
    if (QueryContextAttributesW(&s->context, SECPKG_ATTR_STREAM_SIZES, &s->sizes) != SEC_E_OK ||
        s->sizes.cbMaximumMessage == 0) {
        return TCP_ERR_TLS_HANDSHAKE;
    }
    if (int verdict = check_peer(*s, host, cas, trust.pins); verdict != 0) {
        return verdict;
    }
    s->description = describe(*s);
    out = std::move(s);
    return 0;
}

IoResult tls_read(TlsSession& s, int fd, char* buffer, std::size_t room, Deadline d, bool& fatal) {
    for (;;) {
        if (!s.plain.empty()) {
            std::size_t n = std::min(room, s.plain.size());
            std::memcpy(buffer, s.plain.data(), n);
            s.plain.erase(0, n);
            return IoResult{static_cast<long>(n), 0};
        }
        if (s.ended) {
            return IoResult{0, 0};
        }
        int step = s.incoming.empty() ? 1 : decrypt_one(s);
        if (step == TCP_ERR_CLOSED) {
            s.ended = true;
            continue;
        }
        if (step == TCP_ERR_IO) {
            fatal = true;
            return IoResult{0, TCP_ERR_IO};
        }
        if (step == 0) {
            continue; // a record decrypted, perhaps an empty one
        }
        int got = receive_more(fd, s.incoming, d);
        if (got == TCP_ERR_CLOSED) {
            // A hang-up, with or without close_notify, or a reset.
            fatal = true;
            s.ended = true;
            continue;
        }
        if (got != 0) {
            fatal = got != TCP_ERR_TIMEOUT;
            return IoResult{0, got};
        }
    }
}

int tls_write_all(TlsSession& s, int fd, const char* data, std::size_t length, Deadline d,
                  bool& fatal) {
    std::vector<char> record;
    while (length > 0) {
        std::size_t chunk = std::min<std::size_t>(length, s.sizes.cbMaximumMessage);
        record.resize(s.sizes.cbHeader + chunk + s.sizes.cbTrailer);
        std::memcpy(record.data() + s.sizes.cbHeader, data, chunk);
        SecBuffer buffers[4] = {};
        buffers[0] = SecBuffer{s.sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()};
        buffers[1] = SecBuffer{static_cast<unsigned long>(chunk), SECBUFFER_DATA,
                               record.data() + s.sizes.cbHeader};
        buffers[2] = SecBuffer{s.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER,
                               record.data() + s.sizes.cbHeader + chunk};
        buffers[3].BufferType = SECBUFFER_EMPTY;
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        if (EncryptMessage(&s.context, 0, &desc, 0) != SEC_E_OK) {
            fatal = true;
            return TCP_ERR_IO;
        }
        std::size_t total = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
        if (int sent = send_all(fd, record.data(), total, d); sent != 0) {
            // Part of a record may be out: the stream cannot be resumed.
            fatal = true;
            return sent;
        }
        data += chunk;
        length -= chunk;
    }
    return 0;
}

void tls_close_notify(TlsSession& s, int fd) {
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer control{sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc control_desc{SECBUFFER_VERSION, 1, &control};
    if (ApplyControlToken(&s.context, &control_desc) != SEC_E_OK) {
        return;
    }
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc out_desc{SECBUFFER_VERSION, 1, &out};
    ULONG attributes = 0;
    SECURITY_STATUS st =
        InitializeSecurityContextW(&s.credentials, &s.context, nullptr, kContextRequest, 0, 0,
                                   nullptr, 0, &s.context, &out_desc, &attributes, nullptr);
    ContextBuffer token{out.pvBuffer};
    if ((st == SEC_E_OK || st == SEC_I_CONTEXT_EXPIRED) && out.pvBuffer != nullptr) {
        bool would_block = false;
        send_nowait(fd, static_cast<const char*>(out.pvBuffer), out.cbBuffer, would_block);
    }
}

std::string tls_description(const TlsSession& s) {
    return s.description;
}

} // namespace qtcpip
