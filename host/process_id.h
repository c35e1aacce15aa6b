// The host's process id, asked of the system once: the names of jobs, Maildir
// copies and temporary files carry it, and the host never goes on in a copy
// of itself (its one child runs another program at once).
#pragma once

#include <unistd.h>

namespace qhost {

inline pid_t process_id() {
    static const pid_t kId = ::getpid();
    return kId;
}

} // namespace qhost
