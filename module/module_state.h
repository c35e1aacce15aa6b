// The module-wide record that every part of the module shares.
#pragma once

#include <atomic>
#include <cstdint>

#include "module/qpmi_records.h"
#include "platform/baselib/baselib.h"

struct MODULE_STATE {
    void* instance = nullptr;
    HOST_INTERFACE* host = nullptr; // the module's own copy
    int tcp_library = 0;
    void* stats_group = nullptr;
    std::atomic<void*> panel{nullptr};

    // Single bytes written whole by one thread and read by another once a
    // second; atomics make that explicit without adding a lock.
    std::atomic<uint8_t> active{1};
    std::atomic<uint8_t> paused{0};
    std::atomic<uint8_t> poll_now{0};
    std::atomic<int64_t> next_poll{0};

    // Settings.  scratch_dir and my_name are heap texts; scratch_dir is replaced
    // by the configuration dialog while the worker may copy it, so every read
    // and every replacement holds settings_lock (see config/settings.h).
    char* scratch_dir = nullptr;
    std::atomic<int> timeout{30};
    std::atomic<int> poll_interval{30};
    // Commands sent ahead to a server that lists PIPELINING in its CAPA reply.
    std::atomic<uint8_t> pipelining{1};
    char* my_name = nullptr;
    QB_MUTEX* settings_lock = nullptr;
};

extern MODULE_STATE g_state;
