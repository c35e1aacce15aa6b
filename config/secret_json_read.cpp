// A reader of JSON text into SecretJson that keeps every piece of the text
// it copies in wiping buffers: the library's own parser collects each token
// in a plain buffer and frees it as it was.  Objects, arrays, strings,
// integers, true, false and null; anything else (fractions included: our
// files hold none) makes the text unreadable.
#include "config/secret_json.h"

namespace {

// Recursive descent over the text with one position, pos_, that never passes the end. Each method
// returns false on the first error and the callers pass that straight up, so nothing is retried
// and a failed parse may leave out half filled. The text is held by reference and must outlive the
// reader.
class Reader {
  public:
    explicit Reader(const SecretText& text) : s_(text) {}

    bool document(SecretJson& out) {
        if (!value(out, 0))
            return false;
        // Only blanks may follow the one top value: "{} x" is refused.
        blanks();
        return pos_ == s_.size();
    }

  private:
    static constexpr int kMaxDepth = 32;

    void blanks() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    bool take(char c) {
        blanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Moves on only after a full match. compare shortens n at the end of the text, so a cut-off
    // "tr" simply differs from "true". What follows the word is left to the caller, which finds no
    // comma, bracket or end in "truex".
    bool word(const char* w) {
        std::size_t n = std::char_traits<char>::length(w);
        if (s_.compare(pos_, n, w) != 0)
            return false;
        pos_ += n;
        return true;
    }

    // depth counts the containers around this value: 0 at the top, 32 at most, which bounds the
    // recursion on hostile or broken nesting.
    bool value(SecretJson& out, int depth) {
        if (depth > kMaxDepth)
            return false;
        blanks();
        if (pos_ >= s_.size())
            return false;
        char c = s_[pos_];
        if (c == '{')
            return object(out, depth);
        if (c == '[')
            return array(out, depth);
        if (c == '"') {
            SecretText text;
            if (!string(text))
                return false;
            out = std::move(text);
            return true;
        }
        if (word("true")) {
            out = true;
            return true;
        }
        if (word("false")) {
            out = false;
            return true;
        }
        if (word("null")) {
            out = nullptr;
            return true;
        }
        // Whatever matched nothing above ends here too, and fails for want of digits.
        return integer(out);
    }

    // Called with pos_ on the opening brace. A comma must be followed by another key, so a
    // trailing comma is refused.
    bool object(SecretJson& out, int depth) {
        ++pos_;
        out = SecretJson::object();
        if (take('}'))
            return true;
        do {
            blanks();
            SecretText key;
            if (!string(key) || !take(':'))
                return false;
            SecretJson item;
            if (!value(item, depth + 1))
                return false;
            // A repeated key keeps its last value.
            out[key] = std::move(item);
        } while (take(','));
        return take('}');
    }

    bool array(SecretJson& out, int depth) {
        ++pos_;
        out = SecretJson::array();
        if (take(']'))
            return true;
        do {
            SecretJson item;
            if (!value(item, depth + 1))
                return false;
            out.push_back(std::move(item));
        } while (take(','));
        return take(']');
    }

    bool integer(SecretJson& out) {
        std::size_t start = pos_;
        bool negative = pos_ < s_.size() && s_[pos_] == '-';
        if (negative)
            ++pos_;
        std::int64_t v = 0;
        std::size_t digits = 0;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
            // Checked before the multiplication, so v * 10 + 9 still fits. The largest number read
            // is therefore 9223372036854775799, in either sign.
            if (v > (INT64_MAX - 9) / 10)
                return false;
            v = v * 10 + (s_[pos_++] - '0');
            ++digits;
        }
        // A lone "-" has no digits, and "1.5" or "1e3" must not be read as 1.
        if (digits == 0 ||
            (pos_ < s_.size() && (s_[pos_] == '.' || s_[pos_] == 'e' || s_[pos_] == 'E'))) {
            pos_ = start;
            return false;
        }
        out = negative ? -v : v;
        return true;
    }

    // Four hex digits as 0 to 0xFFFF, or -1 when the text ends early or another character stands
    // there.
    int hex4() {
        if (pos_ + 4 > s_.size())
            return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s_[pos_++];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0)
                return -1;
            v = v * 16 + d;
        }
        return v;
    }

    // Appends cp as one to four bytes, six bits in each byte after the first: 0xE9 becomes C3 A9,
    // and 0x1F600 becomes F0 9F 98 80.
    static void utf8(SecretText& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Called with the backslash already consumed.
    bool escape(SecretText& out) {
        if (pos_ >= s_.size())
            return false;
        char c = s_[pos_++];
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u': {
            int hi = hex4();
            // A low surrogate cannot come first; a high one must be followed at once by an escaped
            // low one, since neither is a character alone.
            if (hi < 0 || (hi >= 0xDC00 && hi <= 0xDFFF))
                return false;
            std::uint32_t cp = static_cast<std::uint32_t>(hi);
            if (hi >= 0xD800 && hi <= 0xDBFF) {
                if (!word("\\u"))
                    return false;
                int lo = hex4();
                if (lo < 0xDC00 || lo > 0xDFFF)
                    return false;
                // Each half brings ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<std::uint32_t>(lo - 0xDC00);
            }
            utf8(out, cp);
            return true;
        }
        default:
            return false;
        }
    }

    // Does not skip blanks, so callers do that first. Reaching the end without a closing quote
    // fails.
    bool string(SecretText& out) {
        if (pos_ >= s_.size() || s_[pos_] != '"')
            return false;
        ++pos_;
        // No string is longer than the text: one buffer, never outgrown.
        out.reserve(s_.size() - pos_);
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"')
                return true;
            // Raw control characters must be escaped in JSON. The cast keeps UTF-8 bytes from 0x80
            // up from counting as negative where char is signed.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c == '\\') {
                if (!escape(out))
                    return false;
            } else {
                out += c;
            }
        }
        return false;
    }

    const SecretText& s_;
    std::size_t pos_ = 0;
};

} // namespace

bool read_secret_json(const SecretText& text, SecretJson& out) {
    out = SecretJson();
    if (Reader(text).document(out))
        return true;
    // Drops what was read before the error, such as the first members of an object that breaks
    // off.
    out = SecretJson();
    return false;
}
