#include "delivery/recipient_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "delivery/spool_search.h"

bool RecipientFile::open(const char* scratch_dir) {
    if (!scratch_path(path_, scratch_dir, "RCPTS.QDX"))
        return false;
    // Addresses and Message-IDs of private mail: owner-only, like the spool files.
    file_ = FileHandle(qb_fopen_private(path_, "w+t"));
    return file_ != nullptr;
}

bool RecipientFile::read_all(std::vector<std::string>* lines, std::string* why) {
    lines->clear();
    // The lines are still in the stream's buffer: a write that fails now
    // would otherwise go unseen, and the rewind below discard it.
    if (std::fflush(file_.get()) != 0 || std::ferror(file_.get())) {
        *why = std::strerror(errno);
        return false;
    }
    std::rewind(file_.get());
    char line[8192];
    while (std::fgets(line, sizeof line, file_.get()) != nullptr) {
        trim_newline(line);
        if (line[0] != '\0')
            lines->emplace_back(line);
    }
    return true;
}

void RecipientFile::close() {
    if (file_ == nullptr)
        return;
    file_.reset();
    std::remove(path_);
}
