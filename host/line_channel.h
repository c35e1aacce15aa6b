// A line-oriented connection as the mail transfer dialogue sees it, so that
// the dialogue can be tested against a script of replies.
#pragma once

#include <string>
#include <string_view>

namespace qhost {

class LineChannel {
  public:
    virtual ~LineChannel() = default;
    // Sends all of data; false when the connection failed (error() says why).
    virtual bool send(std::string_view data) = 0;
    // One line without its line end; false at a close, a time-out or an error.
    virtual bool read_line(std::string* line) = 0;
    virtual std::string error() const = 0;
};

} // namespace qhost
