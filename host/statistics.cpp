/*
 * Keeps titled groups of counters in memory, counts into them by handle or by id, and prints them
 * as JSON. One mutex guards the records, the sets of handles given out, the version and the
 * callback. A method that changes something does so in an inner block that releases the mutex,
 * then calls changed, which raises the version and notifies the listener.
 */
#include "host/statistics.h"

#include <ctime>

#include "host/json_text.h"

namespace qhost {

// Looks the address up without following it, so an unknown or null handle gives null. The caller
// must hold mutex_.
StatGroup* Statistics::checked_group(void* group) const {
    return groups_given_.count(group) ? static_cast<StatGroup*>(group) : nullptr;
}

// Must be called without mutex_, which it takes itself. The callback is copied under the lock and
// run after it, so it may call back into the statistics.
void Statistics::changed() {
    std::function<void()> notify;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++version_;
        notify = on_change_;
    }
    if (notify)
        notify();
}

StatGroup* Statistics::register_group(const char* title) {
    std::string text = title ? title : "";
    StatGroup* group = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Finding an existing title returns early and does not count as a change.
        for (auto& g : groups_)
            if (g.title == text)
                return &g;
        groups_.push_back(StatGroup{text, {}});
        group = &groups_.back();
        groups_given_.insert(group);
    }
    changed();
    return group;
}

// Null for an unknown group. A label already there keeps its first id and kind, and the new ones
// are ignored. Ids are not checked, so two labels may share one.
StatCounter* Statistics::define(void* group, const char* label, int id, int kind) {
    std::string text = label ? label : "";
    StatCounter* counter = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        StatGroup* g = checked_group(group);
        if (g == nullptr)
            return nullptr;
        for (auto& c : g->counters)
            if (c.label == text)
                return &c;
        g->counters.push_back(StatCounter{text, id, kind, 0});
        counter = &g->counters.back();
        counters_given_.insert(counter);
    }
    changed();
    return counter;
}

void Statistics::bump(void* counter, int amount) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Group handles are kept in another set, so one passed here by mistake is refused too.
        if (!counters_given_.count(counter))
            return;
        static_cast<StatCounter*>(counter)->value += amount;
    }
    changed();
}

void Statistics::add(void* group, int id, int amount) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        StatGroup* g = checked_group(group);
        if (g == nullptr)
            return;
        StatCounter* target = nullptr;
        for (auto& c : g->counters)
            if (c.id == id && target == nullptr)
                target = &c;
        if (target == nullptr) {
            // For id 7 the new counter is labelled "counter 7", with kind 0. Its address is
            // recorded like that of a defined one.
            g->counters.push_back(StatCounter{"counter " + std::to_string(id), id, 0, 0});
            target = &g->counters.back();
            counters_given_.insert(target);
        }
        target->value += amount;
    }
    changed();
}

// Unlike add, which stops at the first match, this sums every counter with the id: values 2 and 3
// under one id give 5. No match gives 0.
int64_t Statistics::value_of(const std::string& title, int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t sum = 0;
    for (const auto& g : groups_)
        if (g.title == title)
            for (const auto& c : g.counters)
                if (c.id == id)
                    sum += c.value;
    return sum;
}

uint64_t Statistics::version() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

void Statistics::set_on_change(std::function<void()> on_change) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_change_ = std::move(on_change);
}

// Holds the lock throughout, so the text shows a single state of all counters.
std::string Statistics::to_json() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out = "{\n  \"updated\": " + json_string(iso_local_time(std::time(nullptr))) +
                      ",\n  \"groups\": [";
    for (size_t i = 0; i < groups_.size(); ++i) {
        const StatGroup& g = groups_[i];
        out += std::string(i ? "," : "") + "\n    {\"title\": " + json_string(g.title) +
               ", \"counters\": [";
        for (size_t k = 0; k < g.counters.size(); ++k) {
            const StatCounter& c = g.counters[k];
            out += std::string(k ? "," : "") + "\n      {\"id\": " + std::to_string(c.id) +
                   ", \"label\": " + json_string(c.label) +
                   ", \"kind\": " + std::to_string(c.kind) +
                   ", \"value\": " + std::to_string(c.value) + "}";
        }
        // An empty group closes on the same line, as "counters": []}.
        out += g.counters.empty() ? "]}" : "\n    ]}";
    }
    out += groups_.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

} // namespace qhost
