#include "recorder/storage/filesets/ExpressionParser.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"

#include <limits>
#include <sstream>

namespace qel::recording::storage::filesets {

class ExpressionParser::AutoNumericParameterTransformer {
public:
    AutoNumericParameterTransformer(uint32_t lower_limit, uint32_t upper_limit,
                                    bool enable_rollover)
        : lower_limit_(lower_limit), upper_limit_(upper_limit), current_(lower_limit),
          enable_rollover_(enable_rollover) {
        // Rebuilt from the numbers, as the parameter is then looked for in the expression.
        parameter_text_ = "%auto:";
        parameter_text_ += std::to_string(lower_limit_);
        if (upper_limit_ != std::numeric_limits<uint32_t>::max()) {
            parameter_text_ += '-';
            parameter_text_ += std::to_string(upper_limit_);
        }
        parameter_text_ += '%';
    }

    std::string transform(std::string expression) {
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
        if (position == std::string::npos) {
            throw apputils::ServiceException(
                "transform", &QEL_LOG_ANY_FAILURE_ss,
                "Could not locate auto-numeric parameter in string: ", expression.c_str());
        }
        expression.replace(position, parameter_text_.size(), std::to_string(current_));
        // The counter may run up to the largest 32-bit value: being past the upper limit is a
        // state of its own rather than a value beyond it.
        if (current_ == upper_limit_) {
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
    std::string parameter_text_;
};

namespace {

const std::string AUTO_PREFIX = "%auto:";

// A decimal number read as the standard streams read one; false when there is none.
bool parse_limit(const std::string &text, uint32_t &value) {
    std::istringstream stream(text);
    unsigned long number = 0;
    if (!(stream >> number) || number > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

} // namespace

ExpressionParser::ExpressionParser(const std::string &expression, bool enable_rollover)
    : expression_(expression) {
    const std::size_t start = expression_.find(AUTO_PREFIX);
    if (start == std::string::npos) {
        return;
    }
    const std::size_t body = start + AUTO_PREFIX.size();
    const std::size_t end = expression_.find('%', body);
    if (end == std::string::npos) {
        return;
    }
    const std::string range = expression_.substr(body, end - body);
    const std::size_t dash = range.find('-');
    uint32_t lower = 0;
    uint32_t upper = std::numeric_limits<uint32_t>::max();
    if (dash == std::string::npos) {
        // Text that is not a number counts from 0.
        parse_limit(range, lower);
    } else if (dash == 0 || !parse_limit(range.substr(0, dash), lower) ||
               !parse_limit(range.substr(dash + 1), upper)) {
        return;
    } else if (upper < lower) {
        const std::string parameter = expression_.substr(start, end - start + 1);
        throw apputils::ServiceException("detect", &QEL_LOG_ANY_FAILURE_ss,
                                         "Invalid range (upper < lower) in auto-numeric "
                                         "expression: ",
                                         parameter.c_str());
    }
    counter_ = std::make_shared<AutoNumericParameterTransformer>(lower, upper, enable_rollover);
}

std::string ExpressionParser::substitute() {
    return counter_ != nullptr ? counter_->transform(expression_) : expression_;
}

} // namespace qel::recording::storage::filesets
