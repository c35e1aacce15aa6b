// Where the host keeps its files, all under the base directory.
#pragma once

#include <string>

namespace qhost {

// Each path is built from base at the time of the call, so base must be set first.
struct HostPaths {
    std::string base;

    // A base that already ends in '/' gets no second one: "/srv/q" and "/srv/q/" both give
    // "/srv/q/mail". An empty base leaves the name relative.
    std::string join(const std::string& name) const {
        if (base.empty() || base.back() == '/')
            return base + name;
        return base + "/" + name;
    }
    std::string ini_file() const { return join("QUORBIN.INI"); }
    std::string log_file() const { return join("quorbin.log"); }
    std::string stats_file() const { return join("statistics.json"); }
    std::string mail_root() const { return join("mail"); }
    std::string queue_tmp() const { return join("queue/tmp"); }
    std::string queue_held() const { return join("queue/held"); }
    std::string queue_log() const { return join("queue.log"); }
    std::string queue_journal() const { return join("queue/journal"); }
};

} // namespace qhost
