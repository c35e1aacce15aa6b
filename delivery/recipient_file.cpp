#include "delivery/recipient_file.h"

#include <cstdio>

#include "delivery/spool_search.h"

bool RecipientFile::open(const char* scratch_dir) {
    if (!scratch_path(path_, scratch_dir, "RCPTS.QDX"))
        return false;
    // Addresses and Message-IDs of private mail: owner-only, like the spool
    // files, and made anew so that a file or link planted under the name is
    // never written through.
    file_ = FileHandle(qb_fopen_fresh(path_, "w+t"));
    return file_ != nullptr;
}

std::vector<std::string> RecipientFile::read_all() {
    std::vector<std::string> lines;
    std::rewind(file_.get());
    char line[8192];
    while (std::fgets(line, sizeof line, file_.get()) != nullptr) {
        trim_newline(line);
        if (line[0] != '\0')
            lines.emplace_back(line);
    }
    return lines;
}

void RecipientFile::close() {
    if (file_ == nullptr)
        return;
    file_.reset();
    std::remove(path_);
}
