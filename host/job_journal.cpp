#include "host/job_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qhost {

namespace {

constexpr uint64_t kHeaderSize = 4096;
constexpr uint32_t kHeaderMagic = 0x4A42514Bu; // "KQBJ"
constexpr uint32_t kRecordMagic = 0x52425151u; // "QQBR"
// A new journal starts small (a quiet host's, or one poll's, fits in it) and
// doubles from there: every growth is written and synced, zeros included.
constexpr uint64_t kMinGrowth = 64u << 10;
constexpr uint64_t kMaxGrowth = 64u << 20;
// The zeros of a growth come from one block, written as often as needed.
constexpr size_t kZeroBlock = 64u << 10;
const char kZeros[kZeroBlock] = {};
constexpr size_t kRecordHead = 32; // magic, spare, seq, length, check
// A sync costs the same for one record as for many.  While closes follow each
// other (the last sync ended a moment ago), the next waits a little for more
// records: as long as a few more take to come, a fraction of one sync.  A close
// on its own is synced at once.
constexpr uint64_t kGatherRecords = 8;
constexpr auto kGatherWait = std::chrono::milliseconds(2);
constexpr auto kCloseRun = std::chrono::milliseconds(20);

uint64_t fnv1a(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

void put64(std::string& out, uint64_t v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
void put_text(std::string& out, const std::string& text) {
    put64(out, text.size());
    out += text;
}

// Reads from a payload; every read checks the length it needs.
struct Reader {
    const std::string& in;
    size_t at = 0;
    bool get64(uint64_t* v) {
        if (in.size() - at < sizeof *v)
            return false;
        std::memcpy(v, in.data() + at, sizeof *v);
        at += sizeof *v;
        return true;
    }
    bool get_text(std::string* text) {
        uint64_t n = 0;
        if (!get64(&n) || in.size() - at < n)
            return false;
        text->assign(in, at, n);
        at += n;
        return true;
    }
};

bool pwrite_all(int fd, const char* data, size_t n, uint64_t at) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, data, n, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<size_t>(w);
        at += static_cast<uint64_t>(w);
    }
    return true;
}

bool pread_all(int fd, char* data, size_t n, uint64_t at) {
    while (n > 0) {
        ssize_t r = ::pread(fd, data, n, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        data += r;
        n -= static_cast<size_t>(r);
        at += static_cast<uint64_t>(r);
    }
    return true;
}

uint64_t padded(uint64_t n) {
    return (n + 7) & ~uint64_t{7};
}

} // namespace

namespace {

// Everything of a record but its data.
void put_envelope(std::string& out, const JournalRecord& r) {
    put_text(out, r.id);
    put_text(out, r.sender);
    put_text(out, r.maildir_name);
    put64(out, r.recipients.size());
    for (const auto& rcpt : r.recipients)
        put_text(out, rcpt);
}

} // namespace

std::string JobJournal::encode(const JournalRecord& r) {
    std::string out;
    put_envelope(out, r);
    put_text(out, r.data);
    return out;
}

bool JobJournal::decode(const std::string& payload, JournalRecord* r) {
    Reader in{payload};
    uint64_t count = 0;
    if (!in.get_text(&r->id) || !in.get_text(&r->sender) || !in.get_text(&r->maildir_name) ||
        !in.get64(&count) || count > payload.size())
        return false;
    r->recipients.assign(count, std::string());
    for (auto& rcpt : r->recipients)
        if (!in.get_text(&rcpt))
            return false;
    return in.get_text(&r->data) && in.at == payload.size();
}

bool JobJournal::write_header(uint64_t delivered) {
    char block[kHeaderSize] = {};
    uint32_t magic = kHeaderMagic;
    std::memcpy(block, &magic, 4);
    std::memcpy(block + 8, &delivered, 8);
    uint64_t check = fnv1a(block, 16);
    std::memcpy(block + 16, &check, 8);
    return pwrite_all(fd_.get(), block, sizeof block, 0) && ::fdatasync(fd_.get()) == 0;
}

// Zero-fills the file up to at least end, so that records written there later
// need no change of its size; the growth itself is synced once.
bool JobJournal::reserve(uint64_t end, bool sync) {
    if (end <= allocated_)
        return true;
    // Doubling, within bounds, keeps the number of growths (each a metadata
    // commit) small without making a large file for a quiet host.
    uint64_t step = std::min(std::max(allocated_, kMinGrowth), kMaxGrowth);
    uint64_t target =
        std::max(allocated_ + step, ((end + kMinGrowth - 1) / kMinGrowth) * kMinGrowth);
    for (uint64_t at = allocated_; at < target;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(kZeroBlock, target - at));
        if (!pwrite_all(fd_.get(), kZeros, n, at))
            return false;
        at += n;
    }
    if (sync && ::fsync(fd_.get()) != 0)
        return false;
    allocated_ = target;
    return true;
}

