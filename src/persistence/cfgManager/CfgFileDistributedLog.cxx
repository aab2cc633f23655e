/*
 * Provides a placeholder object for the distributed_logger element that keeps a pointer to the
 * element, logs a warning when it is made and ignores everything the parser reports about it.
 */
#include "persistence/cfgManager/CfgFileDistributedLog.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "osapi/Heap.h"
#include "persistence/common/PersistenceLog.h"

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_CONFIG

namespace {

// Returns 1 in every case: the unsupported element costs a warning and does not stop the
// configuration from loading.
int initialize(PERSISTENCECfgFileDistributedLog *self, DDS_XMLObject *xmlObject) {
    self->_xmlObject = xmlObject;
    self->_init = PERSISTENCE_INIT_MARK;
    PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                        "<distributed_logger> not supported on this architecture");
    return 1;
}

} // namespace

extern "C" {

void *PERSISTENCECfgFileDistributedLog_new(void *classData, DDS_XMLObject *xmlObject,
                                           struct DDS_XMLContext *context) {
    (void)classData;
    (void)context;
    PERSISTENCELog_preconditionNull(SUBMODULE, xmlObject, return nullptr);
    return qel::osapi::newObject(
        PERSISTENCELog_path(SUBMODULE), nullptr,
        qel::osapi::OutOfMemory::named(QEL_LOG_INIT_FAILURE_s,
                                       "PERSISTENCECfgFileDistributedLog object"),
        initialize, xmlObject);
}

// Both handlers are empty, so the children of the element are accepted without being checked or
// stored.
void PERSISTENCECfgFileDistributedLog_onStartElement(void *, const char *,
                                                     const QELXMLUTILSObject *,
                                                     struct DDS_XMLContext *) {}

void PERSISTENCECfgFileDistributedLog_onEndElement(void *, const char *, const char *,
                                                   struct DDS_XMLContext *) {}

// NULL and objects without the mark are left untouched. The mark is cleared before the memory is
// released, and the XML element is not freed because this object only points to it.
void PERSISTENCECfgFileDistributedLog_delete(struct PERSISTENCECfgFileDistributedLog *self) {
    if (self == nullptr || self->_init != PERSISTENCE_INIT_MARK) {
        return;
    }
    self->_init = 0;
    qel::osapi::freeObject(self);
}

} // extern "C"
