/*
 * Sends the engine's samples through one DataWriter, either as dynamic data or as serialized
 * bytes. Both table entries, write for a list and writeWithParams for a single sample, end in
 * ROUTERDdsSimpleStreamWriter_writeSample, which finds out the sample's form, converts it where
 * type or data representation differ from the writer's, and writes, disposes or unregisters. The
 * conversion objects and the buffer live in the struct and are reused from call to call, so a
 * converted sample is good only until the next conversion. Failures travel in env, whose native
 * code decides whether a list goes on.
 */
#include "router/ddsAdapter/DdsSimpleStreamWriter.h"

#include "dds/Entity.h"
#include "dds/Topic.h"
#include "router/ddsAdapter/DdsLog.h"
#include "router/ddsAdapter/DdsSerializedSample.h"
#include "xtypes/DynamicDataCdr.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_ADAPTER

namespace {

ROUTERDdsSimpleStreamWriter *selfOf(void *streamWriterData) {
    return static_cast<ROUTERDdsSimpleStreamWriter *>(streamWriterData);
}

/* The sample as dynamic data of the writer's type: itself, or converted through its
 * serialized form (members are matched by id, so assignable types with other member orders
 * arrive right). NULL when it cannot be converted. */
const DDS_DynamicData *asWriterType(ROUTERDdsSimpleStreamWriter *self,
                                    const DDS_DynamicData *sample) {
    const DDS_TypeCode *sourceType = DDS_DynamicData_get_type(sample);
    // The last source type is remembered by address, so a run of samples of one type pays for the
    // full comparison once. Samples that alternate between two types are compared again at each
    // change.
    if (sourceType != self->_lastSourceType) {
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        self->_lastSourceType = sourceType;
        self->_lastSourceTypeIsOwn = sourceType == self->typeCode ||
                                     DDS_TypeCode_equivalent(sourceType, self->typeCode, &ex);
    }
    if (self->_lastSourceTypeIsOwn) {
        return sample;
    }
    // Created at the first sample that needs converting and then kept, so a stream already in the
    // writer's type never allocates it.
    if (self->_converted == nullptr) {
        self->_converted = DDS_DynamicData_new(self->typeCode, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        if (self->_converted == nullptr) {
            return nullptr;
        }
    }
    DDS_UnsignedLong length = 0;
    // The first pass has no buffer and only asks for the length. The second one, below, fills the
    // buffer.
    if (DDS_DynamicData_to_cdr_buffer_ex(sample, nullptr, &length, self->targetRepresentation,
                                         DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
        return nullptr;
    }
    // The buffer only grows. After a sample of 100 bytes, one of 40 finds 100 there and leaves the
    // size alone; length says 40, so the decoder does not see the older bytes behind.
    if (self->_buffer.size() < length) {
        self->_buffer.resize(length);
    }
    if (DDS_DynamicData_to_cdr_buffer_ex(sample, self->_buffer.data(), &length,
                                         self->targetRepresentation,
                                         DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK ||
        DDS_DynamicData_from_cdr_buffer(self->_converted, self->_buffer.data(), length) !=
            DDS_RETCODE_OK) {
        return nullptr;
    }
    // The result belongs to the struct and is overwritten by the next conversion, so it has to be
    // written before another sample is converted.
    return self->_converted;
}

/* The serialized sample as dynamic data of the writer's type when its bytes are in another
 * representation than the one the writer offers (a publisher of one vendor writes XCDR1, a
 * subscriber of another takes XCDR2 only, or the other way round): its readers would take the
 * bytes for what they are not. NULL when the bytes can go as they are; *failed when they
 * cannot be decoded. */
const DDS_DynamicData *reencoded(ROUTERDdsSimpleStreamWriter *self,
                                 const DDS_SerializedSample *sample, bool *failed) {
    *failed = false;
    DDS_DataRepresentationId_t representation = DDS_XCDR_DATA_REPRESENTATION;
    const DDS_DataRepresentationId_t offered = DDS_DataWriter_is_xcdr(self->writer)
                                                   ? DDS_XCDR_DATA_REPRESENTATION
                                                   : DDS_XCDR2_DATA_REPRESENTATION;
    // Bytes whose representation cannot be told are treated like matching ones: the result is null
    // with *failed false, and they go out unchanged.
    if (!ROUTERDdsSerializedSample_getRepresentation(sample, &representation) ||
        representation == offered) {
        return nullptr;
    }
    if (self->_reencoded == nullptr) {
        self->_reencoded = DDS_DynamicData_new(self->typeCode, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    }
    // A sample with key_only set holds just the key fields, so it needs the decoder for keys; the
    // one for whole samples would look for members that are not there.
    const char *bytes = reinterpret_cast<const char *>(sample->buffer);
    *failed = self->_reencoded == nullptr ||
              (sample->key_only
                   ? DDS_DynamicData_from_key_cdr_buffer(self->_reencoded, bytes, sample->length)
                   : DDS_DynamicData_from_cdr_buffer(self->_reencoded, bytes, sample->length)) !=
                  DDS_RETCODE_OK;
    // Callers must look at *failed first, since null has two meanings: with it false the original
    // bytes can go, with it true the sample cannot be sent.
    return *failed ? nullptr : self->_reencoded;
}

/* Writes, disposes or unregisters dynamic data. */
DDS_ReturnCode_t writeDynamic(ROUTERDdsSimpleStreamWriter *self, const DDS_DynamicData *data,
                              QEL_RoutingServiceWriteActionKind action,
                              struct DDS_WriteParams_t *writeParams) {
    // This is where a failed conversion in asWriterType arrives, as null, and turns into an error
    // code. Below, any action other than write and dispose unregisters, so the caller has to check
    // the range beforehand.
    if (data == nullptr) {
        return DDS_RETCODE_BAD_PARAMETER;
    }
    return action == QEL_ROUTING_SERVICE_WRITE_ACTION_WRITE
               ? DDS_DataWriter_write_w_params_untyped_generalI(self->writer, data, writeParams)
           : action == QEL_ROUTING_SERVICE_WRITE_ACTION_DISPOSE
               ? DDS_DataWriter_dispose_w_params_untyped_generalI(self->writer, data, writeParams)
               : DDS_DataWriter_unregister_instance_w_params_untyped_generalI(self->writer, data,
                                                                              writeParams);
}

// Writes the list in order and returns how many samples the caller can regard as dealt with. A
// sample that fails for a reason other than a timeout is passed over and not counted. With 5
// samples of which one cannot be converted, the others are still written and the result is 4.
int write(void *streamWriterData, const QEL_RoutingServiceSample *sampleList,
          const QEL_RoutingServiceSampleInfo *infoList, int count,
          struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamWriterData, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, sampleList, return 0);
    ROUTERLog_precondition(SUBMODULE, count < 0, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, env, return 0);
    ROUTERDdsSimpleStreamWriter *self = selfOf(streamWriterData);
    struct DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
    params.replace_auto = DDS_BOOLEAN_TRUE;
    const DDS_Time_t now = DDS_TIME_INVALID;
    int written = 0;
    for (int i = 0; i < count; ++i) {
        // With replace_auto set, the writer puts the values it chose into params. Identity and
        // timestamp are therefore reset for each sample, or the second would go out with those of
        // the first.
        params.identity = DDS_AUTO_SAMPLE_IDENTITY;
        params.source_timestamp = now;
        // The infos are optional, as a list or one by one. A sample without one is written as
        // plain data with a nil handle and no flags.
        const DDS_SampleInfo *info =
            infoList != nullptr ? static_cast<const DDS_SampleInfo *>(infoList[i]) : nullptr;
        params.handle = info != nullptr ? info->instance_handle : DDS_HANDLE_NIL;
        params.flag = info != nullptr ? info->flag : 0;
        if (ROUTERDdsSimpleStreamWriter_writeSample(self, sampleList[i],
                                                    ROUTERDdsSimpleStreamWriter_actionOf(info),
                                                    nullptr, &params, env)) {
            ++written;
        } else if (!ROUTERDdsSimpleStreamWriter_goesOnAfterFailure(i, &written, env)) {
            break;
        }
    }
    return written;
}

void writeWithParams(void *streamWriterData, const QEL_RoutingServiceSample sample,
                     const QEL_RoutingServiceWriteParams *params,
                     struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamWriterData, return );
    ROUTERLog_preconditionNull(SUBMODULE, sample, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    ROUTERLog_preconditionNull(SUBMODULE, params, return );
    // The caller's parameters are const, while writeSample and the DataWriter may change what they
    // are given, so they work on a copy.
    struct DDS_WriteParams_t base = params->base;
    ROUTERDdsSimpleStreamWriter_writeSample(selfOf(streamWriterData), sample, params->write_action,
                                            &params->destination_output_stream_reader, &base, env);
}

void getGuid(void *streamWriterData, DDS_GUID_t *guid, struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamWriterData, return );
    ROUTERLog_preconditionNull(SUBMODULE, guid, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    DDS_InstanceHandle_t handle =
        DDS_Entity_get_instance_handle(DDS_DataWriter_as_entity(selfOf(streamWriterData)->writer));
    DDS_GUID_from_instance_handle(guid, &handle);
}

} // namespace

// Ties the struct to a writer it does not own and notes the type and representation that
// conversions aim at. _converted and _reencoded are not set here; they must already be null, as
// they are created only when null and deleted when not.
int ROUTERDdsSimpleStreamWriter_initializeWithParams(struct ROUTERDdsSimpleStreamWriter *self,
                                                     DDS_DataWriter *writer,
                                                     int sampleBufferMaxSize) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, writer, return 0);
    // The condition describes what is refused: DDS_LENGTH_UNLIMITED, which is -1, passes, and -2
    // does not.
    ROUTERLog_precondition(SUBMODULE,
                           sampleBufferMaxSize < 0 && sampleBufferMaxSize != DDS_LENGTH_UNLIMITED,
                           return 0);
    self->writer = writer;
    self->_parent.write = write;
    self->_parent.write_w_params = writeWithParams;
    self->_parent.get_guid = getGuid;
    self->_parent.stream_writer_data = self;
    self->isXcdr2 = DDS_DataWriter_is_xcdr(writer) ? DDS_BOOLEAN_FALSE : DDS_BOOLEAN_TRUE;
    self->targetRepresentation =
        self->isXcdr2 ? DDS_XCDR2_DATA_REPRESENTATION : DDS_XCDR_DATA_REPRESENTATION;
    self->typeCode = DDS_TopicDescription_get_typecode(
        DDS_Topic_as_topicdescription(DDS_DataWriter_get_topic(writer)));
    ROUTERLog_preconditionNull(SUBMODULE, self->typeCode, return 0);
    return 1;
}

// Deletes the two conversion objects; the writer and its type are left alone. Clearing the
// pointers allows a second call.
void ROUTERDdsSimpleStreamWriter_finalize(struct ROUTERDdsSimpleStreamWriter *self) {
    if (self == nullptr) {
        return;
    }
    if (self->_converted != nullptr) {
        DDS_DynamicData_delete(self->_converted);
        self->_converted = nullptr;
    }
    if (self->_reencoded != nullptr) {
        DDS_DynamicData_delete(self->_reencoded);
        self->_reencoded = nullptr;
    }
}

// Decides whether a list continues after the sample at position failed, going by the code
// writeSample left in env. After a timeout the list stops and *written becomes the position of the
// held-back sample, so that the caller can resume there. If samples 0 and 1 were written, 2 was
// bad and 3 timed out, *written goes from 2 to 3 and one skipped sample is logged; left at 2, it
// would point to the bad sample again.
int ROUTERDdsSimpleStreamWriter_goesOnAfterFailure(int position, int *written,
                                                   struct QEL_RoutingServiceEnvironment *env) {
    if (QEL_RoutingServiceEnvironment_get_native_code(env) != DDS_RETCODE_TIMEOUT) {
        return 1;
    }
    if (position > *written) {
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_DDS_SKIPPED_BEFORE_HELD_BACK_d,
                            position - *written);
        *written = position;
    }
    return 0;
}

