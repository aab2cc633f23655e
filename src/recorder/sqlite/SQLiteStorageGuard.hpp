// The mutex of one output file set: stores, rollovers and the creation and deletion of stream
// writers take it, so that no batch straddles two files.
#pragma once

#include <mutex>

namespace qel::recording::sqlite {

class SQLiteStorageGuard {
public:
    std::mutex &mutex() { return mutex_; }

private:
    std::mutex mutex_;
};

} // namespace qel::recording::sqlite
