// quorbind.dll carries its strings and dialog templates as resources, made at
// build time from the tables the module is compiled with; here they are read
// back through the DLL's own instance handle and compared with those tables.
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

#include "platform/ui/ui.h"
#include "resources/dialog_templates.h"
#include "resources/strings.h"

namespace {

HMODULE dll() {
    static HMODULE module = LoadLibraryA("quorbind.dll");
    return module;
}

TEST(DllResources, EveryStringOfTheTableIsFoundThroughTheInstance) {
    ASSERT_NE(dll(), nullptr);
    int count = 0;
    const STRING_ENTRY* table = string_table(&count);
    ASSERT_GT(count, 90);
    for (int i = 0; i < count; ++i) {
        const char* found = ui_load_string_resource(dll(), table[i].id);
        ASSERT_NE(found, nullptr) << "string " << table[i].id;
        EXPECT_STREQ(found, table[i].text) << "string " << table[i].id;
    }
    EXPECT_EQ(ui_load_string_resource(dll(), 4), nullptr) << "an id without a string";
    EXPECT_EQ(ui_load_string_resource(GetModuleHandleA(nullptr), 100), nullptr)
        << "the program's instance holds none of the module's strings";
}

// Reads a DIALOGEX template as the system keeps it.
class TemplateReader {
  public:
    explicit TemplateReader(const uint8_t* data) : p_(data) {}
    uint16_t word() { return take<uint16_t>(); }
    uint32_t dword() { return take<uint32_t>(); }
    int16_t coordinate() { return take<int16_t>(); }
    // A name or an ordinal; standard control classes come as ordinals.
    std::string name_or_ordinal() {
        uint16_t first = word();
        if (first == 0xFFFF) {
            uint16_t ordinal = word();
            const char* classes[] = {"BUTTON",  "EDIT",      "STATIC",
                                     "LISTBOX", "SCROLLBAR", "COMBOBOX"};
            return ordinal >= 0x80 && ordinal <= 0x85 ? classes[ordinal - 0x80]
                                                      : "#" + std::to_string(ordinal);
        }
        std::string text;
        for (uint16_t c = first; c != 0; c = word())
            text += static_cast<char>(c);
        return text;
    }
    void align() {
        while (reinterpret_cast<uintptr_t>(p_) % 4 != 0)
            ++p_;
    }
    void skip(size_t n) { p_ += n; }

  private:
    template <typename T> T take() {
        T value;
        std::memcpy(&value, p_, sizeof value);
        p_ += sizeof value;
        return value;
    }
    const uint8_t* p_;
};

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

const uint8_t* dialog_resource(const char* name) {
    HRSRC found = FindResourceA(dll(), name, MAKEINTRESOURCEA(5)); // RT_DIALOG
    if (found == nullptr)
        return nullptr;
    HGLOBAL loaded = LoadResource(dll(), found);
    return loaded != nullptr ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
}

TEST(DllResources, DialogTemplatesMatchTheModulesTables) {
    ASSERT_NE(dll(), nullptr);
    for (const UI_DIALOG_TEMPLATE* t : {&kDialogDpc1, &kDialogConfig, &kDialogConfige}) {
        SCOPED_TRACE(t->name);
        const uint8_t* data = dialog_resource(t->name);
        ASSERT_NE(data, nullptr);
        TemplateReader r(data);
        ASSERT_EQ(r.word(), 1);      // dlgVer
        ASSERT_EQ(r.word(), 0xFFFF); // an extended template
        r.dword();                   // help id
        r.dword();                   // extended style
        EXPECT_EQ(r.dword(), t->style);
        uint16_t items = r.word();
        EXPECT_EQ(items, t->control_count);
        int16_t x = r.coordinate(), y = r.coordinate(), cx = r.coordinate(), cy = r.coordinate();
        EXPECT_EQ(std::vector<int>({x, y, cx, cy}),
                  std::vector<int>({t->x, t->y, t->width, t->height}));
        EXPECT_EQ(r.name_or_ordinal(), ""); // no menu
        // Window class names are compared without regard to case by the
        // system, and the resource compiler writes them in capitals.
        EXPECT_EQ(lower(r.name_or_ordinal()), lower(t->class_name ? t->class_name : ""));
        EXPECT_EQ(r.name_or_ordinal(), t->caption ? t->caption : "");
        EXPECT_EQ(r.word(), t->point_size);
        r.word();  // weight
        r.skip(2); // italic, character set
        EXPECT_EQ(r.name_or_ordinal(), t->font);
        for (int i = 0; i < items && i < t->control_count; ++i) {
            const UI_CONTROL_TEMPLATE& c = t->controls[i];
            SCOPED_TRACE(i);
            r.align();
            r.dword(); // help id
            r.dword(); // extended style
            EXPECT_EQ(r.dword(), c.style);
            int16_t cxp = r.coordinate(), cyp = r.coordinate(), cw = r.coordinate(),
                    ch = r.coordinate();
            EXPECT_EQ(std::vector<int>({cxp, cyp, cw, ch}),
                      std::vector<int>({c.x, c.y, c.width, c.height}));
            EXPECT_EQ(static_cast<int32_t>(r.dword()), c.id);
            EXPECT_EQ(r.name_or_ordinal(), c.class_name);
            EXPECT_EQ(r.name_or_ordinal(), c.text ? c.text : "");
            r.skip(r.word()); // creation data
        }
    }
}

} // namespace
