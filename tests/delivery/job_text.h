// What a queue job holds of a spool file after its trace line: NUL bytes left
// out, every line end (LF, CR LF, or the end of a last line without one) as
// CR LF, a CR of its own kept.
#pragma once

#include <string>

namespace delivery_test {

inline std::string job_text(const std::string& spool) {
    std::string out;
    for (size_t i = 0; i < spool.size(); i++) {
        char c = spool[i];
        if (c == '\0')
            continue;
        if (c == '\r') {
            size_t j = i + 1;
            while (j < spool.size() && spool[j] == '\0')
                j++;
            if (j == spool.size() || spool[j] == '\n') {
                out += "\r\n";
                i = j;
                continue;
            }
            out += '\r';
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() != '\n')
        out += "\r\n";
    return out;
}

} // namespace delivery_test
