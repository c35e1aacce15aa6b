/*
 * Collects a line character by character in a growing string, so no buffer size limits its length.
 */
#include "config/account_text_line.h"

#include <cstring>

#include "platform/baselib/baselib.h"

bool read_account_text_line(FILE* f, std::string& line) {
    line.clear();
    int c;
    while ((c = std::getc(f)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    // A last line without a newline still counts as a line.
    if (line.empty())
        return false;
    trim_newline(line.data());
    // Trimming shortens the text but not the string's size, so the size is set again here.
    line.resize(std::strlen(line.c_str()));
    return true;
}
