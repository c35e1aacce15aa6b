// The host's statistics and queue log as the page shows them, read from the
// files the host writes, so the front end needs nothing of the host's inside.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace qweb {

// {"available": bool, "statistics": <the file's JSON>, "error": text}.
nlohmann::json read_statistics(const std::string& path);

// The newest limit entries of a JSON Lines file, oldest first:
// {"available": bool, "entries": [...], "skipped": lines that were not JSON}.
// Only the file's last tail_bytes are read.
nlohmann::json read_queue_log(const std::string& path, size_t limit,
                              size_t tail_bytes = 256 * 1024);

} // namespace qweb