bool JobJournal::open(const std::string& path, std::vector<JournalRecord>* pending,
                      std::string* error) {
    std::lock_guard<std::mutex> hold(mutex_);
    bool fresh = ::access(path.c_str(), F_OK) != 0;
    fd_ = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    struct stat st {};
    if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0) {
        *error = errno_text("cannot open the queue journal " + path);
        fd_.reset();
        return false;
    }
    allocated_ = static_cast<uint64_t>(st.st_size);
    char head[24] = {};
    uint32_t magic = 0;
    uint64_t check = 0;
    if (allocated_ >= kHeaderSize && pread_all(fd_.get(), head, sizeof head, 0)) {
        std::memcpy(&magic, head, 4);
        std::memcpy(&delivered_, head + 8, 8);
        std::memcpy(&check, head + 16, 8);
    }
    bool header_whole = magic == kHeaderMagic && check == fnv1a(head, 16);
    if (!header_whole)
        delivered_ = 0; // a new journal, or one never written past its header
    // The records from the start form one chain of consecutive numbers; those
    // past the header's mark are still to be delivered (a torn header counts
    // as 0: records already delivered come again, under their old names).
    uint64_t chain = 0; // the last record of the chain so far
    uint64_t at = kHeaderSize;
    for (;;) {
        char rec[kRecordHead];
        if (at + kRecordHead > allocated_ || !pread_all(fd_.get(), rec, kRecordHead, at))
            break;
        uint32_t m = 0;
        uint64_t seq = 0, length = 0, sum = 0;
        std::memcpy(&m, rec, 4);
        std::memcpy(&seq, rec + 8, 8);
        std::memcpy(&length, rec + 16, 8);
        std::memcpy(&sum, rec + 24, 8);
        bool follows = chain == 0 ? seq > 0 : seq == chain + 1;
        if (m != kRecordMagic || !follows || length > allocated_ - at - kRecordHead)
            break;
        std::string payload(static_cast<size_t>(length), '\0');
        JournalRecord record;
        if (!pread_all(fd_.get(), payload.data(), payload.size(), at + kRecordHead) ||
            sum != fnv1a(payload.data(), payload.size(), fnv1a(rec + 8, 16)) ||
            !decode(payload, &record))
            break;
        chain = seq;
        at += padded(kRecordHead + length);
        if (seq > delivered_) {
            record.seq = seq;
            pending->push_back(std::move(record));
        }
    }
    last_seq_ = std::max(delivered_, chain);
    synced_ = last_seq_;
    write_at_ = pending->empty() ? kHeaderSize : at;
    // A whole header already says what a new one would: written only in a new
    // journal or over a torn one, and then its sync takes the growth along.
    bool new_header = pending->empty() && !header_whole;
    if (!reserve(std::max<uint64_t>(kHeaderSize, write_at_), !new_header) ||
        (fresh && !fsync_directory(directory_of(path))) ||
        (new_header && !write_header(delivered_))) {
        *error = errno_text("cannot prepare the queue journal " + path);
        fd_.reset();
        return false;
    }
    return true;
}

