/* One take of the serialized samples a reader holds that were not read yet. C++ only. */
#ifndef persistence_service_ServiceSerializedTake_h
#define persistence_service_ServiceSerializedTake_h

#include "dds/DataReader.h"
#include "dds/SampleInfo.h"

/* Takes on construction; the loan goes back to the reader when the holder leaves its scope, on
 * every way out, so a failure while the samples are handled does not keep them from the reader.
 * A loan that cannot be given back is logged ("return loan"); the take's own failure is the
 * caller's to report. */
class PERSISTENCESerializedTake {
public:
    explicit PERSISTENCESerializedTake(DDS_DataReader *reader);
    ~PERSISTENCESerializedTake();
    PERSISTENCESerializedTake(const PERSISTENCESerializedTake &) = delete;
    PERSISTENCESerializedTake &operator=(const PERSISTENCESerializedTake &) = delete;
    /* DDS_RETCODE_OK with samples, DDS_RETCODE_NO_DATA without, or the take's failure. */
    DDS_ReturnCode_t result() const { return result_; }
    DDS_Long count() const { return count_; }
    DDS_SerializedSample *samples() const { return samples_; }
    const DDS_SampleInfoSeq *infos() const { return &infos_; }

private:
    DDS_DataReader *reader_;
    DDS_SerializedSample *samples_ = nullptr;
    DDS_Long count_ = 0;
    DDS_SampleInfoSeq infos_ = DDS_SEQUENCE_INFO_INITIALIZER;
    DDS_ReturnCode_t result_;
};

#endif /* persistence_service_ServiceSerializedTake_h */
