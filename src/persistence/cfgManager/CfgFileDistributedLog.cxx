#include "persistence/cfgManager/CfgFileDistributedLog.h"

#include "osapi/Heap.h"
#include "persistence/common/PersistenceLog.h"

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_CONFIG

extern "C" {

void *PERSISTENCECfgFileDistributedLog_new(void *classData, DDS_XMLObject *xmlObject,
                                           struct DDS_XMLContext *context) {
    (void)classData;
    (void)context;
    PERSISTENCELog_preconditionNull(SUBMODULE, xmlObject, return nullptr);
    PERSISTENCECfgFileDistributedLog *self = nullptr;
    if (QELOsapiHeap_allocateStructT(&self, PERSISTENCECfgFileDistributedLog) == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                                 "PERSISTENCECfgFileDistributedLog object");
        return nullptr;
    }
    self->_xmlObject = xmlObject;
    self->_init = PERSISTENCE_INIT_MARK;
    PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                        "<distributed_logger> not supported on this architecture");
    return self;
}

void PERSISTENCECfgFileDistributedLog_onStartElement(void *, const char *,
                                                     const QELXMLUTILSObject *,
                                                     struct DDS_XMLContext *) {}

void PERSISTENCECfgFileDistributedLog_onEndElement(void *, const char *, const char *,
                                                   struct DDS_XMLContext *) {}

void PERSISTENCECfgFileDistributedLog_delete(struct PERSISTENCECfgFileDistributedLog *self) {
    if (self == nullptr || self->_init != PERSISTENCE_INIT_MARK) {
        return;
    }
    self->_init = 0;
    QELOsapiHeap_free(self);
}

} // extern "C"
