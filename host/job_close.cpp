// Closing and disposing of queue jobs: where the data of a job goes.
#include <cerrno>
#include <unistd.h>

#include <unordered_map>

#include "host/held_queue.h"
#include "host/ini_text.h"
#include "host/job_queue.h"
#include "host/maildir.h"
#include "host/system_log.h"

namespace qhost {

void JobQueue::deliver_recipients(const std::string& data_path, const std::string& sender,
                                  const std::vector<std::string>& recipients, bool allow_link,
                                  Outcome& out, const std::string& maildir_name) {
    if (server_)
        deliver_to_server(data_path, sender, recipients, out);
    else
        deliver_to_maildirs(data_path, recipients, allow_link, out, maildir_name);
    if (recipients.empty())
        out.held.push_back({"", "the job has no recipient", false});
}

// With a name given (a journaled job taken over), each copy keeps the name the
// journal promised it, so a replay finds it instead of delivering it twice.
void JobQueue::deliver_to_maildirs(const std::string& data_path,
                                   const std::vector<std::string>& recipients, bool allow_link,
                                   Outcome& out, const std::string& maildir_name) {
    // User (lower case) -> the file its copy went to: one look-up per recipient.
    std::unordered_map<std::string, std::string> copies;
    for (size_t i = 0; i < recipients.size(); i++) {
        const std::string& recipient = recipients[i];
        LocalMatch match;
        if (!locals_.resolve(recipient, &match)) {
            out.held.push_back({recipient, "not a local address", false});
            continue;
        }
        auto earlier = copies.find(lower_ascii(match.user));
        if (earlier != copies.end()) { // one copy per mailbox, however often it is named
            out.entry.delivered.push_back({recipient, match.user, earlier->second});
            continue;
        }
        std::string file, error;
        if (!maildir_deliver(paths_.mail_root(), match.user, data_path, host_name_,
                             allow_link && !out.data_linked, &file, &error,
                             maildir_name.empty() ? "" : maildir_copy_name(maildir_name, i))) {
            int why = errno;
            out.held.push_back(
                {recipient, "delivery to " + match.user + " failed: " + error, true});
            // A file or a link in the Maildir's place is the administrator's to
            // mend: held.  Any other failure is the disk's (full, read-only).
            if (why != ENOTDIR)
                out.local_failures++;
            continue;
        }
        out.data_linked = out.data_linked || allow_link;
        copies.emplace(lower_ascii(match.user), file);
        out.entry.delivered.push_back({recipient, match.user, file});
    }
}

// The server is given each local mailbox once: LMTP the user name its user
// database knows, SMTP the user at this mail system's name (RFC 5321 wants a
// domain).  Every recipient that named that mailbox shares its outcome.
void JobQueue::deliver_to_server(const std::string& data_path, const std::string& sender,
                                 const std::vector<std::string>& recipients, Outcome& out) {
    std::vector<std::string> users, envelope;
    std::vector<std::pair<size_t, size_t>> named;  // recipient index, envelope index
    std::unordered_map<std::string, size_t> index; // user (lower case) -> envelope index
    bool smtp = server_->target().kind == DeliveryTarget::SMTP;
    for (size_t i = 0; i < recipients.size(); ++i) {
        LocalMatch match;
        if (!locals_.resolve(recipients[i], &match)) {
            out.held.push_back({recipients[i], "not a local address", false});
            continue;
        }
        auto [at, fresh] = index.emplace(lower_ascii(match.user), users.size());
        if (fresh) {
            users.push_back(match.user);
            envelope.push_back(smtp ? match.user + "@" + host_name_ : match.user);
        }
        named.emplace_back(i, at->second);
    }
    if (envelope.empty())
        return;
    std::vector<RecipientOutcome> outcomes = server_->deliver(sender, envelope, data_path);
    for (auto [i, k] : named) {
        const RecipientOutcome& o = outcomes[k];
        if (o.fate == RecipientFate::ACCEPTED)
            out.entry.delivered.push_back({recipients[i], users[k], o.reply}); // names the server
        else
            out.held.push_back(
                {recipients[i],
                 (o.fate == RecipientFate::PERMANENT ? "refused by " : "not taken by ") + o.reply,
                 o.fate == RecipientFate::TEMPORARY});
    }
}

void JobQueue::hold_rest(QueueJob& job, Outcome& out) {
    if (out.held.empty())
        return;
    HeldJob held;
    held.id = job.id;
    held.sender = job.sender;
    held.recipients = out.held;
    start_held_schedule(&held, std::time(nullptr));
    std::string place, error;
    if (!hold_job(paths_.queue_held(), held, job.data_path, !out.data_linked, &place, &error)) {
        out.lost = true;
        log_line(LOG_ERROR, "job " + job.id + " could not be held (" + error +
                                "); its data stays in " + job.data_path);
        return;
    }
    out.entry.held = place;
    for (const auto& r : out.held)
        log_line(LOG_WARNING, "job " + job.id + " held in " + place + " for '" + r.address +
                                  "': " + r.reason + (r.temporary ? " (to be tried again)" : ""));
}

// A job that reached no Maildir because the Maildirs could not take it (their
// disk full or read-only) is refused rather than held: the module keeps its
// spool file and offers it again, so the message arrives once there is room,
// and is not reported as delivered meanwhile.  Once one copy is delivered the
// rest must be held (and tried again on the held queue's schedule), or a
// second offer would deliver that copy twice.
bool JobQueue::refuse_undelivered(QueueJob& job, const Outcome& out) {
    if (out.local_failures == 0 || !out.entry.delivered.empty())
        return false;
    std::string why;
    for (const auto& r : out.held)
        why += (why.empty() ? "" : "; ") + r.reason;
    log_line(LOG_ERROR, "job " + job.id + " refused, the module keeps the message: " + why);
    ::unlink(job.data_path.c_str());
    QueueLogEntry entry = out.entry;
    entry.status = "refused";
    if (!queue_log_.append(entry))
        log_line(LOG_ERROR, errno_text("cannot append to " + paths_.queue_log()));
    return true;
}

int JobQueue::close(void* handle) {
    QueueJob* job = checked(handle);
    if (job == nullptr || job->closed)
        return 0;
    auto users = journal_users(*job);
    std::unique_lock<std::mutex> lock(close_mutex_);
    closes_running_++;
    job->closed = true;
    if (job->held_cr) { // the data ended in a CR of its own: text, kept in either store
        job->held_cr = false;
        job->buffer.push_back('\r');
        job->bytes++;
    }
    if (job->spilled) {
        // Its data has a file of its own: synced without the queue's lock, so
        // that other large jobs closing meanwhile sync theirs at the same time.
        lock.unlock();
        job->data_synced = flush_buffer(*job) && ::fsync(job->data_fd.get()) == 0;
        lock.lock();
    }
    int journaled = close_journaled(*job, users, lock);
    int result = journaled >= 0 ? journaled : close_durably(*job);
    if (--closes_running_ == 0) {
        closes_ended_.notify_all();
        folders_.drop_old();
    }
    return result;
}

namespace {

std::string outcome_status(const QueueLogEntry& entry, bool lost, bool any_held) {
    return lost                      ? "failed"
           : !any_held               ? "delivered"
           : entry.delivered.empty() ? "held"
                                     : "partly held";
}

} // namespace

int JobQueue::close_durably(QueueJob& job) {
    bool synced = job.data_synced.has_value()
                      ? *job.data_synced
                      : flush_buffer(job) && ::fsync(job.data_fd.get()) == 0;
    if (!synced || !job.data_fd.close_checked()) {
        log_line(LOG_ERROR,
                 errno_text("job " + job.id + ": cannot store its data in " + job.data_path));
        ::unlink(job.data_path.c_str());
        return 0;
    }
    Outcome out;
    out.entry.job = job.id;
    out.entry.sender = job.sender;
    out.entry.recipients = job.recipients;
    out.entry.bytes = job.bytes;
    deliver_recipients(job.data_path, job.sender, job.recipients, true, out, job.maildir_name);
    if (refuse_undelivered(job, out))
        return 0;
    hold_rest(job, out);
    if (!out.lost)
        ::unlink(job.data_path.c_str());
    out.entry.status = outcome_status(out.entry, out.lost, !out.held.empty());
    if (!queue_log_.append(out.entry))
        log_line(LOG_ERROR, errno_text("cannot append to " + paths_.queue_log()));
    return out.lost ? 0 : 1;
}

std::optional<std::vector<JobQueue::JournalUser>> JobQueue::journal_users(const QueueJob& job) {
    // The journal stands for Maildir copies only; a mail server takes each job
    // in its own transaction.
    // A journal that failed is not used again: no Maildir is looked at twice.
    if (server_ || journal_stuck_ || job.spilled || job.write_failed || job.recipients.empty())
        return std::nullopt;
    std::vector<JournalUser> users;
    for (const auto& recipient : job.recipients) {
        LocalMatch match;
        std::string error;
        if (!locals_.resolve(recipient, &match))
            return std::nullopt;
        auto folders = folders_.get(match.user, &error);
        if (!folders)
            return std::nullopt;
        users.push_back({match.user, std::move(folders)});
    }
    return users;
}

int JobQueue::close_journaled(QueueJob& job, const std::optional<std::vector<JournalUser>>& found,
                              std::unique_lock<std::mutex>& close) {
    if (!found || !journal_.is_open() || journal_stuck_)
        return -1;
    const std::vector<JournalUser>& users = *found;
    JournalRecord record;
    record.id = job.id;
    record.sender = job.sender;
    record.maildir_name = maildir_unique_name(host_name_);
    record.recipients = job.recipients;
    record.data = std::move(job.buffer); // lent for the append, then given back
    uint64_t written = journal_.write(record);
    job.buffer = std::move(record.data);
    if (written == 0) {
        log_line(LOG_WARNING, errno_text("job " + job.id + ": the queue journal failed") +
                                  "; the job is stored on its own");
        return -1;
    }
    // From here the job may be stored: whatever happens, the same Maildir name.
    job.maildir_name = record.maildir_name;
    note_unsynced(written);
    // The copies are made and the record synced without the close lock: the
    // closes on other threads make theirs meanwhile, and share the syncs.  A
    // copy a crash leaves before the record is on disk is found under its
    // name when the journal is replayed; until this close returns the module
    // keeps the message.
    close.unlock();
    SyncBatch batch;
    batch.seq = record.seq;
    QueueLogEntry entry;
    entry.job = job.id;
    entry.sender = job.sender;
    entry.recipients = job.recipients;
    entry.bytes = job.bytes;
    bool whole = true;
    std::unordered_map<std::string, std::string> copies; // as in deliver_to_maildirs
    for (size_t i = 0; i < users.size() && whole; i++) {
        const std::string& user = users[i].user;
        auto earlier = copies.find(lower_ascii(user));
        std::string file = earlier != copies.end() ? earlier->second : std::string(), error;
        if (earlier == copies.end()) {
            whole = users[i].folders->deliver_unsynced(maildir_copy_name(record.maildir_name, i),
                                                       job.buffer, &file, &error);
            if (whole) {
                copies.emplace(lower_ascii(user), file);
                batch.files.push_back(file);
                batch.dirs.insert(directory_of(file));
            } else {
                folders_.forget(user);
            }
        }
        entry.delivered.push_back({job.recipients[i], user, file});
    }
    bool stored = whole && journal_.sync_through(written);
    queue_for_sync(std::move(batch));
    if (stored) { // the queue log keeps its own order of lines
        entry.status = "delivered";
        if (!queue_log_.append(entry))
            log_line(LOG_ERROR, errno_text("cannot append to " + paths_.queue_log()));
        close.lock();
        return 1;
    }
    close.lock();
    if (!whole) {
        // The copies made so far are taken over under their names and synced.
        return close_durably(job);
    }
    journal_stuck_ = true;
    log_line(LOG_ERROR, errno_text("job " + job.id + ": the queue journal could not be synced") +
                            "; the job is stored on its own, and the journal no longer used");
    return close_durably(job);
}

void JobQueue::dispose(void* handle) {
    QueueJob* job = checked(handle);
    if (job == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(jobs_mutex_);
        jobs_.erase(job);
    }
    if (!job->closed && job->data_fd.valid()) { // abandoned: the module still has the message
        job->data_fd.reset();
        ::unlink(job->data_path.c_str());
    }
    delete job;
}

void JobQueue::refuse_new_jobs() {
    refusing_ = true;
    {
        std::unique_lock<std::mutex> wait_for_closes(close_mutex_);
        closes_ended_.wait(wait_for_closes, [this] { return closes_running_ == 0; });
    }
    wait_until_synced();
    if (server_)
        server_->close();
}

} // namespace qhost
