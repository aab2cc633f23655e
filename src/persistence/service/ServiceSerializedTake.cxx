/*
 * Ties one take of a reader's unread serialized samples to the return of their loan.
 */
#include "persistence/service/ServiceSerializedTake.h"

#include "persistence/common/PersistenceLog.h"

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

// result_ is declared last, so the other members have their defaults before the take fills them;
// initialised afterwards, they would overwrite its output.
PERSISTENCESerializedTake::PERSISTENCESerializedTake(DDS_DataReader *reader)
    : reader_(reader),
      result_(DDS_DataReader_read_or_take_serialized(
          reader, &samples_, &count_, &infos_, DDS_LENGTH_UNLIMITED, DDS_NOT_READ_SAMPLE_STATE,
          DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE)) {}

PERSISTENCESerializedTake::~PERSISTENCESerializedTake() {
    // Only DDS_RETCODE_OK leaves a loan to return; DDS_RETCODE_NO_DATA does not.
    if (result_ == DDS_RETCODE_OK &&
        DDS_DataReader_return_loan_serialized(reader_, samples_, &infos_) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "return loan");
    }
}
