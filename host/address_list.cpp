#include "host/address_list.h"

#include <vector>

#include "host/address_lexer.h"

namespace qhost {

namespace {

std::string_view trim_space(std::string_view s) {
    while (!s.empty() && is_address_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_address_space(s.back()))
        s.remove_suffix(1);
    return s;
}

bool is_special(const AddressTok& t, char c) {
    return t.kind == AddressToken::Special && t.special == c;
}

// Blanks, comments and unbalanced openers: no part of any address.
bool is_filler(const AddressTok& t) {
    return t.kind == AddressToken::Space || t.kind == AddressToken::Comment ||
           t.kind == AddressToken::Stray;
}

bool is_separator(const AddressTok& t) {
    return is_special(t, ',') || is_special(t, ';');
}

// Where a scan stands with respect to angle brackets.  Inside them a ',' belongs
// to an obsolete route ("<@relay1,@relay2:user@host>") and to nothing else: any
// other ',' there means the '>' is missing, and it still separates elements.
struct AngleState {
    int depth = 0;
    bool fresh = false; // right after '<'
    bool route = false;

    void take(const AddressTok& t) {
        if (is_filler(t))
            return;
        if (fresh && is_special(t, '@'))
            route = true;
        else if (route && is_special(t, ':'))
            route = false;
        fresh = false;
        if (is_special(t, '<')) {
            ++depth;
            fresh = true;
        } else if (is_special(t, '>') && depth > 0) {
            --depth;
            route = false;
        }
    }
    bool separates(const AddressTok& t) const { return is_separator(t) && !route; }
};

struct ElementScan {
    size_t start;
    size_t end;
    size_t next;
    bool substance;
};

// Scans one element from position: stops at a separating ',' or ';'; a ':'
// outside angle brackets before any '@' ends a group name, which is dropped.
ElementScan scan_element(std::string_view list, size_t position) {
    AddressLexer lexer(list, position);
    ElementScan scan{position, list.size(), list.size(), false};
    AngleState angle;
    bool at_seen = false;
    for (AddressTok t = lexer.next(); t.kind != AddressToken::End; t = lexer.next()) {
        if (angle.separates(t)) {
            scan.end = t.begin;
            scan.next = t.end;
            return scan;
        }
        if (is_filler(t))
            continue;
        if (angle.depth == 0 && is_special(t, ':') && !at_seen) {
            scan.start = t.end;
            scan.substance = false;
            continue;
        }
        at_seen = at_seen || (angle.depth == 0 && is_special(t, '@'));
        angle.take(t);
        scan.substance = true;
    }
    return scan;
}

bool is_word(const AddressTok& t) {
    return t.kind == AddressToken::Atom || t.kind == AddressToken::Quoted ||
           t.kind == AddressToken::Literal;
}

bool is_glue(char c) {
    return c == '.' || c == '@';
}

// Inside an angle address: everything but blanks and comments, after the
// obsolete route ("@relay1,@relay2:") when there is one.  A missing '>' ends
// the address at the next separator.
std::string angle_address(std::string_view text, AddressLexer& lexer) {
    std::string out;
    AngleState angle;
    angle.depth = 1;
    angle.fresh = true;
    for (AddressTok t = lexer.next(); t.kind != AddressToken::End; t = lexer.next()) {
        if (angle.separates(t))
            break;
        bool in_route = angle.route;
        angle.take(t);
        if (angle.depth == 0)
            break;
        if (is_filler(t) || in_route || angle.route || is_special(t, '<') || is_special(t, '>'))
            continue;
        out.append(text.substr(t.begin, t.end - t.begin));
    }
    return out;
}

// Atoms glued by '.' and '@' and nothing else: they form one run, which is the
// whole result.  Most addresses looked up are bare already and need no tokens.
bool is_bare(std::string_view text) {
    for (char c : text)
        if (!is_atom_char(c) && !is_glue(c))
            return false;
    return true;
}

struct Runs {
    std::vector<std::string> done;
    std::string current;
    bool gap = false;

    void add(std::string_view piece) {
        if (gap && !current.empty() && !is_glue(current.back()) && !is_glue(piece.front()))
            finish();
        current.append(piece);
        gap = false;
    }
    void finish() {
        if (!current.empty())
            done.push_back(current);
        current.clear();
    }
    std::string best() {
        finish();
        for (const auto& run : done)
            if (run.find('@') != std::string::npos)
                return run;
        return done.empty() ? std::string() : done.front();
    }
};

} // namespace

std::string next_list_element(std::string_view list, size_t* position) {
    size_t pos = *position < list.size() ? *position : list.size();
    while (pos < list.size()) {
        ElementScan scan = scan_element(list, pos);
        pos = scan.next;
        if (scan.substance) {
            *position = pos;
            return std::string(trim_space(list.substr(scan.start, scan.end - scan.start)));
        }
    }
    *position = list.size();
    return std::string();
}

std::string extract_bare_address(std::string_view text) {
    if (is_bare(text))
        return std::string(text);
    AddressLexer lexer(text, 0);
    Runs runs;
    for (AddressTok t = lexer.next(); t.kind != AddressToken::End; t = lexer.next()) {
        if (is_filler(t)) {
            runs.gap = true;
            continue;
        }
        if (is_special(t, '<'))
            return angle_address(text, lexer);
        if (is_separator(t)) {
            if (!runs.current.empty() || !runs.done.empty())
                break;
            continue;
        }
        if (is_special(t, ':') && runs.current.find('@') == std::string::npos) {
            runs = Runs(); // a group name: the address follows it
            continue;
        }
        if (is_word(t) || (t.kind == AddressToken::Special && is_glue(t.special)))
            runs.add(text.substr(t.begin, t.end - t.begin));
        else
            runs.gap = true; // a stray '>' or ')' separates, it is no part of an address
    }
    return runs.best();
}

namespace {

// Where a copy of n bytes of text should end so as not to cut a UTF-8
// sequence: at the lead byte of a sequence that n would cut, else at n.  Only
// the three bytes before n can belong to such a sequence; a run of other
// bytes of 0x80 to 0xBF (Latin-1 text, say) is no sequence and is cut where
// the room ends.
size_t utf8_cut(std::string_view text, size_t n) {
    auto byte = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
    if (n >= text.size() || (byte(n) & 0xC0) != 0x80)
        return n;
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        unsigned char c = byte(n - back);
        if ((c & 0xC0) == 0x80)
            continue;
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

} // namespace

size_t copy_bounded(char* dst, size_t size, std::string_view text) {
    if (dst == nullptr || size == 0)
        return 0;
    size_t n = utf8_cut(text, text.size() < size - 1 ? text.size() : size - 1);
    for (size_t i = 0; i < n; ++i)
        dst[i] = text[i];
    dst[n] = 0;
    return n;
}

} // namespace qhost