uint64_t JobJournal::write(JournalRecord& record) {
    // One buffer for the head, the payload and the cleared head after it: the
    // data is copied once.
    std::string out;
    size_t data_bytes = record.data.size();
    out.reserve(kRecordHead + data_bytes + 512 + 8 + kRecordHead);
    out.append(kRecordHead, '\0');
    put_envelope(out, record);
    put_text(out, record.data);
    uint64_t length = out.size() - kRecordHead;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!fd_.valid())
        return 0;
    uint64_t seq = last_seq_ + 1;
    uint32_t magic = kRecordMagic;
    std::memcpy(out.data(), &magic, 4);
    std::memcpy(out.data() + 8, &seq, 8);
    std::memcpy(out.data() + 16, &length, 8);
    uint64_t sum = fnv1a(out.data() + kRecordHead, length, fnv1a(out.data() + 8, 16));
    std::memcpy(out.data() + 24, &sum, 8);
    out.resize(padded(out.size()), '\0');
    // The record after this one must not be taken for a successor: the head
    // that follows is cleared along with it.
    out.append(kRecordHead, '\0');
    if (sync_failed_ || !reserve(write_at_ + out.size()) ||
        !pwrite_all(fd_.get(), out.data(), out.size(), write_at_))
        return 0;
    write_at_ += out.size() - kRecordHead;
    last_seq_ = seq;
    record.seq = seq;
    if (gathering_ && last_seq_ - synced_ >= kGatherRecords)
        gathered_.notify_one();
    return seq;
}

bool JobJournal::sync_through(uint64_t seq) {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        if (synced_ >= seq)
            return true;
        if (!sync_running_)
            return lead_sync(hold) && synced_ >= seq;
        // The sync under way may have started before this record was written:
        // the caller waits until one covers it or it is to run the next itself
        // (and waits again if another caller started one meanwhile).
        SyncWaiter me;
        me.seq = seq;
        waiters_.push_back(&me);
        me.woken.wait(hold, [&me] { return me.covered || me.leads; });
        if (me.covered)
            return synced_ >= seq;
    }
}

bool JobJournal::lead_sync(std::unique_lock<std::mutex>& hold) {
    bool ok = !sync_failed_ && fd_.valid();
    if (ok) {
        sync_running_ = true;
        gather(hold);
        // This sync covers every record written so far; writers go on meanwhile.
        // The header's sync may have covered them while this one gathered.
        uint64_t through = last_seq_;
        int fd = fd_.get();
        if (synced_ < through) {
            hold.unlock();
            ok = ::fdatasync(fd) == 0;
            hold.lock();
        }
        sync_running_ = false;
        last_sync_end_ = std::chrono::steady_clock::now();
        if (ok)
            synced_ = std::max(synced_, through);
        else
            sync_failed_ = true;
    }
    std::erase_if(waiters_, [this, ok](SyncWaiter* w) {
        if (ok && w->seq > synced_)
            return false;
        w->covered = true;
        w->woken.notify_one();
        return true;
    });
    if (!waiters_.empty()) {
        SyncWaiter* next = waiters_.front();
        waiters_.pop_front();
        next->leads = true;
        next->woken.notify_one();
    }
    return ok;
}

void JobJournal::gather(std::unique_lock<std::mutex>& hold) {
    if (std::chrono::steady_clock::now() - last_sync_end_ > kCloseRun)
        return;
    gathering_ = true;
    gathered_.wait_for(hold, kGatherWait, [this] { return last_seq_ - synced_ >= kGatherRecords; });
    gathering_ = false;
}

bool JobJournal::mark_delivered(uint64_t seq) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!fd_.valid() || seq <= delivered_)
        return fd_.valid();
    if (!write_header(seq))
        return false;
    delivered_ = seq;
    synced_ = std::max(synced_, last_seq_); // the header's sync took every record along
    // Everything appended is delivered: the space is used again from the start.
    if (delivered_ == last_seq_)
        write_at_ = kHeaderSize;
    return true;
}

} // namespace qhost
