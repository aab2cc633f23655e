#include "persistence/common/ServiceTopicLog.h"

#include "persistence/cfgManager/CfgFileDatabaseCx.h"
#include "persistence/cfgManager/DatabaseManager.h"
#include "persistence/common/PersistenceLog.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

constexpr size_t kPathMax = 256;

} // namespace

extern "C" {

void PERSISTENCEServiceTopicLog_purge(PERSISTENCEDatabaseManager *dbManager,
                                      const DDS_GUID_t *dwVirtualGuid) {
    PERSISTENCELog_preconditionNull(SUBMODULE, dbManager, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, dwVirtualGuid, return );

    MIGRtpsGuid rtpsGuid;
    PERSISTENCE_guidToRtpsGuid(dwVirtualGuid, &rtpsGuid);
    char guidText[MIG_RTPS_GUID_BASE32_SIZE];
    MIGRtpsGuid_toBase32(&rtpsGuid, guidText);
    const std::string marker = std::string("LG") + guidText;

    const char *directory = dbManager->cfgDbCx->directory;
    const bool inWorkingDirectory = directory == nullptr || directory[0] == '\0';
    DIR *listing = opendir(inWorkingDirectory ? "." : directory);
    if (listing == nullptr) {
        return;
    }
    while (const dirent *entry = readdir(listing)) {
        if (std::strstr(entry->d_name, marker.c_str()) == nullptr) {
            continue;
        }
        char path[kPathMax];
        const int length =
            std::snprintf(path, sizeof(path), "%s%s%s", inWorkingDirectory ? "" : directory,
                          inWorkingDirectory ? "" : "/", entry->d_name);
        if (length < 0 || static_cast<size_t>(length) >= sizeof(path)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                                     "log file name");
            continue;
        }
        if (std::remove(path) != 0) {
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_FAILED_TO_REMOVE_TEMPLATE, "log file");
        }
    }
    closedir(listing);
}

} // extern "C"
