// The Windows test host's mail queue: every closed job is stored as two files
// in the queue directory, "<id>.eml" with the data exactly as the module
// wrote it and then "<id>.env" with its sender and recipients, so a job whose
// envelope exists is complete.  Both are flushed to disk before close returns.
#pragma once

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qhost {

struct FileJob {
    std::string id;
    std::string sender;
    std::vector<std::string> recipients;
    std::string data_tmp; // the data file while it is written
    std::FILE* data = nullptr;
    bool write_failed = false;
    bool closed = false;
};

class JobFiles {
  public:
    explicit JobFiles(std::string queue_dir) : dir_(std::move(queue_dir)) {}
    FileJob* create(const char* sender);
    int add_recipient(void* job, const char* address);
    int write(void* job, const char* text);
    // 1 when both files are on disk; 0 when the job could not be stored (its
    // data file is removed then).
    int close(void* job);
    void dispose(void* job);

  private:
    FileJob* checked(void* job);
    std::string path(const std::string& name) const { return dir_ + "\\" + name; }
    bool store(FileJob& job);

    std::string dir_;
    std::mutex mutex_;
    std::set<const void*> jobs_;
    unsigned next_ = 0;
};

} // namespace qhost
