#include "pop3/spool_file.h"

#include <cstring>

namespace {

constexpr int NAME_ATTEMPTS = 10;
constexpr int NAME_RANDOM_RANGE = 64000;
constexpr size_t FILE_BUFFER_SIZE = 64 * 1024;

// The candidate of one attempt, or false when it does not fit PTH_MAX.
bool candidate_name(char* out, const char* dir, int attempt) {
    size_t len = std::strlen(dir);
    const char* sep = (len > 0 && dir[len - 1] == QB_DIRSEP) ? "" : QB_DIRSEP_STR;
    unsigned number = static_cast<unsigned>(g_random(NAME_RANDOM_RANGE)) & 0xFFFFu;
    int n = std::snprintf(out, PTH_MAX, "%s%sP%04X%d.QDD", dir, sep, number, attempt);
    return n > 0 && n < PTH_MAX;
}

} // namespace

bool SpoolFile::create(const char* dir) {
    discard();
    for (int attempt = 0; attempt < NAME_ATTEMPTS; attempt++) {
        if (!candidate_name(path_, dir, attempt))
            break;
        if (check_existence(path_) != 0)
            continue;
        // Exclusive creation: a file that appeared since the test is not
        // overwritten but counts as taken.
        file_ = qb_fopen_private(path_, "wtx");
        if (file_ != nullptr) {
            std::setvbuf(file_, nullptr, _IOFBF, FILE_BUFFER_SIZE);
            failed_ = false;
            return true;
        }
        if (check_existence(path_) == 0)
            break; // not a name clash: the directory refuses files
    }
    path_[0] = 0;
    return false;
}

void SpoolFile::write(const char* data, size_t n) {
    if (file_ == nullptr || failed_ || n == 0)
        return;
    if (std::fwrite(data, 1, n, file_) != n)
        failed_ = true;
}

bool SpoolFile::finish() {
    if (file_ == nullptr)
        return false;
    bool stored = !failed_ && !std::ferror(file_) && qb_fsync_file(file_);
    stored = std::fclose(file_) == 0 && stored;
    file_ = nullptr;
    if (!stored) {
        std::remove(path_);
        path_[0] = 0;
        return false;
    }
    path_[0] = 0; // kept: it belongs to the scratch directory now
    return true;
}

void SpoolFile::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (path_[0] != 0) {
        std::remove(path_);
        path_[0] = 0;
    }
}
