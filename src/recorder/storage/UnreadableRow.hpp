// Thrown while a stored row is read back into a sample and its information when the row cannot
// give what was recorded: a cell of another type than its column's, a valid sample without its
// stored bytes, bytes that do not decode as the stream's type. The reader leaves such a row out
// and counts it; handing it out would publish or convert values nobody wrote.
#pragma once

#include <stdexcept>
#include <string>

namespace qel::recording::storage {

class UnreadableRow : public std::runtime_error {
public:
    explicit UnreadableRow(const std::string &why) : std::runtime_error(why) {}
};

} // namespace qel::recording::storage
