// The mail server connection: a Unix socket or TCP (IPv4 or IPv6), every
// connect, send and read bounded by a time-out.
#pragma once

#include <memory>
#include <string>

#include "host/delivery_target.h"
#include "host/durable_file.h"
#include "host/line_channel.h"

namespace qhost {

class SocketChannel : public LineChannel {
  public:
    // Connects to the target; null with the reason in error.
    static std::unique_ptr<SocketChannel> connect(const DeliveryTarget& target, int timeout_ms,
                                                  std::string* error);

    bool send(std::string_view data) override;
    bool read_line(std::string* line) override;
    std::string error() const override { return error_; }

  private:
    explicit SocketChannel(UniqueFd fd, int timeout_ms)
        : fd_(std::move(fd)), timeout_ms_(timeout_ms) {}
    bool wait_for(short events);

    UniqueFd fd_;
    int timeout_ms_;
    std::string buffer_;
    std::string error_;
};

} // namespace qhost
