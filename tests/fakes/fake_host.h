// A recording host for unit tests: a HOST_INTERFACE whose operations keep what
// the module did with them (jobs, statistics, log lines), with a small address
// parser and a configurable set of local users.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "module/qpmi_records.h"

struct FakeJob {
    std::string sender;
    std::vector<std::string> recipients;
    std::string data;
    bool closed = false;
    bool disposed = false;
    int number = -1;      // order of creation, from 0
    bool accepted = true; // what job_close reported
};

struct FakeHost {
    // Configuration
    std::string my_name = "fakehost.test";
    std::set<std::string> local_users; // lower case: "alice" or "alice@example.test"
    int fail_job_create_after = -1;    // >= 0: job_create returns 0 once this many were made
    std::string date_text = "Tue, 22 Dec 2026 18:00:00 +0000";
    HOST_DATE_TIME date_time{22, 12, 126, 18, 5, 9, 2, 0};
    std::set<int> fail_close_jobs; // job numbers whose job_close returns 0
    std::set<int> fail_write_jobs; // job numbers whose job_write returns 0 (text dropped)
    // Called inside job_close, before it returns, with the job being closed.
    // Jobs may close on several threads; the calls come one at a time.
    std::function<void(const FakeJob&)> on_job_close;
    // Called inside job_create with the new job's number.
    std::function<void(int number)> on_job_create;
    // Called inside replace_ini_section with the section and the file's path,
    // while the file still exists.
    std::function<void(const char* section, const char* path)> on_replace_ini_section;

    // Recorded
    std::vector<FakeJob> jobs;           // when disposed of, in the order they were made
    std::map<std::string, int> counters; // label -> value (stats_define/bump)
    std::map<int, int> group_counters;   // id -> value (stats_add)
    std::vector<std::string> stats_groups;
    std::vector<std::string> log_lines;                                 // "code level text"
    std::vector<std::pair<std::string, std::string>> replaced_sections; // section, file text
    int help_calls = 0;
    std::vector<int> get_value_requests; // the index of every get_value call
    int jobs_created = 0;

    HOST_INTERFACE record{};

    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // The one live fake host; its static operations reach it through here.
    static FakeHost* current;
    std::mutex mutex;
};

// Installs a fresh module state using fake.record as the host copy (without
// running _qpmi_init): g_state.host points at the fake's record.
void fake_host_install(FakeHost& fake);

// Puts the flags and settings of g_state back to their initial values (active,
// not paused, no poll request, next_poll 0, no panel, timeout and interval 30)
// and frees scratch_dir and my_name.  The host copy and the TCP/IP handle stay.
void fake_module_state_reset();

// A fresh module for a test: the window layer and the console emptied, fake
// installed as the host, the state reset.
void fake_module_fresh(FakeHost& fake);
