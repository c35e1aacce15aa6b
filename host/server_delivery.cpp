/*
 * Sends a job's data file to one mail server over a connection that outlives the job, and gives
 * every recipient an outcome even when nothing could be sent. deliver asks ensure_open for a
 * usable session, which is either the kept one or a new channel with a new greeting. A failed
 * opening starts a pause during which further jobs get the stored error at once. The members are
 * shared without a lock, so calls must not overlap.
 */
#include "host/server_delivery.h"

#include <fcntl.h>
#include <unistd.h>

#include "host/host_services.h"

namespace qhost {

namespace {

// Servers drop an idle client after a few minutes (RFC 5321 asks them to wait
// at least five); a connection idle for longer than this is not trusted.
constexpr int64_t kIdleLimitMs = 60 * 1000;
constexpr int64_t kUnreachablePauseMs = 30 * 1000;

// Gives 1 with a chunk, 0 at the end of the file and -1 on a read error. The descriptor is
// borrowed and must stay open while the source is in use.
DataSource file_source(int fd) {
    return [fd](std::string* chunk) {
        chunk->resize(64 * 1024);
        for (;;) {
            ssize_t n = ::read(fd, chunk->data(), chunk->size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            chunk->resize(static_cast<size_t>(n));
            return n > 0 ? 1 : 0;
        }
    };
}

} // namespace

ServerDelivery::ServerDelivery(DeliveryTarget target, std::string client_name, int timeout_ms)
    : target_(std::move(target)), client_name_(std::move(client_name)), timeout_ms_(timeout_ms) {}

ServerDelivery::~ServerDelivery() {
    close();
}

bool ServerDelivery::ensure_open(std::string* error) {
    if (session_ && !session_->broken() && steady_ms() - last_used_ms_ < kIdleLimitMs)
        return true;
    close();
    // Zero means no failure is on record. After a failure at 100000 ms, calls before 130000 ms are
    // refused without touching the network.
    if (failed_at_ms_ != 0 && steady_ms() - failed_at_ms_ < kUnreachablePauseMs) {
        *error = failed_error_ + " (not tried again for " +
                 std::to_string(kUnreachablePauseMs / 1000) + " seconds)";
        return false;
    }
    channel_ = SocketChannel::connect(target_, timeout_ms_, error);
    if (channel_) {
        session_ = std::make_unique<MailTransfer>(*channel_, target_.kind == DeliveryTarget::LMTP,
                                                  client_name_);
        if (session_->open(error)) {
            failed_at_ms_ = 0;
            return true;
        }
        // The session was built on *channel_, so it has to go before the channel does.
        session_.reset();
        channel_.reset();
    }
    failed_at_ms_ = steady_ms();
    failed_error_ = *error;
    return false;
}

std::vector<RecipientOutcome> ServerDelivery::deliver(const std::string& sender,
                                                      const std::vector<std::string>& recipients,
                                                      const std::string& data_path) {
    std::string where = target_.describe() + ": ";
    for (int attempt = 0;; ++attempt) {
        // Must be read before ensure_open, which may put a new session in place.
        bool reused = session_ && !session_->broken();
        std::string error;
        if (!ensure_open(&error))
            return std::vector<RecipientOutcome>(recipients.size(),
                                                 {RecipientFate::TEMPORARY, where + error});
        // Opened anew for each attempt, so that a second one sends the file from its first byte.
        UniqueFd fd(::open(data_path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid())
            return std::vector<RecipientOutcome>(
                recipients.size(),
                {RecipientFate::TEMPORARY, errno_text("cannot read " + data_path)});
        auto out = session_->send_mail(sender, recipients, file_source(fd.get()));
        last_used_ms_ = steady_ms();
        // A kept connection the server had closed meanwhile fails at once; that
        // says nothing about the job, which gets one fresh connection.
        if (reused && attempt == 0 && session_->failed_before_mail())
            continue;
        // Puts the server's description before each reply, so the outcome tells which server
        // spoke.
        for (auto& o : out)
            o.reply = where + o.reply;
        return out;
    }
}

// Neither looks at the pause nor starts one, so a probe reaches for the server even just after a
// failed delivery. It drops the kept connection first.
bool ServerDelivery::probe(std::string* greeting, std::string* error) {
    close();
    channel_ = SocketChannel::connect(target_, timeout_ms_, error);
    if (!channel_)
        return false;
    MailTransfer session(*channel_, target_.kind == DeliveryTarget::LMTP, client_name_);
    bool ok = session.open(error);
    *greeting = session.greeting();
    if (ok)
        session.quit();
    channel_.reset();
    return ok;
}

void ServerDelivery::close() {
    if (session_)
        session_->quit();
    session_.reset();
    channel_.reset();
}

} // namespace qhost
