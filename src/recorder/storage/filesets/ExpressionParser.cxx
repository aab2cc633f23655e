/*
 * Makes names from an expression and can look for one that is not taken on disk. The constructor
 * scans the expression once and builds a list of transformers, the times first and the counter
 * last; each substitution runs a fresh copy of the expression through that list in order. The
 * counter's position lives in its transformer, which copies of a parser share, and every name
 * drawn moves it on, even one turned down because it exists.
 */
#include "recorder/storage/filesets/ExpressionParser.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "osapi/Utility.h"
#include "recorder/log/RecorderLog.hpp"

#include <chrono>
#include <ctime>
#include <limits>
#include <thread>

namespace qel::recording::storage::filesets {

std::string AbstractParameterTransformer::time_transform(const std::string &replacement,
                                                         std::string expression) const {
    std::size_t position = expression.find(parameter_text_);
    while (position != std::string::npos) {
        expression.replace(position, parameter_text_.size(), replacement);
        // The search goes on behind the inserted text, so a replacement is not scanned again. In
        // "a%F%b%F%" the first match is at 1; ten characters of date go in, the search resumes at
        // 11, on the "b", and finds the second match at 12.
        position = expression.find(parameter_text_, position + replacement.size());
    }
    return expression;
}

namespace {

// Room for the longest format used here: "Mon May 06 T101112 2024" takes 23 characters and the
// terminating null. Longer day or month names of another locale may not fit, which strftime
// reports below.
constexpr std::size_t TIME_STRING_LENGTH = 32;

std::time_t current_time() {
    const std::time_t now = std::time(nullptr);
    // std::time reports failure as -1, which would otherwise be formatted into a name like any
    // other time.
    if (now == static_cast<std::time_t>(-1)) {
        throw apputils::ServiceException("transform", &QEL_LOG_ANY_FAILURE_s,
                                         "failed to get the current time");
    }
    return now;
}

// A local date or time parameter, formatted with `strftime`.
class LocalTimeParameterTransformer : public AbstractParameterTransformer {
public:
    LocalTimeParameterTransformer(const char *parameter, const char *format) : format_(format) {
        parameter_text_ = parameter;
    }

    std::string transform(std::string expression) override {
        const std::time_t now = current_time();
        std::tm local{};
        if (QELOsapiUtility_localtime(&now, &local) == nullptr) {
            throw apputils::ServiceException("transform", &QEL_LOG_ANY_FAILURE_s,
                                             "QELOsapiUtility_localtime");
        }
        char text[TIME_STRING_LENGTH];
        // strftime returns 0 when the result does not fit, and the buffer's contents are then
        // unspecified, so the text must not be used.
        if (std::strftime(text, sizeof(text), format_, &local) == 0) {
            throw apputils::ServiceException("transform", &QEL_LOG_ANY_FAILURE_s,
                                             "failed format the current time string");
        }
        return time_transform(text, std::move(expression));
    }

private:
    // Only the pointer is kept, so the format must outlive the transformer; the string literals
    // passed by the parser do.
    const char *format_;
};

class TimestampParameterTransformer : public AbstractParameterTransformer {
public:
    TimestampParameterTransformer() { parameter_text_ = "%ts%"; }

    std::string transform(std::string expression) override {
        return time_transform(std::to_string(static_cast<long long>(current_time())),
                              std::move(expression));
    }
};

// A counter that puts one value into the name per call, both limits included. "%auto:007-9%" gives
// 7, 8 and 9, without the leading zeros; the fourth call gives 7 again with rollover enabled and
// throws without it.
class AutoNumericParameterTransformer : public AbstractParameterTransformer {
public:
    // `parameter` is the parameter as written, e.g. "%auto:007-9%".
    AutoNumericParameterTransformer(std::string parameter, uint32_t lower_limit,
                                    uint32_t upper_limit, bool enable_rollover)
        : lower_limit_(lower_limit), upper_limit_(upper_limit), current_(lower_limit),
          enable_rollover_(enable_rollover) {
        // The text is kept as written because it is what transform() searches for: rebuilt from
        // the parsed limits, "%auto:007-9%" would become "%auto:7-9%" and not be found.
        parameter_text_ = std::move(parameter);
    }

