/*
 * Supplies the host's callbacks as free functions that find their data through FakeHost::current.
 * The FakeHost constructor puts them into the slots of its record, and fake_host_install points
 * g_state at that record. A job lives on the heap from job_create to job_dispose, which files a
 * copy in jobs for the test to examine. The fake's mutex guards job creation and disposal, the
 * counters, the log lines and the address lookup, since the module may work on several threads.
 */
#include "tests/fakes/fake_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "module/console.h"
#include "module/module_state.h"
#include "platform/ui/window.h"

// Null while no fake is alive. The fake built or installed last is the one that answers.
FakeHost* FakeHost::current = nullptr;

namespace {

// tolower is undefined for negative values, hence the step through unsigned char.
std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// There is no null check: a FakeHost must be alive whenever a callback runs.
FakeHost& fh() {
    return *FakeHost::current;
}

// The name is returned as a pointer into the fake's own string, so it holds until my_name changes
// or the fake goes.
void* QB_CDECL get_value(int index) {
    fh().get_value_requests.push_back(index);
    if (index == HOST_VALUE_MY_NAME)
        return const_cast<char*>(fh().my_name.c_str());
    return nullptr;
}

int QB_CDECL is_local_address(const char* address, char* out132, char* out128) {
    if (out132)
        out132[0] = 0;
    if (out128)
        out128[0] = 0;
    std::lock_guard<std::mutex> lock(fh().mutex);
    return fh().local_users.count(lower(address)) ? 1 : 0;
}

// Bare address: the text inside the first <...>, else the text trimmed.
int QB_CDECL extract_address(char* dst, const char* src, int size) {
    std::string s(src);
    auto lt = s.find('<');
    if (lt != std::string::npos) {
        auto gt = s.find('>', lt);
        s = s.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
    }
    auto b = s.find_first_not_of(" \t");
    auto e = s.find_last_not_of(" \t\r\n");
    // Blank input gives an empty address and still returns 1; 0 is returned just when dst has no
    // room even for the terminator.
    s = b == std::string::npos ? "" : s.substr(b, e - b + 1);
    if (size < 1)
        return 0;
    std::snprintf(dst, static_cast<size_t>(size), "%s", s.c_str());
    return 1;
}

// Elements split at commas outside quotes and angle brackets.
int QB_CDECL next_address(char* dst, const char* list, int position) {
    // The result is the index where the scan stopped, ready to be passed in as the next position.
    // With "a@x, b@y" position 0 gives "a@x" and 3; position 3 skips the comma and blank and gives
    // "b@y" and 8, the end. From there the element is empty.
    int len = static_cast<int>(std::strlen(list));
    int i = std::min(position, len);
    while (i < len && (list[i] == ',' || list[i] == ' ' || list[i] == '\t'))
        i++;
    std::string out;
    bool quoted = false;
    int angle = 0;
    for (; i < len; i++) {
        char c = list[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '<')
            angle++;
        else if (!quoted && c == '>' && angle > 0)
            angle--;
        else if (!quoted && angle == 0 && c == ',')
            break;
        out += c;
    }
    // dst must hold 256 bytes. A longer element is cut to 255 characters, but the returned index
    // still lies behind the whole of it.
    std::snprintf(dst, 256, "%s", out.c_str());
    return i;
}

void QB_CDECL get_date_time(HOST_DATE_TIME* record) {
    *record = fh().date_time;
}

int QB_CDECL replace_ini_section(const char* section, const char* path) {
    std::string text;
    // The text is read before the hook runs, so nothing the hook does to the file alters what is
    // recorded. A file that cannot be opened is recorded as empty text.
    if (FILE* f = std::fopen(path, "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    if (fh().on_replace_ini_section)
        fh().on_replace_ini_section(section, path);
    fh().replaced_sections.emplace_back(section, text);
    return 1;
}

int QB_CDECL job_close(void* job) {
    auto* j = static_cast<FakeJob*>(job);
    j->closed = true;
    if (fh().on_job_close) {
        // The hook has a lock of its own instead of the fake's mutex, so it may call operations
        // that take that mutex without blocking itself.
        static std::mutex one_at_a_time;
        std::lock_guard<std::mutex> lock(one_at_a_time);
        fh().on_job_close(*j);
    }
    // Looked up after the hook, so a hook can still make this very job fail by adding its number.
    j->accepted = fh().fail_close_jobs.count(j->number) == 0;
    return j->accepted ? 1 : 0;
}
void QB_CDECL job_dispose(void* job) {
    auto* j = static_cast<FakeJob*>(job);
    j->disposed = true;
    std::lock_guard<std::mutex> lock(fh().mutex);
    auto& jobs = fh().jobs;
    // Jobs may be disposed of out of order. When 0 and 2 are already filed, 1 goes in before 2.
    // The job pointer is dead after this call, and references into jobs may be too.
    auto later = std::find_if(jobs.begin(), jobs.end(),
                              [j](const FakeJob& other) { return other.number > j->number; });
    jobs.insert(later, *j);
    delete j;
}
int QB_CDECL job_add_recipient(void* job, const char* address) {
    static_cast<FakeJob*>(job)->recipients.emplace_back(address);
    return 1;
}
int QB_CDECL job_write(void* job, const char* text) {
    auto* j = static_cast<FakeJob*>(job);
    // A refused write leaves the job's earlier text as it was.
    if (fh().fail_write_jobs.count(j->number))
        return 0;
    j->data += text;
    return 1;
}
int QB_CDECL show_help(int, int, int) {
    fh().help_calls++;
    return 1;
}
char* QB_CDECL format_date(char* buffer80) {
    std::snprintf(buffer80, 80, "%s", fh().date_text.c_str());
    return buffer80;
}
void* QB_CDECL stats_register(const char* title) {
    fh().stats_groups.emplace_back(title);
    // The module needs a non-null handle; the address of the list serves for every title, and
    // fake_host_install hands out the same one.
    return &fh().stats_groups;
}
void* QB_CDECL stats_define(void*, const char* label, int, int, int, int) {
    std::lock_guard<std::mutex> lock(fh().mutex);
    // Defining a label again returns the existing counter with its value. Map nodes do not move,
    // so the pointer stays good for stats_bump while further labels are added.
    auto it = fh().counters.emplace(label, 0).first;
    return &it->second;
}
void QB_CDECL stats_bump(void* counter, int amount) {
    std::lock_guard<std::mutex> lock(fh().mutex);
    *static_cast<int*>(counter) += amount;
}
void QB_CDECL stats_add(void*, int id, int amount) {
    std::lock_guard<std::mutex> lock(fh().mutex);
    fh().group_counters[id] += amount;
}
void QB_CDECL log_message(int16_t code, int16_t level, const char* text) {
    std::lock_guard<std::mutex> lock(fh().mutex);
    fh().log_lines.push_back(std::to_string(code) + " " + std::to_string(level) + " " + text);
}
void* QB_CDECL job_create(int, const char* sender, int, unsigned int) {
    std::lock_guard<std::mutex> lock(fh().mutex);
    // With a limit of 2, jobs 0 and 1 are made and later calls return null, because a refused call
    // does not raise jobs_created. A limit of 0 refuses the first job.
    if (fh().fail_job_create_after >= 0 && fh().jobs_created >= fh().fail_job_create_after)
        return nullptr;
    auto* j = new FakeJob;
    j->sender = sender;
    j->number = fh().jobs_created++;
    // The mutex is held during this hook, so it must not call operations that lock it, such as
    // log_message.
    if (fh().on_job_create)
        fh().on_job_create(j->number);
    return j;
}

int QB_CDECL unused_slot() {
    return 0;
}

} // namespace

FakeHost::FakeHost() {
    current = this;
    // The record is packed: its slots are set by index, never through a
    // reference, which could not be aligned.
    for (int i = 0; i < HOST_SLOT_COUNT; i++)
        record.slots[i] = reinterpret_cast<void*>(&unused_slot);
    // Must run after the loop above, which would otherwise overwrite these entries with the
    // placeholder.
    auto set = [this](int slot, auto fn) { record.slots[slot] = reinterpret_cast<void*>(fn); };
    set(HOST_SLOT_GET_VALUE, &get_value);
    set(HOST_SLOT_IS_LOCAL_ADDRESS, &is_local_address);
    set(HOST_SLOT_EXTRACT_ADDRESS, &extract_address);
    set(HOST_SLOT_NEXT_ADDRESS, &next_address);
    set(HOST_SLOT_GET_DATE_TIME, &get_date_time);
    set(HOST_SLOT_REPLACE_INI_SECTION, &replace_ini_section);
    set(HOST_SLOT_JOB_CLOSE, &job_close);
    set(HOST_SLOT_JOB_DISPOSE, &job_dispose);
    set(HOST_SLOT_JOB_ADD_RECIPIENT, &job_add_recipient);
    set(HOST_SLOT_JOB_WRITE, &job_write);
    set(HOST_SLOT_SHOW_HELP, &show_help);
    set(HOST_SLOT_FORMAT_DATE, &format_date);
    set(HOST_SLOT_STATS_REGISTER, &stats_register);
    set(HOST_SLOT_STATS_DEFINE, &stats_define);
    set(HOST_SLOT_STATS_BUMP, &stats_bump);
    set(HOST_SLOT_STATS_ADD, &stats_add);
    set(HOST_SLOT_LOG_MESSAGE, &log_message);
    set(HOST_SLOT_JOB_CREATE, &job_create);
}

FakeHost::~FakeHost() {
    // Both pointers are cleared only when they refer to this fake, so destroying an older one
    // leaves a newer one installed.
    if (g_state.host == &record)
        g_state.host = nullptr;
    if (current == this)
        current = nullptr;
}

void fake_host_install(FakeHost& fake) {
    FakeHost::current = &fake;
    g_state.host = &fake.record;
    // A fake that has already seen stats_register keeps its group; for a new one the module starts
    // without a group.
    g_state.stats_group = fake.stats_groups.empty() ? nullptr : &fake.stats_groups;
}

void fake_module_state_reset() {
    g_state.panel = nullptr;
    g_state.active = 1;
    g_state.paused = 0;
    g_state.poll_now = 0;
    g_state.next_poll = 0;
    g_state.timeout = 30;
    g_state.poll_interval = 30;
    g_state.pipelining = 1;
    // The lock may not have been created yet, so it is taken only when present. scratch_dir is
    // freed and cleared under it so that another thread using the lock cannot meet a freed
    // pointer.
    if (g_state.settings_lock)
        qb_mutex_lock(g_state.settings_lock);
    std::free(g_state.scratch_dir);
    g_state.scratch_dir = nullptr;
    if (g_state.settings_lock)
        qb_mutex_unlock(g_state.settings_lock);
    std::free(g_state.my_name);
    g_state.my_name = nullptr;
}

// g_state keeps pointers into fake, so fake must outlive the module's use of it.
void fake_module_fresh(FakeHost& fake) {
    ui_reset_for_tests();
    console_reset_for_tests();
    fake_host_install(fake);
    fake_module_state_reset();
}
