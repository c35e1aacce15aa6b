// The client side of one SMTP (RFC 5321) or LMTP (RFC 2033) connection:
// greeting, EHLO/LHLO, then any number of mail transactions, then QUIT.  It
// talks to a LineChannel, so tests play the server as a script.
//
// A recipient counts as delivered only on a 2xx reply to its own final answer
// (one per recipient after the data in LMTP, one for all in SMTP).  4xx and a
// connection lost before that answer are temporary; 5xx is permanent.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/line_channel.h"

namespace qhost {

struct TransferReply {
    int code = 0;     // 0: no reply (the connection failed)
    std::string text; // every line of the reply, joined by blanks
};

enum class RecipientFate { ACCEPTED, TEMPORARY, PERMANENT };

struct RecipientOutcome {
    RecipientFate fate = RecipientFate::TEMPORARY;
    std::string reply; // what the server said (or why no answer came)
};

// Turns message data (LF, CR LF or lone CR line ends, as it comes) into the
// wire form: CR LF line ends, a '.' doubled at a line's start, the final
// ".", whatever the chunks it is given.
class WireEncoder {
  public:
    void encode(std::string_view chunk, std::string* out);
    // The line end a last line without one needs, then the terminating ".".
    void finish(std::string* out);

  private:
    bool line_start_ = true;
    bool pending_cr_ = false;
};

// Gives the message data in chunks: 1 with a chunk, 0 at the end, -1 on error.
using DataSource = std::function<int(std::string* chunk)>;

class MailTransfer {
  public:
    MailTransfer(LineChannel& channel, bool lmtp, std::string client_name);

    // The greeting and EHLO (HELO when EHLO is refused) or LHLO.  False with
    // the reason when the server did not take us.
    bool open(std::string* error);
    // One transaction: an outcome per recipient, in order.
    std::vector<RecipientOutcome> send_mail(const std::string& sender,
                                            const std::vector<std::string>& recipients,
                                            const DataSource& data);
    // The server's greeting line(s).
    const std::string& greeting() const { return greeting_; }
    // The connection is no longer usable.
    bool broken() const { return broken_; }
    // True when the last transaction failed before the server answered MAIL
    // (a kept connection that the server had dropped meanwhile).
    bool failed_before_mail() const { return failed_before_mail_; }
    void quit();

  private:
    TransferReply command(const std::string& line);
    TransferReply read_reply();
    std::string lost() const;
    void reset();

    LineChannel& channel_;
    bool lmtp_;
    std::string client_name_;
    std::string greeting_;
    bool eight_bit_ = false;
    bool broken_ = false;
    bool failed_before_mail_ = false;
};

// True for an address that can go between < and > unchanged: no controls,
// blanks, angle brackets; at most 254 characters.
bool usable_envelope_address(std::string_view address);

} // namespace qhost
