/*
 * Keeps the breakpoints in a map sorted by timestamp and walks it through first, following and
 * preceding, which the two managers at the end override for their direction. Most moves go through
 * make_current, which sets the iterator and the atomic timestamp together; erase_current moves
 * only the iterator, and next() relies on that difference. A virtual breakpoint either borrows an
 * entry already in the map or adds its own, and only an added one is erased when it goes. Whatever
 * first() returns is treated as the default breakpoint, so initial_breakpoint has to place that
 * entry at the start of the replay order.
 */
#include "recorder/replay/BreakpointManager.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"

#include <algorithm>
#include <iterator>

namespace qel::recording::storage {

namespace {

// Marked noreturn because callers dereference the iterator right after the check that leads here.
[[noreturn]] void throw_not_found(const char *context) {
    throw apputils::ServiceException(context, &QEL_LOG_ANY_FAILURE_s, "breakpoint not found");
}

[[noreturn]] void throw_default_removal() {
    throw apputils::ServiceException("remove", &QEL_LOG_ANY_FAILURE_s,
                                     "Default breakpoint can't be deleted");
}

} // namespace

// The iterators can start at end() because breakpoints_ is declared, and so built, before them.
// Until a breakpoint is made current, the timestamp is the service start although current_ points
// at no entry.
AbstractBreakpointManager::AbstractBreakpointManager(int64_t service_start_timestamp,
                                                     int64_t service_end_timestamp)
    : current_(breakpoints_.end()), current_virtual_(breakpoints_.end()),
      service_start_timestamp_(service_start_timestamp),
      service_end_timestamp_(service_end_timestamp), current_timestamp_(service_start_timestamp) {}

void AbstractBreakpointManager::make_current(Position position) {
    current_ = position;
    current_timestamp_ = position != none() ? position->first : 0;
}

void AbstractBreakpointManager::initial_breakpoint(int64_t timestamp) {
    make_current(add(timestamp, default_label()));
}

void AbstractBreakpointManager::add(const Breakpoints &breakpoints) {
    for (const auto &breakpoint : breakpoints) {
        add(breakpoint.first, breakpoint.second);
    }
}

AbstractBreakpointManager::Position AbstractBreakpointManager::add(int64_t timestamp,
                                                                   const std::string &label) {
    // Both bounds are themselves allowed: with [100, 200], 100 and 200 pass and 99 throws. The
    // comparison is numeric, so the start must be the lower value for the reverse manager too.
    if (timestamp < service_start_timestamp_ || timestamp > service_end_timestamp_) {
        const std::string bounds = " [" + std::to_string(service_start_timestamp_) + ", " +
                                   std::to_string(service_end_timestamp_) + "]";
        throw apputils::ServiceException("add", &QEL_LOG_ANY_FAILURE_ss,
                                         "breakpoint timestamp out of bounds=", bounds.c_str());
    }
    return breakpoints_.emplace(timestamp, label).first;
}

void AbstractBreakpointManager::erase_current() {
    // Found before the erase, which invalidates current_; iterators to other map entries stay
    // valid.
    const Position next = following(current_);
    breakpoints_.erase(current_);
    current_ = next;
}

void AbstractBreakpointManager::remove(int64_t timestamp) {
    const Position default_entry = first();
    if (default_entry != none() && default_entry->first == timestamp) {
        throw_default_removal();
    }
    // Checked ahead of the current entry, because the two may be the same and only
    // remove_virtual_breakpoint also clears the virtual flags. valid_virtual_ has to be tested
    // first: once it is false, current_virtual_ may point at an erased entry.
    if (valid_virtual_ && current_virtual_->first == timestamp) {
        remove_virtual_breakpoint();
        return;
    }
    if (current_ != none() && current_->first == timestamp) {
        erase_current();
        return;
    }
    const Position found = breakpoints_.find(timestamp);
    if (found == none()) {
        throw_not_found("remove");
    }
    breakpoints_.erase(found);
}

AbstractBreakpointManager::Position
AbstractBreakpointManager::find_label(const std::string &label) {
    return std::find_if(breakpoints_.begin(), breakpoints_.end(),
                        [&label](const auto &entry) { return entry.second == label; });
}

void AbstractBreakpointManager::remove(const std::string &label) {
    const Position default_entry = first();
    if (default_entry != none() && default_entry->second == label) {
        throw_default_removal();
    }
    if (valid_virtual_ && current_virtual_->second == label) {
        remove_virtual_breakpoint();
        return;
    }
    if (current_ != none() && current_->second == label) {
        erase_current();
        return;
    }
    if (label == "*") {
        // Steps with the iterator that erase returns, since the erased one can't be advanced. From
        // 10 (the default), 20 and 30 a forward replay keeps 10 and heads for it again.
        for (Position entry = breakpoints_.begin(); entry != breakpoints_.end();) {
            entry = entry == default_entry ? std::next(entry) : breakpoints_.erase(entry);
        }
        valid_virtual_ = reached_virtual_breakpoint_ = added_virtual_breakpoint_ = false;
        make_current(first());
        return;
    }
    const Position found = find_label(label);
    if (found == none()) {
        throw_not_found("remove");
    }
    breakpoints_.erase(found);
}

void AbstractBreakpointManager::reset() {
    remove_virtual_breakpoint();
    valid_virtual_ = reached_virtual_breakpoint_ = added_virtual_breakpoint_ = false;
    make_current(first());
}

// Normally steps on from the current breakpoint, dropping a virtual one that has been reached.
// Take 20 and 40 with 40 current and a virtual 30 set: the first call only clears the flag and
// stays at 30; the second removes 30, falls back to 20 and steps on to 40.
void AbstractBreakpointManager::next() {
    if (!reached_virtual_breakpoint_) {
        if (valid_virtual_ && current_virtual_->first == current_timestamp_) {
            remove_virtual_breakpoint();
        }
        // After erase_current the iterator is already one ahead of the timestamp. If 20 was
        // removed while current, current_ is at 30 and the timestamp still 20, so stepping again
        // would skip 30.
        if (current_ != none() && current_->first == current_timestamp_) {
            current_ = following(current_);
        }
        make_current(current_);
    }
    reached_virtual_breakpoint_ = false;
}

void AbstractBreakpointManager::virtual_breakpoint(int64_t timestamp, const std::string &label) {
    // There is one virtual breakpoint at a time. The old one goes first, so it stays gone even if
    // add throws for a timestamp out of bounds.
    if (valid_virtual_) {
        remove_virtual_breakpoint();
    }
    const Position existing = breakpoints_.find(timestamp);
    if (existing != none()) {
        current_virtual_ = existing;
        // The entry is only borrowed, so dropping the virtual breakpoint later must leave it in
        // the map.
        added_virtual_breakpoint_ = false;
    } else {
        const Position added = add(timestamp, label);
        current_virtual_ = added;
        // Set ahead of the breakpoint the replay heads for: the replay stops there first.
        if (current_ != none() && before(timestamp, current_->first)) {
            make_current(added);
            // Makes the coming next() keep this position instead of stepping past it.
            reached_virtual_breakpoint_ = true;
        }
        added_virtual_breakpoint_ = true;
    }
    valid_virtual_ = true;
}

// Drops the virtual breakpoint and does nothing if none is set, so callers need not check. A
// borrowed entry only loses its virtual role.
void AbstractBreakpointManager::remove_virtual_breakpoint() {
    if (!valid_virtual_) {
        return;
    }
    valid_virtual_ = false;
    reached_virtual_breakpoint_ = false;
    if (added_virtual_breakpoint_) {
        // current_ must leave the entry before the erase below invalidates it.
        if (current_ == current_virtual_) {
            // The next step goes on from the breakpoint before it.
            make_current(preceding(current_));
        }
        breakpoints_.erase(current_virtual_);
        current_virtual_ = none();
        added_virtual_breakpoint_ = false;
    }
}

std::pair<int64_t, std::string> AbstractBreakpointManager::current() const {
    if (current_ == breakpoints_.end()) {
        throw_not_found("current");
    }
    // Returned by value, so later edits of the list do not affect the caller's pair.
    return *current_;
}

std::pair<int64_t, std::string> AbstractBreakpointManager::find(int64_t timestamp) const {
    const auto found = breakpoints_.find(timestamp);
    if (found == breakpoints_.end()) {
        throw_not_found("find");
    }
    return *found;
}

std::pair<int64_t, std::string> AbstractBreakpointManager::find(const std::string &label) const {
    const auto found = std::find_if(breakpoints_.begin(), breakpoints_.end(),
                                    [&label](const auto &entry) { return entry.second == label; });
    if (found == breakpoints_.end()) {
        throw_not_found("find");
    }
    return *found;
}

// Moves the iterator and the timestamp together; a virtual breakpoint and its flags are left as
// they are. An unknown timestamp throws before anything changes.
void AbstractBreakpointManager::goto_breakpoint(int64_t timestamp) {
    const Position found = breakpoints_.find(timestamp);
    if (found == none()) {
        throw_not_found("goto_breakpoint");
    }
    make_current(found);
}

void AbstractBreakpointManager::goto_breakpoint(const std::string &label) {
    const Position found = find_label(label);
    if (found == none()) {
        throw_not_found("goto_breakpoint");
    }
    make_current(found);
}

// ---- Forward: ascending timestamps ---------------------------------------------------------

AbstractBreakpointManager::Position BreakpointManager::first() {
    return breakpoints_.begin();
}

// The position must be a real entry, as advancing end() is undefined; the callers check for none()
// first.
AbstractBreakpointManager::Position BreakpointManager::following(Position position) {
    return std::next(position);
}

AbstractBreakpointManager::Position BreakpointManager::preceding(Position position) {
    return position == breakpoints_.begin() ? none() : std::prev(position);
}

// ---- Reverse: descending timestamps --------------------------------------------------------

AbstractBreakpointManager::Position ReverseBreakpointManager::first() {
    // An empty map is handled apart because end() has no predecessor there.
    return breakpoints_.empty() ? none() : std::prev(breakpoints_.end());
}

AbstractBreakpointManager::Position ReverseBreakpointManager::following(Position position) {
    // The lowest timestamp is the last in this order: after 30 and 20 comes 10, and after 10
    // none().
    return position == breakpoints_.begin() ? none() : std::prev(position);
}

AbstractBreakpointManager::Position ReverseBreakpointManager::preceding(Position position) {
    // Needs no test for the highest timestamp, since advancing from it gives end(), which is
    // none().
    return std::next(position);
}

} // namespace qel::recording::storage