QEL_RoutingServiceWriteActionKind
ROUTERDdsSimpleStreamWriter_actionOf(const struct DDS_SampleInfo *info) {
    // Valid data is written whatever the instance state says: a sample can be read after its
    // instance was disposed, and its data must still be passed on. Only a sample without data
    // stands for the state change itself.
    if (info == nullptr || info->valid_data) {
        return QEL_ROUTING_SERVICE_WRITE_ACTION_WRITE;
    }
    switch (info->instance_state) {
    case DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE:
        return QEL_ROUTING_SERVICE_WRITE_ACTION_DISPOSE;
    case DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE:
        return QEL_ROUTING_SERVICE_WRITE_ACTION_UNREGISTER;
    default:
        return QEL_ROUTING_SERVICE_WRITE_ACTION_WRITE;
    }
}

int ROUTERDdsSimpleStreamWriter_writeSample(struct ROUTERDdsSimpleStreamWriter *self,
                                            const void *sample,
                                            QEL_RoutingServiceWriteActionKind action,
                                            const DDS_GUID_t *,
                                            struct DDS_WriteParams_t *writeParams,
                                            struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, sample, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, writeParams, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, env, return 0);
    /* Writes directed at one reader (stream-request replies) do not exist on this platform:
     * every sample goes to every matched reader. */
    if (!writeParams->handle.isValid) {
        writeParams->handle.keyHash.length = 16;
    }
    // Indexed by the action, so the words must keep the order of the enumeration, starting from 0.
    // The range check below guards the index.
    static const char *const kWords[] = {"write", "dispose", "unregister"};
    // An action outside the range skips the whole block and is reported with these initial values,
    // as a failed write.
    DDS_ReturnCode_t rc = DDS_RETCODE_ERROR;
    const char *word = "write";
    if (action >= QEL_ROUTING_SERVICE_WRITE_ACTION_WRITE &&
        action <= QEL_ROUTING_SERVICE_WRITE_ACTION_UNREGISTER) {
        word = kWords[action];
        // The pointer says nothing of its form, so this test has to come before either cast.
        if (ROUTERDdsSerializedSample_is(sample)) {
            const auto *record = static_cast<const ROUTERDdsSerializedSample *>(sample);
            const DDS_SerializedSample *serialized = &record->sample;
            bool failed = false;
            const DDS_DynamicData *data = reencoded(self, serialized, &failed);
            if (failed) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                    "a sample in another data representation than the writer's "
                                    "could not be decoded to be encoded in the writer's");
                // Bytes that cannot be decoded are refused, not forwarded, as the readers would
                // misread them. Neither counter moves.
                rc = DDS_RETCODE_BAD_PARAMETER;
            } else if (data != nullptr) {
                rc = writeDynamic(self, data, action, writeParams);
                ++self->dynamicWriteCount;
            } else {
                // Matching bytes go out without being decoded. For writes, record->alone chooses
                // between the forwarding call and the ordinary serialized one; disposes and
                // unregisters do not look at it.
                rc = action == QEL_ROUTING_SERVICE_WRITE_ACTION_WRITE && record->alone
                         ? DDS_DataWriter_forward_serializedI(self->writer, serialized, writeParams)
                     : action == QEL_ROUTING_SERVICE_WRITE_ACTION_WRITE
                         ? DDS_DataWriter_write_serialized(self->writer, serialized, writeParams)
                     : action == QEL_ROUTING_SERVICE_WRITE_ACTION_DISPOSE
                         ? DDS_DataWriter_dispose_serialized(self->writer, serialized, writeParams)
                         : DDS_DataWriter_unregister_serialized(self->writer, serialized,
                                                                writeParams);
                ++self->serializedWriteCount;
            }
        } else {
            rc =
                writeDynamic(self, asWriterType(self, static_cast<const DDS_DynamicData *>(sample)),
                             action, writeParams);
            // Both counters rise before rc is examined, so they count attempts by path, including
            // failed ones.
            ++self->dynamicWriteCount;
        }
    }
    if (rc != DDS_RETCODE_OK) {
        // rc is handed over as well as printed, because goesOnAfterFailure later compares the
        // native code in env with DDS_RETCODE_TIMEOUT. A dispose that timed out reads "!dispose
        // (retcode: 10)".
        QEL_RoutingServiceEnvironment_set_error_w_params(
            env, DDS_BOOLEAN_TRUE, 1, rc, "!%s (retcode: %d)", word, static_cast<int>(rc));
        return 0;
    }
    return 1;
}
