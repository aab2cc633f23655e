// The files a "file://" body of an administration request names, read by the service or by the
// client that sends them: regular files of at most ROUTER_REMOTE_SERVICE_FILE_SIZE_MAX bytes.
#pragma once

#include <string>

namespace qel::router {

// The whole file into text; false, with the reason logged, for a file that is missing, is not a
// regular file or is larger than the limit.
bool readRequestFile(const char *fileName, std::string &text);
// Whether a configuration file may be read: false for one that exists but is refused.
bool mayReadRequestFile(const char *fileName);

} // namespace qel::router
