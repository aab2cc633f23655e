// The breakpoints of a replay in debug mode: the recorded timestamps at which the replay clock
// halts, the one the replay is heading for or stands at, and one temporary virtual breakpoint
// that continuing by an offset or by slices sets ahead.
//
// The forward manager meets breakpoints in ascending timestamp order, the reverse manager in
// descending order. The default breakpoint sits at the replay's start and is always the first in
// replay order. Edits come from the administration while the sessions are suspended; the clock
// reads only current_timestamp() from the session threads, which is therefore atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qel::recording::storage {

class AbstractBreakpointManager {
public:
    typedef std::map<int64_t, std::string> BreakpointList;
    typedef BreakpointList::iterator Position;
    typedef std::vector<std::pair<int64_t, std::string>> Breakpoints;

    AbstractBreakpointManager(int64_t service_start_timestamp, int64_t service_end_timestamp);
    virtual ~AbstractBreakpointManager() = default;
    AbstractBreakpointManager(const AbstractBreakpointManager &) = delete;
    AbstractBreakpointManager &operator=(const AbstractBreakpointManager &) = delete;

    // Adds in list order; the first failure propagates and keeps what was added before it.
    virtual void add(const Breakpoints &breakpoints);
    // An existing entry at that timestamp keeps its own label; its position is returned.
    virtual Position add(int64_t timestamp, const std::string &label);
    virtual void remove(int64_t timestamp);
    // "*" removes every breakpoint but the default one.
    virtual void remove(const std::string &label);
    virtual void reset();
    // Steps to the following breakpoint; current_timestamp() is 0 when none is left.
    virtual void next();
    virtual void initial_breakpoint(int64_t timestamp);
    virtual void virtual_breakpoint(int64_t timestamp, const std::string &label);
    virtual void remove_virtual_breakpoint();

    // The current breakpoint; throws when none is left.
    std::pair<int64_t, std::string> current() const;
    int64_t current_timestamp() const { return current_timestamp_.load(); }
    size_t size() const { return breakpoints_.size(); }
    std::pair<int64_t, std::string> find(int64_t timestamp) const;
    // The first entry in ascending order with that label.
    std::pair<int64_t, std::string> find(const std::string &label) const;
    void goto_breakpoint(int64_t timestamp);
    void goto_breakpoint(const std::string &label);

    static const char *default_label() { return "default_breakpoint"; }

protected:
    // Replay order. `none()` (the map's end) stands for "past the last breakpoint".
    virtual Position first() = 0;
    virtual Position following(Position position) = 0;
    virtual Position preceding(Position position) = 0;
    // Whether `timestamp` comes before `other` in replay order.
    virtual bool before(int64_t timestamp, int64_t other) const = 0;

    Position none() { return breakpoints_.end(); }
    BreakpointList breakpoints_;

private:
    void make_current(Position position);
    // Erases the current entry, heading for the one that follows it; the current timestamp
    // stays until the next move, so the clock still stops there.
    void erase_current();
    Position find_label(const std::string &label);

    Position current_;
    Position current_virtual_;
    bool valid_virtual_ = false;
    bool reached_virtual_breakpoint_ = false;
    bool added_virtual_breakpoint_ = false;
    int64_t service_start_timestamp_;
    int64_t service_end_timestamp_;
    std::atomic<int64_t> current_timestamp_;
};

class BreakpointManager : public AbstractBreakpointManager {
public:
    using AbstractBreakpointManager::AbstractBreakpointManager;

protected:
    Position first() override;
    Position following(Position position) override;
    Position preceding(Position position) override;
    bool before(int64_t timestamp, int64_t other) const override { return timestamp < other; }
};

class ReverseBreakpointManager : public AbstractBreakpointManager {
public:
    using AbstractBreakpointManager::AbstractBreakpointManager;

protected:
    Position first() override;
    Position following(Position position) override;
    Position preceding(Position position) override;
    bool before(int64_t timestamp, int64_t other) const override { return timestamp > other; }
};

} // namespace qel::recording::storage
