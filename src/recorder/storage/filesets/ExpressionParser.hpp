// The name expression of the rolling user-data files: plain text in which the counter
// parameter "%auto:<lower>[-<upper>]%" takes its next value each time a name is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qel::recording::storage::filesets {

class ExpressionParser {
public:
    ExpressionParser() = default;
    // `enable_rollover`: whether the counter starts again at its lower limit once past its
    // upper one, instead of failing.
    ExpressionParser(const std::string &expression, bool enable_rollover);
    virtual ~ExpressionParser() = default;

    // The expression with the counter's next value in place of its parameter.
    std::string substitute();
    bool is_bounded() const { return counter_ != nullptr; }

private:
    class AutoNumericParameterTransformer;

    std::string expression_;
    std::shared_ptr<AutoNumericParameterTransformer> counter_;
};

} // namespace qel::recording::storage::filesets
