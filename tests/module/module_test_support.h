// Small helpers of the module's tests: a temporary base directory and the
// console's lines as texts.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "module/console.h"
#include "platform/baselib/baselib.h"

// A fresh directory that "base:" stands for while the object lives.
class TempBase {
  public:
    TempBase() {
        std::string templ = (std::filesystem::temp_directory_path() / "qbmod-XXXXXX").string();
        path_ = mkdtemp(templ.data());
        pth_set_base_directory(path_.c_str());
    }
    ~TempBase() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempBase(const TempBase&) = delete;
    TempBase& operator=(const TempBase&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

  private:
    std::string path_;
};

// The console's lines, oldest first, read under the console lock.
inline std::vector<std::string> console_texts() {
    std::vector<std::string> out;
    console_lock();
    for (LIST_NODE* n = console_lines()->head; n != nullptr; n = n->next) {
        out.emplace_back(static_cast<const char*>(n->data));
    }
    console_unlock();
    return out;
}
