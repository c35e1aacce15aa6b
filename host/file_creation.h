// New files of the queue are made one at a time in this process.  Finding a
// new file's inode can take long: ext4 without a journal passes over every
// inode freed in the last minutes, looking each up in a cache that one lock
// guards.  Closes on several threads doing that at once spent most of their
// time spinning on that lock, and two at a time still spun more than the
// turns cost; taking turns costs them a short wait.
#pragma once

#include <string>
#include <sys/types.h>

namespace qhost {

// open(2) of a file that is made by the call (O_CREAT or O_TMPFILE in flags).
int open_new_file(const std::string& path, int flags, mode_t mode);
// The same as openat(2), name taken in the folder dir_fd.
int open_new_file_at(int dir_fd, const char* name, int flags, mode_t mode);

} // namespace qhost
