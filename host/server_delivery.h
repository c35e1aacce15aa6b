// Delivery to a mail server: one connection, kept open across jobs and
// opened again when the server dropped it, so a burst of jobs costs one
// greeting.  After a failed connection the server is left alone for half a
// minute (the jobs meanwhile are held as temporary failures).  Only one caller
// at a time (the queue serialises its closes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/delivery_target.h"
#include "host/mail_transfer.h"
#include "host/socket_channel.h"

namespace qhost {

class ServerDelivery {
  public:
    ServerDelivery(DeliveryTarget target, std::string client_name, int timeout_ms);
    ~ServerDelivery();

    // Hands the data file to the server for the recipients; an outcome per
    // recipient.  Nothing here is lost: a failure is a temporary outcome.
    std::vector<RecipientOutcome> deliver(const std::string& sender,
                                          const std::vector<std::string>& recipients,
                                          const std::string& data_path);
    // Connects, is greeted and introduces itself, then quits: the check's look
    // at the server.  False with the reason; greeting gets the server's banner.
    // Not while deliveries may run (it uses the same connection slot).
    bool probe(std::string* greeting, std::string* error);
    // QUIT on the kept connection.
    void close();

    const DeliveryTarget& target() const { return target_; }

  private:
    bool ensure_open(std::string* error);

    DeliveryTarget target_;
    std::string client_name_;
    int timeout_ms_;
    std::unique_ptr<SocketChannel> channel_;
    std::unique_ptr<MailTransfer> session_;
    int64_t last_used_ms_ = 0;
    // A server that could not be reached is not tried again for a while: a
    // poll's jobs are then held at once instead of each waiting out a time-out.
    int64_t failed_at_ms_ = 0;
    std::string failed_error_;
};

} // namespace qhost
