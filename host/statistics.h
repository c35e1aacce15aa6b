// The host's statistics: groups of counters, kept in memory.  Handles given to
// the module are the addresses of the records below, which live as long as the
// statistics do; a handle the host did not give out is refused, not followed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace qhost {

struct StatCounter {
    std::string label;
    int id = 0;
    int kind = 0;
    int64_t value = 0;
};

struct StatGroup {
    std::string title;
    std::deque<StatCounter> counters; // deque: handles stay valid as counters are added
};

class Statistics {
  public:
    // The same title gives the same group.
    StatGroup* register_group(const char* title);
    // The same label within a group gives the same counter.
    StatCounter* define(void* group, const char* label, int id, int kind);
    void bump(void* counter, int amount);
    // Adds to the first counter of the group with that id; one is made, labelled
    // by its id, when the group has none, so that no count is lost.
    void add(void* group, int id, int amount);

    // Sum of the counters with this id in groups of this title (tests, --once).
    int64_t value_of(const std::string& title, int id) const;
    // Counts changes; the flusher writes when it moved.
    uint64_t version() const;
    std::string to_json() const;

    // Called (outside the lock) after every change.
    void set_on_change(std::function<void()> on_change);

  private:
    StatGroup* checked_group(void* group) const;
    void changed();

    mutable std::mutex mutex_;
    std::deque<StatGroup> groups_;
    std::set<const void*> groups_given_;
    std::set<const void*> counters_given_;
    uint64_t version_ = 0;
    std::function<void()> on_change_;
};

} // namespace qhost
