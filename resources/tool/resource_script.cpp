// Writes the module's resource script (string table and dialog templates)
// from the same data the module itself is built from, so the DLL's resources
// and the compiled-in tables cannot drift apart.  Run at build time:
//
//   resource_script OUTPUT.rc
#include <cstdint>
#include <cstdio>
#include <string>

#include "resources/dialog_templates.h"
#include "resources/strings.h"

namespace {

constexpr uint32_t kVisible = 0x10000000; // WS_VISIBLE

// A C string as a resource-script string literal; false for a byte the
// script cannot carry as text.
bool quoted(const char* text, std::string* out) {
    *out = "\"";
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '"':
            *out += "\"\"";
            break;
        case '\\':
            *out += "\\\\";
            break;
        case '\n':
            *out += "\\n";
            break;
        case '\t':
            *out += "\\t";
            break;
        default:
            if (c < 0x20 || c > 0x7e)
                return false;
            *out += static_cast<char>(c);
        }
    }
    *out += "\"";
    return true;
}

// A style as the script states it: a control or dialog that is not visible
// must say so, as the script's compiler adds the visible style on its own.
std::string style_text(uint32_t style) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%08X%s", static_cast<unsigned>(style),
                  (style & kVisible) ? "" : " | NOT 0x10000000");
    return text;
}

bool write_strings(std::FILE* out) {
    int count = 0;
    const STRING_ENTRY* table = string_table(&count);
    std::fputs("STRINGTABLE\nBEGIN\n", out);
    for (int i = 0; i < count; ++i) {
        std::string text;
        if (!quoted(table[i].text, &text)) {
            std::fprintf(stderr, "resource_script: string %d cannot be written\n", table[i].id);
            return false;
        }
        std::fprintf(out, "  %d, %s\n", table[i].id, text.c_str());
    }
    std::fputs("END\n\n", out);
    return true;
}

bool write_dialog(std::FILE* out, const UI_DIALOG_TEMPLATE& d) {
    std::string name, caption, font;
    if (!quoted(d.name, &name) || !quoted(d.caption ? d.caption : "", &caption) ||
        !quoted(d.font ? d.font : "MS Sans Serif", &font)) {
        std::fprintf(stderr, "resource_script: dialog %s cannot be written\n", d.name);
        return false;
    }
    std::fprintf(out, "%s DIALOGEX %d, %d, %d, %d\nSTYLE %s\n", name.c_str(), d.x, d.y, d.width,
                 d.height, style_text(d.style).c_str());
    if (d.caption != nullptr && d.caption[0] != '\0')
        std::fprintf(out, "CAPTION %s\n", caption.c_str());
    if (d.class_name != nullptr) {
        std::string cls;
        if (!quoted(d.class_name, &cls))
            return false;
        std::fprintf(out, "CLASS %s\n", cls.c_str());
    }
    std::fprintf(out, "FONT %d, %s\nBEGIN\n", d.point_size, font.c_str());
    for (int i = 0; i < d.control_count; ++i) {
        const UI_CONTROL_TEMPLATE& c = d.controls[i];
        std::string text, cls;
        if (!quoted(c.text ? c.text : "", &text) || !quoted(c.class_name, &cls)) {
            std::fprintf(stderr, "resource_script: a control of %s cannot be written\n", d.name);
            return false;
        }
        std::fprintf(out, "  CONTROL %s, %d, %s, %s, %d, %d, %d, %d\n", text.c_str(), c.id,
                     cls.c_str(), style_text(c.style).c_str(), c.x, c.y, c.width, c.height);
    }
    std::fputs("END\n\n", out);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: resource_script OUTPUT.rc\n", stderr);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "resource_script: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fputs("// Made at build time from resources/ and config/; not to be edited.\n\n", out);
    bool ok = write_strings(out);
    for (const UI_DIALOG_TEMPLATE* d : {&kDialogDpc1, &kDialogConfig, &kDialogConfige})
        ok = ok && write_dialog(out, *d);
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
        std::remove(argv[1]);
    return ok ? 0 : 1;
}
