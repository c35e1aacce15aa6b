/*
 * Answers the network library's four callbacks from a script, all on the caller's thread.
 * Accepting a connection loads the next script and plays it up to its first RECV; what it sends
 * queues up in out_, and takes drain that queue. Bytes the client gives are cut into lines, and
 * the line that completes a RECV resumes the script. There is one set of playing state, so a new
 * accept drops what the former connection left, while the records stay.
 */
#include "tests/fakes/memory_pop3_peer.h"

#include <cstring>

MemoryPop3Peer::MemoryPop3Peer(int tcp_handle) : handle_(tcp_handle) {
    TCP_MEMORY_PEER peer{this, &on_accept, &on_take, &on_pending, &on_give};
    tcp_set_memory_peer(handle_, &peer);
}

MemoryPop3Peer::~MemoryPop3Peer() {
    // The registration carries a raw pointer to this object and must not outlive it.
    tcp_set_memory_peer(handle_, nullptr);
}

void MemoryPop3Peer::add_connection(FakeScript script) {
    scripts_.push_back(std::move(script));
}

std::vector<std::string> MemoryPop3Peer::lines(std::size_t i) const {
    return i < records_.size() ? records_[i].lines : std::vector<std::string>{};
}

std::string MemoryPop3Peer::error(std::size_t i) const {
    return i < records_.size() ? records_[i].error : std::string{};
}

int MemoryPop3Peer::on_accept(void* raw) {
    auto* self = static_cast<MemoryPop3Peer*>(raw);
    self->records_.emplace_back();
    self->script_ = FakeScript{};
    if (!self->scripts_.empty()) {
        self->script_ = std::move(self->scripts_.front());
        self->scripts_.pop_front();
    } else {
        self->script_.steps.push_back(hang_up()); // no script: closed at once
    }
    self->step_ = 0;
    self->lines_awaited_ = 0;
    self->out_.clear();
    self->partial_.clear();
    self->closed_ = self->reset_ = false;
    // Playing at once puts the greeting in the queue before the client's first read.
    self->play();
    return 0;
}

// Plays the script up to the next step that waits for the client.
void MemoryPop3Peer::play() {
    // step_ moves on before a step runs, so the next call continues behind the RECV that stopped
    // this one.
    while (!closed_ && lines_awaited_ == 0 && step_ < script_.steps.size()) {
        FakeStep& s = script_.steps[step_++];
        switch (s.kind) {
        case FakeStep::SEND:
            if (!s.pieces.empty()) {
                out_.insert(out_.end(), s.pieces.begin(), s.pieces.end());
            } else if (script_.chunk_size > 0) {
                // Ten bytes with a chunk size of 4 become pieces of 4, 4 and 2.
                for (std::size_t at = 0; at < s.data.size(); at += script_.chunk_size) {
                    out_.push_back(s.data.substr(at, script_.chunk_size));
                }
            } else if (!s.data.empty()) {
                out_.push_back(s.data);
            }
            break;
        case FakeStep::RECV:
            lines_awaited_ = s.count;
            break;
        case FakeStep::REPLY:
            if (s.make) {
                const auto& heard = records_.back().lines;
                std::string bytes = s.make(heard.empty() ? std::string() : heard.back());
                if (!bytes.empty()) // an empty piece would read as the end
                    out_.push_back(std::move(bytes));
            }
            break;
        case FakeStep::RUN:
            if (s.action) {
                s.action();
            }
            break;
        case FakeStep::PAUSE:
            break;
        case FakeStep::START_TLS:
            records_.back().error = "TLS is not played in memory";
            closed_ = true;
            break;
        case FakeStep::HANG_UP:
            closed_ = true;
            break;
        case FakeStep::RESET:
            closed_ = reset_ = true;
            // A reset loses what was still queued; after HANG_UP the client can read it to the
            // end.
            out_.clear();
            break;
        case FakeStep::GO_SILENT:
            // Skipping the remaining steps without setting closed_ leaves reads unanswered while
            // lines are still recorded.
            step_ = script_.steps.size();
            break;
        }
    }
}

long MemoryPop3Peer::on_take(void* raw, char* buffer, std::size_t room) {
    auto* self = static_cast<MemoryPop3Peer*>(raw);
    if (self->out_.empty()) {
        // The end (0) shows only once the queue is drained; -1 means nothing to read yet.
        return self->closed_ ? 0 : -1;
    }
    std::string& front = self->out_.front();
    // A take never joins two pieces, so the script's split points survive; a piece larger than
    // room is handed out over several takes.
    std::size_t n = front.size() < room ? front.size() : room;
    std::memcpy(buffer, front.data(), n);
    front.erase(0, n);
    if (front.empty()) {
        self->out_.pop_front();
    }
    return static_cast<long>(n);
}

int MemoryPop3Peer::on_pending(void* raw) {
    auto* self = static_cast<MemoryPop3Peer*>(raw);
    if (!self->out_.empty()) {
        return 1;
    }
    return self->closed_ ? 2 : 0;
}

int MemoryPop3Peer::on_give(void* raw, const char* data, std::size_t length) {
    auto* self = static_cast<MemoryPop3Peer*>(raw);
    if (self->reset_) {
        return -1;
    }
    self->partial_.append(data, length);
    std::size_t nl;
    while ((nl = self->partial_.find('\n')) != std::string::npos) {
        // After "USER a\r\nPA" one line goes on and "PA" waits in partial_ for its rest.
        std::string line = self->partial_.substr(0, nl + 1);
        self->partial_.erase(0, nl + 1);
        self->client_line(std::move(line));
    }
    return 0;
}

void MemoryPop3Peer::client_line(std::string line) {
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
        line.resize(line.size() - 2);
    }
    records_.back().lines.push_back(std::move(line));
    // The line is recorded first because a REPLY played here reads it. With a count of 2, the
    // first line only lowers the counter and the second resumes play; lines nobody awaits are just
    // recorded.
    if (lines_awaited_ > 0 && --lines_awaited_ == 0) {
        play();
    }
}
