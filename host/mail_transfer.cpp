/*
 * Runs a mail connection as turns of one command and one reply, and encodes message data for the
 * wire. The methods share broken_: once a send fails, a reply is missing or malformed, or the
 * server answers 421, no further command is sent and replies read as code 0, which counts as a
 * temporary failure. open goes first, since it reads the greeting and learns whether 8BITMIME is
 * offered. send_mail can then be repeated, a refused transaction being reset before the next,
 * until quit ends the use of the connection.
 */
#include "host/mail_transfer.h"

#include <cctype>

namespace qhost {

// Both flags outlive the call, so chunk borders do not matter: "a\r" and then "\nb" give one line
// end between a and b, because a CR is held until the next byte shows whether an LF belongs to it.
void WireEncoder::encode(std::string_view chunk, std::string* out) {
    out->reserve(out->size() + chunk.size() + chunk.size() / 32 + 8);
    for (char c : chunk) {
        if (pending_cr_) {
            pending_cr_ = false;
            out->append("\r\n");
            line_start_ = true;
            if (c == '\n')
                continue;
        }
        if (c == '\r') {
            pending_cr_ = true;
            continue;
        }
        if (c == '\n') {
            out->append("\r\n");
            line_start_ = true;
            continue;
        }
        // A line holding only "." would end the message early, so ".x" travels as "..x" and the
        // receiver removes the extra dot.
        if (line_start_ && c == '.')
            out->push_back('.');
        out->push_back(c);
        line_start_ = false;
    }
}

void WireEncoder::finish(std::string* out) {
    // Empty data is still at a line start and gets no extra line end, only the final dot.
    if (pending_cr_ || !line_start_)
        out->append("\r\n");
    pending_cr_ = false;
    line_start_ = true;
    out->append(".\r\n");
}

// An empty address passes, as the null sender <> needs it; send_mail therefore tests recipients
// for emptiness itself. Refusing controls also keeps CR and LF out of the command line.
bool usable_envelope_address(std::string_view address) {
    if (address.size() > 254)
        return false;
    for (unsigned char c : address)
        if (c <= ' ' || c == 0x7f || c == '<' || c == '>')
            return false;
    return true;
}

MailTransfer::MailTransfer(LineChannel& channel, bool lmtp, std::string client_name)
    : channel_(channel), lmtp_(lmtp), client_name_(std::move(client_name)) {}

std::string MailTransfer::lost() const {
    return "no answer from the server: " + channel_.error();
}

// Reads lines until one has a blank, or nothing, after its code: "250-a" and "250 b" give code 250
// and the text "250-a 250 b".
TransferReply MailTransfer::read_reply() {
    TransferReply reply;
    std::string line;
    for (;;) {
        if (broken_ || !channel_.read_line(&line)) {
            broken_ = true;
            return TransferReply{0, lost()};
        }
        bool shaped = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                      std::isdigit(static_cast<unsigned char>(line[1])) &&
                      std::isdigit(static_cast<unsigned char>(line[2])) &&
                      (line.size() == 3 || line[3] == ' ' || line[3] == '-');
        int code = shaped ? std::stoi(line.substr(0, 3)) : 0;
        // All lines of one reply must carry the same code. Otherwise the dialogue is out of step
        // and later answers could be matched to the wrong command, so the connection is given up.
        if (!shaped || (reply.code != 0 && code != reply.code)) {
            broken_ = true;
            return TransferReply{0, "the server's reply is not SMTP: " + line.substr(0, 200)};
        }
        reply.code = code;
        reply.text += (reply.text.empty() ? "" : " ") + line;
        if (line.size() == 3 || line[3] == ' ') {
            // 421: the server is closing the channel; nothing more goes on it.
            if (code == 421)
                broken_ = true;
            return reply;
        }
    }
}

TransferReply MailTransfer::command(const std::string& line) {
    if (broken_ || !channel_.send(line + "\r\n")) {
        broken_ = true;
        return TransferReply{0, lost()};
    }
    return read_reply();
}

bool MailTransfer::open(std::string* error) {
    TransferReply greeting = read_reply();
    greeting_ = greeting.text;
    if (greeting.code != 220) {
        *error = greeting.code ? "the server refused us: " + greeting.text : greeting.text;
        broken_ = true;
        return false;
    }
    TransferReply hello = command((lmtp_ ? "LHLO " : "EHLO ") + client_name_);
    // Only SMTP has an older greeting to fall back on; a temporary refusal or a lost connection is
    // not retried with it.
    if (!lmtp_ && hello.code >= 500)
        hello = command("HELO " + client_name_);
    if (hello.code / 100 != 2) {
        *error =
            hello.code ? (lmtp_ ? "LHLO refused: " : "EHLO refused: ") + hello.text : hello.text;
        broken_ = true;
        return false;
    }
    eight_bit_ = hello.text.find("8BITMIME") != std::string::npos;
    return true;
}

// The reply is read though its result is ignored, or the next command would take it for its own.
void MailTransfer::reset() {
    if (!broken_)
        command("RSET");
}

namespace {

RecipientOutcome fate_of(const TransferReply& reply) {
    if (reply.code / 100 == 2)
        return {RecipientFate::ACCEPTED, reply.text};
    if (reply.code / 100 == 5)
        return {RecipientFate::PERMANENT, reply.text};
    return {RecipientFate::TEMPORARY, reply.text}; // 4xx, no reply, or out of place
}

} // namespace

std::vector<RecipientOutcome> MailTransfer::send_mail(const std::string& sender,
                                                      const std::vector<std::string>& recipients,
                                                      const DataSource& data) {
    std::vector<RecipientOutcome> out(recipients.size());
    failed_before_mail_ = false;
    std::string from = usable_envelope_address(sender) ? sender : "";
    TransferReply mail = command("MAIL FROM:<" + from + ">" + (eight_bit_ ? " BODY=8BITMIME" : ""));
    if (mail.code / 100 != 2) {
        // These codes mean the connection went away, not that the sender was refused.
        failed_before_mail_ = mail.code == 0 || mail.code == 421;
        for (auto& o : out)
            o = fate_of(mail);
        reset();
        return out;
    }
    std::vector<size_t> accepted;
    for (size_t i = 0; i < recipients.size(); ++i) {
        if (!usable_envelope_address(recipients[i]) || recipients[i].empty()) {
            out[i] = {RecipientFate::PERMANENT, "not an address the server can be given"};
            continue;
        }
        out[i] = fate_of(command("RCPT TO:<" + recipients[i] + ">"));
        if (out[i].fate == RecipientFate::ACCEPTED) {
            // A 2xx to RCPT promises nothing about the message, so ACCEPTED may come only from the
            // answer after the data.
            out[i].fate = RecipientFate::TEMPORARY; // until the data is taken
            accepted.push_back(i);
        }
    }
    if (accepted.empty()) {
        reset();
        return out;
    }
    TransferReply go = command("DATA");
    if (go.code != 354) {
        // A 2xx here is no go-ahead, and nothing has been sent; passed on as it is, it would count
        // the recipients as delivered, so it is turned into a temporary code.
        for (size_t i : accepted)
            out[i] = fate_of(go.code / 100 == 2 ? TransferReply{451, go.text} : go);
        reset();
        return out;
    }
    WireEncoder encoder;
    std::string chunk, wire;
    int got = 0;
    // A failed send leaves got positive, so control passes the read-error branch below and the
    // final replies come back as code 0, temporary.
    while (!broken_ && (got = data(&chunk)) > 0) {
        wire.clear();
        encoder.encode(chunk, &wire);
        if (!channel_.send(wire))
            broken_ = true;
    }
    if (got < 0) {
        // A message cut short must not be taken for a whole one: the only way
        // to abandon DATA is to drop the connection.
        broken_ = true;
        for (size_t i : accepted)
            out[i] = {RecipientFate::TEMPORARY, "the job's data could not be read"};
        return out;
    }
    wire.clear();
    encoder.finish(&wire);
    if (!broken_ && !channel_.send(wire))
        broken_ = true;
    // LMTP answers once per accepted recipient, in RCPT order, so exactly that many replies are
    // read. With three accepted and the connection lost after a 250, the first stays accepted and
    // the other two are temporary.
    if (lmtp_) {
        for (size_t i : accepted)
            out[i] = fate_of(read_reply());
    } else {
        RecipientOutcome all = fate_of(read_reply());
        for (size_t i : accepted)
            out[i] = all;
    }
    return out;
}

void MailTransfer::quit() {
    if (!broken_)
        command("QUIT");
    // Set even after a clean goodbye, so that no later call uses the channel.
    broken_ = true;
}

} // namespace qhost
