// String resources of a module instance.  The system keeps them as UTF-16;
// each one asked for is converted once and kept, so callers may hold on to
// the text.
#include "platform/ui/ui.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <windows.h>

namespace {

std::mutex g_lock;
// Never destroyed: a text handed out stays valid while threads still run at exit.
auto& g_texts = *new std::map<std::pair<void*, int>, std::string>();

} // namespace

extern "C" UI_API const char* ui_load_string_resource(void* instance, int id) {
    if (instance == nullptr || id < 0 || id > 0xFFFF) {
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    auto key = std::make_pair(instance, id);
    auto found = g_texts.find(key);
    if (found != g_texts.end()) {
        return found->second.c_str();
    }
    // With a size of 0 the system hands out the resource's own text and length.
    const wchar_t* wide = nullptr;
    int length = LoadStringW(static_cast<HINSTANCE>(instance), static_cast<UINT>(id),
                             reinterpret_cast<LPWSTR>(&wide), 0);
    if (length <= 0 || wide == nullptr) {
        return nullptr;
    }
    int bytes = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_ACP, 0, wide, length, text.data(), bytes, nullptr, nullptr);
    }
    return g_texts.emplace(key, std::move(text)).first->second.c_str();
}
