// Told of every new user-data file, after the file set has switched to it.
#pragma once

#include <string>

namespace qel::recording::sqlite {

class IRolloverListener {
public:
    virtual ~IRolloverListener() = default;
    virtual void on_rollover(const std::string &new_file_name) = 0;
};

} // namespace qel::recording::sqlite
