/*
 * Settles whether a database file may be opened at a path, from the access mode and the overwrite
 * policy. Reading needs the file to be there; writing needs the path to be free, so an existing
 * file is refused or removed. A normal return is the go-ahead, as each refusal is a
 * ServiceException.
 */
#include "recorder/storage/filesets/DatabasePathObject.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "osapi/Utility.h"
#include "recorder/log/RecorderLog.hpp"

#include <cerrno>
#include <cstring>

namespace qel::recording::storage::filesets {

void AbstractDatabasePathObject::file_check(const apputils::util::Path &path,
                                            config::OverwritePolicyKind overwrite_policy) const {
    const bool exists = QELOsapiFile_exists(path.c_str()) != 0;
    // Input returns before the policy is looked at, so a file opened for reading is not removed,
    // whatever policy is passed.
    if (file_mode_ == FileAccessMode::INPUT) {
        if (!exists) {
            throw apputils::ServiceException("file_check", &QEL_LOG_ANY_ss,
                                             "File not found in directory: ", path.c_str());
        }
        return;
    }
    if (!exists) {
        return;
    }
    if (overwrite_policy == config::OverwritePolicyKind::DO_NOT_TOUCH) {
        throw apputils::ServiceException(
            "file_check", &QEL_LOG_ANY_ss,
            "File exists and overwrite policy set to DO_NOT_TOUCH: ", path.c_str());
    }
    // Any policy other than DO_NOT_TOUCH gets here, so a value added to the enumeration would
    // delete files unless it is handled above.
    if (!QELOsapiFile_remove(path.c_str())) {
        const std::string text =
            "Delete file (overwrite): " + path.str() + "; error: " + std::strerror(errno);
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_FAILED_TO_REMOVE_TEMPLATE,
                              text.c_str());
        // Recording on into the old file would mix two recordings in it.
        throw apputils::ServiceException("file_check", &QEL_LOG_ANY_ss,
                                         "File could not be overwritten: ", path.c_str());
    }
}

} // namespace qel::recording::storage::filesets
