/*
 * Reads two files and turns them into JSON objects, whose available field tells whether the file
 * could be used. Both readers get their text from read_tail, which starts near the end of a large
 * file and reports whether anything was cut off in front. Statistics are one document, so a cut
 * refuses them; the log is a run of lines, so a cut costs only the first one read.
 */
#include "host/web/web_files.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

namespace qweb {

namespace {

using nlohmann::json;

// Statistics are small; a file grown past this is not the host's.
constexpr std::streamoff kStatisticsMax = 4 * 1024 * 1024;

bool read_tail(const std::string& path, size_t tail_bytes, std::string* text, bool* cut) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // With a tail of 262144, a file of 300000 bytes is read from 37856; a file no longer than the
    // tail is read from 0 and is not cut.
    std::streamoff start = size > static_cast<std::streamoff>(tail_bytes)
                               ? size - static_cast<std::streamoff>(tail_bytes)
                               : 0;
    *cut = start > 0;
    in.seekg(start);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return true;
}

} // namespace

json read_statistics(const std::string& path) {
    std::string text;
    bool cut = false;
    if (!read_tail(path, static_cast<size_t>(kStatisticsMax), &text, &cut))
        return {{"available", false}, {"error", path + ": " + std::strerror(errno)}};
    if (cut)
        return {{"available", false}, {"error", path + " is too large"}};
    // The false turns parse exceptions off: bad text gives a discarded value, tested next.
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return {{"available", false}, {"error", path + " is not valid JSON (being rewritten?)"}};
    return {{"available", true}, {"statistics", parsed}};
}

json read_queue_log(const std::string& path, size_t limit, size_t tail_bytes) {
    std::string text;
    bool cut = false;
    if (!read_tail(path, tail_bytes, &text, &cut))
        return {{"available", false}, {"entries", json::array()}, {"skipped", 0}};
    std::istringstream lines(text);
    std::string line;
    std::deque<json> newest;
    int skipped = 0;
    bool first = true;
    while (std::getline(lines, line)) {
        // When the tail starts inside a line, that piece is not an entry.
        bool partial = first && cut;
        first = false;
        if (partial || line.empty() || line == "\r")
            continue;
        json entry = json::parse(line, nullptr, false);
        // A last line caught half written lands here too: it is counted and the walk goes on.
        if (entry.is_discarded()) {
            ++skipped;
            continue;
        }
        newest.push_back(std::move(entry));
        // Trimming after each push holds at most limit entries: with limit 2, entries 1, 2, 3
        // leave 2 and 3.
        if (newest.size() > limit)
            newest.pop_front();
    }
    json entries = json::array();
    for (json& e : newest)
        entries.push_back(std::move(e));
    return {{"available", true}, {"entries", entries}, {"skipped", skipped}};
}

} // namespace qweb
