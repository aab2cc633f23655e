// A name expression of the recording's files and directories: plain text with parameters that
// are replaced each time a name is made: "%c%" (local date and time), "%F%" (local date), "%T%"
// (local time), "%ts%" (seconds since the epoch) and the counter "%auto:<lower>[-<upper>]%".
#pragma once

#include "apputils/util/Path.hpp"
#include "recorder/config/XmlVocabulary.hpp"

#include <memory>
#include <string>
#include <vector>

namespace qel::recording::storage::filesets {

// Replaces one kind of parameter in an expression.
class AbstractParameterTransformer {
public:
    virtual ~AbstractParameterTransformer() = default;
    virtual std::string transform(std::string expression) = 0;
    const std::string &parameter_text() const { return parameter_text_; }

protected:
    // Replaces every occurrence of the parameter with `replacement`.
    std::string time_transform(const std::string &replacement, std::string expression) const;

    std::string parameter_text_;
};

typedef std::vector<std::shared_ptr<AbstractParameterTransformer>> TransformerList;

class ExpressionParser {
public:
    ExpressionParser() = default;
    // `enable_rollover`: whether the counter starts again at its lower limit once past its
    // upper one, instead of failing. A counter range with its upper limit below the lower one
    // is refused (ServiceException).
    ExpressionParser(const std::string &expression, bool enable_rollover);
    virtual ~ExpressionParser() = default;

    // The expression with every parameter replaced; each call takes the counter's next value
    // and reads the clock again.
    std::string substitute();
    // A name under `workspace_dir` that does not exist yet. When every name is taken (or the
    // counter is exhausted), a name of the time to the second is tried again once the clock has
    // turned, rather than give away a directory made this second; then OVERWRITE gives the
    // first candidate again and DO_NOT_TOUCH throws.
    std::string substitute(const apputils::util::Path &workspace_dir,
                           config::OverwritePolicyKind overwrite_policy);
    bool is_bounded() const { return bounded_; }

private:
    // The first name not taken, `first_name` the first candidate; throws when all are taken.
    std::string free_name(const apputils::util::Path &workspace_dir, std::string &first_name);

    std::string expression_;
    TransformerList transformers_;
    bool bounded_ = false;
    bool timed_ = false; // a parameter of the time to the second: the name changes each second
};

} // namespace qel::recording::storage::filesets
