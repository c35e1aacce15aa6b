/*
 * Takes mail jobs through opaque handles and stores each as a data file and an envelope file.
 * create() opens a temporary file and registers the job, write() and add_recipient() fill it, and
 * close() flushes the files and renames them into the queue. The calls that take a handle look it
 * up in jobs_ first. A closed job stays registered until dispose() frees it, so dispose() is
 * needed after close() as well.
 */
#include "host/win32/job_files.h"

#include <cstdio>

#include "platform/baselib/baselib.h"

namespace qhost {

namespace {

// Writes text to a new file under its final name: a temporary name first,
// flushed, then renamed onto a name that must not exist yet.
bool write_whole(const std::string& tmp, const std::string& final_name, const std::string& text) {
    std::FILE* f = qb_fopen_private(tmp.c_str(), "wbx");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && qb_fsync_file(f) == 1;
    // fclose stands first so that the stream is closed even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    if (ok && qb_rename_noreplace(tmp.c_str(), final_name.c_str()) == 1)
        return true;
    std::remove(tmp.c_str());
    return false;
}

} // namespace

FileJob* JobFiles::create(const char* sender) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto* job = new FileJob;
    char id[64];
    // The counter keeps jobs of the same second apart; it is raised under the lock.
    std::snprintf(id, sizeof id, "J%lld-%ld-%u", static_cast<long long>(qb_time_now()),
                  qb_process_id(), ++next_);
    job->id = id;
    job->sender = sender != nullptr ? sender : "";
    job->data_tmp = path(job->id + ".eml.tmp");
    job->data = qb_fopen_private(job->data_tmp.c_str(), "wbx");
    if (job->data == nullptr) {
        delete job;
        return nullptr;
    }
    jobs_.insert(job);
    return job;
}

// Compares the pointer with the registered jobs before anything is read through it; null for an
// unknown or disposed one.
FileJob* JobFiles::checked(void* job) {
    std::lock_guard<std::mutex> hold(mutex_);
    return jobs_.count(job) != 0 ? static_cast<FileJob*>(job) : nullptr;
}

int JobFiles::add_recipient(void* job, const char* address) {
    FileJob* j = checked(job);
    if (j == nullptr || j->closed || address == nullptr || address[0] == '\0')
        return 0;
    j->recipients.push_back(address);
    return 1;
}

int JobFiles::write(void* job, const char* text) {
    FileJob* j = checked(job);
    if (j == nullptr || j->closed || text == nullptr)
        return 0;
    std::string_view bytes(text);
    // A failure sticks: later writes return 0 too, and store() then refuses the job.
    if (std::fwrite(bytes.data(), 1, bytes.size(), j->data) != bytes.size())
        j->write_failed = true;
    return j->write_failed ? 0 : 1;
}

bool JobFiles::store(FileJob& job) {
    bool ok = !job.write_failed && !job.recipients.empty() && qb_fsync_file(job.data) == 1;
    ok = std::fclose(job.data) == 0 && ok;
    job.data = nullptr;
    std::string data = path(job.id + ".eml");
    if (!ok || qb_rename_noreplace(job.data_tmp.c_str(), data.c_str()) != 1) {
        std::remove(job.data_tmp.c_str());
        return false;
    }
    std::string envelope = "MAIL FROM:<" + job.sender + ">\n";
    for (const std::string& r : job.recipients)
        envelope += "RCPT TO:<" + r + ">\n";
    // If the envelope cannot be stored, the data file already under its final name is removed
    // again.
    if (!write_whole(path(job.id + ".env.tmp"), path(job.id + ".env"), envelope)) {
        std::remove(data.c_str());
        return false;
    }
    std::string dir = dir_;
    qb_fsync_dir(dir.c_str());
    return true;
}

int JobFiles::close(void* job) {
    FileJob* j = checked(job);
    if (j == nullptr || j->closed)
        return 0;
    // Set before storing, so a job whose storing failed cannot be closed a second time.
    j->closed = true;
    return store(*j) ? 1 : 0;
}

void JobFiles::dispose(void* job) {
    FileJob* j = checked(job);
    if (j == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        jobs_.erase(job);
    }
    if (j->data != nullptr) {
        // Disposed without a close: nothing of it is kept.
        std::fclose(j->data);
        std::remove(j->data_tmp.c_str());
    }
    delete j;
}

} // namespace qhost
