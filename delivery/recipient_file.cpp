#include "delivery/recipient_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "delivery/spool_search.h"

RecipientFile::RecipientFile(const char* scratch_dir) {
    if (!scratch_path(path_, scratch_dir, "RCPTS.QDX"))
        path_[0] = '\0';
}

bool RecipientFile::begin_message() {
    if (file_ != nullptr)
        return std::fseek(file_.get(), 0, SEEK_SET) == 0;
    if (path_[0] == '\0')
        return false;
    // Addresses and Message-IDs of private mail: owner-only, like the spool
    // files, and made anew so that a file or link planted under the name is
    // never written through.
    file_ = FileHandle(qb_fopen_fresh(path_, "w+t"));
    return file_ != nullptr;
}

bool RecipientFile::read_all(std::vector<std::string>* lines, std::string* why) {
    lines->clear();
    // The lines are still in the stream's buffer: a write that fails now
    // would otherwise go unseen, and the rewind below discard it.  The cut
    // drops what a longer list of an earlier message left after them.
    if (qb_cut_file_here(file_.get()) == 0 || std::ferror(file_.get())) {
        *why = std::strerror(errno);
        // The stream may still hold what it could not write; the next message
        // starts from a file made anew rather than flush it into its lines.
        file_.reset();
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
    bool ours = file_ != nullptr;
    file_.reset();
    // A file of the name that this run did not make is a leftover of a run cut
    // short; anything else of that name (a directory) is not ours to remove.
    if (path_[0] != '\0' && (ours || check_existence(path_) == 1))
        std::remove(path_);
}
