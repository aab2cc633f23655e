// Exceptions of the C++ DDS API: one class per kind of failure, all carrying their text.
#pragma once

#include <stdexcept>
#include <string>

namespace dds::core {

class Exception {
public:
    virtual ~Exception() = default;
    virtual const char *what() const noexcept = 0;
};

// The base of every error the API throws.
class Error : public Exception, public std::exception {
public:
    explicit Error(const std::string &message) : message_(message) {}
    const char *what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

#define QEL_DDSCPP_ERROR_CLASS(Name)                                                               \
    class Name : public Error {                                                                    \
    public:                                                                                        \
        explicit Name(const std::string &message) : Error(message) {}                              \
    }

QEL_DDSCPP_ERROR_CLASS(PreconditionNotMetError);
QEL_DDSCPP_ERROR_CLASS(UnsupportedError);
QEL_DDSCPP_ERROR_CLASS(IllegalOperationError);
QEL_DDSCPP_ERROR_CLASS(InvalidArgumentError);
QEL_DDSCPP_ERROR_CLASS(OutOfResourcesError);

#undef QEL_DDSCPP_ERROR_CLASS

// Throws PreconditionNotMetError "<file>:<line>: precondition failed: <test>".
[[noreturn]] void throw_precondition_failure(const char *file, int line, const char *test);

} // namespace dds::core

// Throws PreconditionNotMetError unless `test` holds; the error names the test as written. It
// states what must hold, as `assert` does (the C layers' precondition checks name the failing
// condition instead).
#define QEL_DDSCPP_EXPECTS(test)                                                                   \
    do {                                                                                           \
        if (!(test)) {                                                                             \
            ::dds::core::throw_precondition_failure(__FILE__, __LINE__, #test);                    \
        }                                                                                          \
    } while (0)