    std::string transform(std::string expression) override {
        // The end of the range is acted on only when another name is wanted, so the call that
        // hands out the upper limit still succeeds.
        if (exhausted_) {
            if (!enable_rollover_) {
                throw apputils::ServiceException(
                    "transform", &QEL_LOG_ANY_FAILURE_s,
                    "Auto-numeric limit reached and rollover disabled");
            }
            current_ = lower_limit_;
            exhausted_ = false;
        }
        const std::size_t position = expression.find(parameter_text_);
        // Thrown before the counter moves, so a call that fails here uses up no value.
        if (position == std::string::npos) {
            throw apputils::ServiceException(
                "transform", &QEL_LOG_ANY_FAILURE_ss,
                "Could not locate auto-numeric parameter in string: ", expression.c_str());
        }
        expression.replace(position, parameter_text_.size(), std::to_string(current_));
        // A bounded counter may run up to the largest 32-bit value: being past its upper limit
        // is a state of its own rather than a value beyond it. An unbounded one wraps to 0.
        if (current_ == upper_limit_ && upper_limit_ != std::numeric_limits<uint32_t>::max()) {
            exhausted_ = true;
        } else {
            ++current_;
        }
        return expression;
    }

private:
    uint32_t lower_limit_;
    uint32_t upper_limit_;
    uint32_t current_;
    bool enable_rollover_;
    bool exhausted_ = false;
};

const std::string AUTO_PREFIX = "%auto:";

// A decimal number of digits alone; false when the text is anything else.
bool parse_limit(const std::string &text, uint32_t &value) {
    // The largest 32-bit value, 4294967295, has ten digits. Refusing longer texts, even those
    // padded with zeros, keeps std::stoull from overflowing; 4294967296 passes this test and is
    // refused by the comparison below.
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long long number = std::stoull(text);
    if (number > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

// The counter "%auto:<lower>%" or "%auto:<lower>-<upper>%"; any other text after "%auto:" is
// refused rather than left in the file name.
std::shared_ptr<AbstractParameterTransformer> detect_counter(const std::string &expression,
                                                             bool enable_rollover) {
    // A null result tells the constructor that the expression has no counter.
    const std::size_t start = expression.find(AUTO_PREFIX);
    if (start == std::string::npos) {
        return nullptr;
    }
    const std::size_t body = start + AUTO_PREFIX.size();
    const std::size_t end = expression.find('%', body);
    // For "rec%auto:007-9%.db" start is 3, body 9 and end 14, so the parameter is the 12
    // characters "%auto:007-9%" and the range is "007-9". Without a closing percent sign the
    // parameter runs to the end of the expression and serves only the error message.
    const std::string parameter =
        expression.substr(start, end == std::string::npos ? end : end - start + 1);
    // The empty range of an unclosed counter is refused by parse_limit, so the code after the
    // check can rely on a closed one.
    const std::string range =
        end == std::string::npos ? std::string() : expression.substr(body, end - body);
    const std::size_t dash = range.find('-');
    uint32_t lower = 0;
    uint32_t upper = std::numeric_limits<uint32_t>::max();
    // The split is at the first dash, and both sides must be digits alone: "5-", "-5" and "1-2-3"
    // are all refused. Without a dash the upper limit keeps its default, the largest 32-bit value.
    if (!(dash == std::string::npos ? parse_limit(range, lower)
                                    : parse_limit(range.substr(0, dash), lower) &&
                                          parse_limit(range.substr(dash + 1), upper))) {
        throw apputils::ServiceException("detect", &QEL_LOG_ANY_FAILURE_ss,
                                         "Invalid auto-numeric expression (expected "
                                         "%auto:<first>% or %auto:<first>-<last>%): ",
                                         parameter.c_str());
    }
    // Equal limits are accepted: "%auto:4-4%" is a counter with the single value 4.
    if (upper < lower) {
        throw apputils::ServiceException("detect", &QEL_LOG_ANY_FAILURE_ss,
                                         "Invalid range (upper < lower) in auto-numeric "
                                         "expression: ",
                                         parameter.c_str());
    }
    return std::make_shared<AutoNumericParameterTransformer>(parameter, lower, upper,
                                                             enable_rollover);
}

} // namespace

ExpressionParser::ExpressionParser(const std::string &expression, bool enable_rollover)
    : expression_(expression) {
    // One transformer for each kind of time is enough however often its text occurs, since
    // time_transform replaces all occurrences.
    if (expression_.find("%c%") != std::string::npos) {
        transformers_.push_back(
            std::make_shared<LocalTimeParameterTransformer>("%c%", "%a %b %d T%H%M%S %Y"));
        timed_ = true;
    }
    // The date does not set timed_: it changes once a day, so waiting for the next second would
    // normally give the same name again.
    if (expression_.find("%F%") != std::string::npos) {
        transformers_.push_back(std::make_shared<LocalTimeParameterTransformer>("%F%", "%Y-%m-%d"));
    }
    if (expression_.find("%T%") != std::string::npos) {
        transformers_.push_back(std::make_shared<LocalTimeParameterTransformer>("%T%", "T%H%M%S"));
        timed_ = true;
    }
    if (expression_.find("%ts%") != std::string::npos) {
        transformers_.push_back(std::make_shared<TimestampParameterTransformer>());
        timed_ = true;
    }
    if (auto counter = detect_counter(expression_, enable_rollover)) {
        transformers_.push_back(std::move(counter));
        // Set for every counter, also one written without an upper limit, so is_bounded() tells
        // whether the expression has a counter at all.
        bounded_ = true;
    }
}

std::string ExpressionParser::substitute() {
    // Working on a copy keeps the parameters in expression_ for the next call; replacing them in
    // place would fix the first name for good.
    std::string result = expression_;
    for (const auto &transformer : transformers_) {
        result = transformer->transform(std::move(result));
    }
    return result;
}

std::string ExpressionParser::free_name(const apputils::util::Path &workspace_dir,
                                        std::string &first_name) {
    // Stored before the disk is looked at, so the caller has the first candidate even when the
    // search throws. If substitute() itself throws, first_name keeps its earlier value.
    first_name = substitute();
    apputils::util::Path first(workspace_dir);
    first += first_name;
    std::string name = first_name;
    apputils::util::Path candidate = first;
    while (candidate.exists()) {
        name = substitute();
        candidate = workspace_dir;
        candidate += name;
        // The same path coming round again means there is nothing new to try. With run1 to run3
        // taken and rollover enabled, "run%auto:1-3%" standing at 2 tries run2, run3 and run1,
        // then meets run2 again and throws. Without rollover the counter throws first, after run3.
        // A name made of the time alone repeats within the same second and ends the search at
        // once.
        if (candidate.str() == first.str()) {
            throw apputils::ServiceException("substitute", &QEL_LOG_ANY_FAILURE_s,
                                             "Available directories not found");
        }
    }
    return name;
}

std::string ExpressionParser::substitute(const apputils::util::Path &workspace_dir,
                                         config::OverwritePolicyKind overwrite_policy) {
    // A fixed name is returned without looking at the disk or the policy; what to do about an
    // existing file is left to the caller.
    if (transformers_.empty()) {
        return expression_;
    }
    std::string first_name;
    try {
        try {
            return free_name(workspace_dir, first_name);
        } catch (const apputils::ServiceException &) {
            // Without a time to the second a wait brings no new name, so the exception goes
            // straight to the outer handler, which applies the policy.
            if (!timed_) {
                throw;
            }
        }
        // A recording started again within the second it was made names the same directory:
        // the next second gives a new name, and the earlier recording is kept.
        const std::time_t taken = std::time(nullptr);
        // The wait lasts a second at most while the clock runs normally. It ends on any other
        // value, not just a later one, so a clock set back does not prolong it.
        while (std::time(nullptr) == taken) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return free_name(workspace_dir, first_name);
    } catch (const apputils::ServiceException &exception) {
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_ss,
                         "Available directory not found: ", exception.what());
        // An empty first_name means that not even one name could be made, for example because the
        // counter was already exhausted. There is then nothing to overwrite, so OVERWRITE throws
        // too.
        if (overwrite_policy != config::OverwritePolicyKind::OVERWRITE || first_name.empty()) {
            throw apputils::ServiceException(
                "substitute", &QEL_LOG_ANY_FAILURE_s,
                "available directories. Overwrite policy set to DO_NOT_TOUCH");
        }
        RECORDERLog_local(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s,
                          "No available directories. Overwriting the first directory\n");
        return first_name;
    }
}

} // namespace qel::recording::storage::filesets
