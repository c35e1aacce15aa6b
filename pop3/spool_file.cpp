#include "pop3/spool_file.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "pop3/spool_marker.h"
#include "pop3/spool_pool.h"

namespace {

constexpr int kNameAttempts = 10;
constexpr int kNameRandomRange = 64000;
constexpr size_t kGatherSize = 64 * 1024;
// A large message starts going to disk while the rest of it, and the next
// messages, are still coming in; the sync before QUIT then has little left.
constexpr size_t kWritebackStep = 1024 * 1024;

const char* separator_after(const char* dir) {
    size_t len = std::strlen(dir);
    return (len > 0 && dir[len - 1] == QB_DIRSEP) ? "" : QB_DIRSEP_STR;
}

constexpr size_t kExtensionLength = 3;
static_assert(std::char_traits<char>::length(kSpoolExtension) == kExtensionLength &&
                  std::char_traits<char>::length(kSpoolWorkingExtension) == kExtensionLength &&
                  std::char_traits<char>::length(kEmptiedSpoolExtension) == kExtensionLength,
              "the three names of a spool file differ in their extension only");

// The candidate name of one attempt, or false when it does not fit PTH_MAX.
bool candidate_name(char* path, const char* dir, int attempt) {
    const char* sep = separator_after(dir);
    unsigned number = static_cast<unsigned>(g_random(kNameRandomRange)) & 0xFFFFu;
    int n =
        std::snprintf(path, PTH_MAX, "%s%sP%04X%d.%s", dir, sep, number, attempt, kSpoolExtension);
    return n > 0 && n < PTH_MAX;
}

} // namespace

bool spool_name_as(char* out, const char* path, const char* extension) {
    size_t n = std::strlen(path);
    if (n <= kExtensionLength || n >= PTH_MAX || path[n - kExtensionLength - 1] != '.')
        return false;
    std::memcpy(out, path, n + 1);
    std::memcpy(out + n - kExtensionLength, extension, kExtensionLength);
    return true;
}

std::string emptied_spool_path(const char* path) {
    char emptied[PTH_MAX];
    return spool_name_as(emptied, path, kEmptiedSpoolExtension) ? emptied : "";
}

const char* SpoolFile::failure() const {
    return std::strerror(error_ != 0 ? error_ : EIO);
}

void SpoolFile::opened() {
    // Not cleared: only what was gathered is ever read, and clearing the room
    // cost more than writing a small message.
    if (!gathered_)
        gathered_ = std::make_unique_for_overwrite<char[]>(kGatherSize);
    gathered_bytes_ = 0;
    failed_ = false;
    unkicked_ = 0;
}

// An emptied file keeps the name it had as a spool file, with the spool
// extension again while it is written.  One that is no longer plainly ours
// alone is left where it is.
bool SpoolFile::reuse_emptied(const char* dir) {
    char emptied[PTH_MAX];
    while (spool_pool::take(dir, emptied)) {
        if (!spool_name_as(path_, emptied, kSpoolExtension) ||
            qb_rename_noreplace(emptied, path_) == 0)
            continue;
        file_ = qb_fopen_reused(path_, "wt");
        if (file_ != nullptr)
            return true;
        std::remove(path_); // a name only: never what a link points to
    }
    path_[0] = 0;
    return false;
}

bool SpoolFile::create(const char* dir, SpoolBatch& batch) {
    discard();
    error_ = 0;
    if (!batch.begin(dir)) {
        error_ = errno;
        return false;
    }
    if (reuse_emptied(dir)) {
        opened();
        return true;
    }
    for (int attempt = 0; attempt < kNameAttempts; attempt++) {
        if (!candidate_name(path_, dir, attempt))
            break;
        // Exclusive creation: a file of that name, or a link, is not
        // overwritten but counts as taken.
        file_ = qb_fopen_private(path_, "wtx");
        if (file_ != nullptr) {
            opened();
            return true;
        }
        int why = errno;
        if (check_existence(path_) != 0)
            continue; // a name clash
        error_ = why;
        break; // the directory refuses files
    }
    path_[0] = 0;
    return false;
}

void SpoolFile::write(const char* data, size_t n) {
    if (file_ == nullptr || failed_ || n == 0)
        return;
    if (gathered_bytes_ + n > kGatherSize)
        hand_gathered();
    if (n >= kGatherSize) {
        put(data, n);
        return;
    }
    std::memcpy(gathered_.get() + gathered_bytes_, data, n);
    gathered_bytes_ += n;
}

void SpoolFile::hand_gathered() {
    size_t n = gathered_bytes_;
    gathered_bytes_ = 0;
    put(gathered_.get(), n);
}

void SpoolFile::put(const char* data, size_t n) {
    if (failed_ || n == 0)
        return;
    if (std::fwrite(data, 1, n, file_) != n) {
        failed_ = true;
        error_ = errno;
        return;
    }
    unkicked_ += n;
    if (unkicked_ >= kWritebackStep) {
        unkicked_ = 0;
        if (!qb_start_writeback(file_)) {
            failed_ = true;
            error_ = errno;
        }
    }
}

bool SpoolFile::finish(SpoolBatch& batch) {
    if (file_ == nullptr)
        return false;
    hand_gathered();
    bool stored = !failed_ && std::fflush(file_) == 0 && !std::ferror(file_);
    if (!stored && error_ == 0)
        error_ = errno;
    bool closed = std::fclose(file_) == 0;
    if (!closed && error_ == 0)
        error_ = errno;
    stored = closed && stored;
    file_ = nullptr;
    if (!stored) {
        discard();
        return false;
    }
    batch.add(path_);
    path_[0] = 0;
    return true;
}

void SpoolFile::discard() {
    gathered_bytes_ = 0;
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (path_[0] != 0) {
        std::remove(path_);
        path_[0] = 0;
    }
}

std::vector<std::string> spool_names_in(const char* dir, const char* extension) {
    std::vector<std::string> found;
    char pattern[PTH_MAX];
    int n =
        std::snprintf(pattern, sizeof pattern, "%s%s*.%s", dir, separator_after(dir), extension);
    if (n <= 0 || n >= PTH_MAX)
        return found;
    FF_BLOCK block;
    for (int rc = ff_findfirst(pattern, &block, 0, 0); rc == 0; rc = ff_findnext(&block))
        found.emplace_back(block.name);
    ff_endfind(&block);
    return found;
}

int remove_unfinished_spool_files(const char* dir) {
    if (dir == nullptr || dir[0] == 0)
        return 0; // no scratch directory set: nothing of ours to look for
    spool_marker::recover(dir);
    int removed = 0;
    for (const std::string& name : spool_names_in(dir, kSpoolWorkingExtension)) {
        std::string path = std::string(dir) + separator_after(dir) + name;
        if (std::remove(path.c_str()) == 0)
            removed++;
    }
    return removed;
}
