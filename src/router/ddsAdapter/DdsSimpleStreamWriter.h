/* One DataWriter, whatever its type, as a stream writer: which DataWriter operation a sample
 * takes (write, dispose, unregister), serialized samples sent as they are when their bytes are in
 * the writer's data representation and re-encoded in it otherwise, dynamic data of another type
 * converted to the writer's type first. */
#ifndef router_ddsAdapter_DdsSimpleStreamWriter_h
#define router_ddsAdapter_DdsSimpleStreamWriter_h

#include "dds/DataWriter.h"
#include "qel/routing/AdapterPlugin.h"

#include <vector>

struct ROUTERDdsSimpleStreamWriter {
    QEL_RoutingServiceStreamWriterExt _parent;
    DDS_DataWriter *writer; /* not owned */
    const DDS_TypeCode *typeCode;
    DDS_Boolean isXcdr2;
    DDS_DataRepresentationId_t targetRepresentation;
    /* Conversion of dynamic data of another type: the last source type seen and whether it is
     * the writer's own, a sample of the writer's type and a buffer, reused. */
    const DDS_TypeCode *_lastSourceType;
    int _lastSourceTypeIsOwn;
    DDS_DynamicData *_converted;
    std::vector<char> _buffer;
    /* A serialized sample in another representation than the writer's, decoded; reused. */
    DDS_DynamicData *_reencoded;
    /* Samples written, by path. */
    long long serializedWriteCount;
    long long dynamicWriteCount;
};

int ROUTERDdsSimpleStreamWriter_initializeWithParams(struct ROUTERDdsSimpleStreamWriter *self,
                                                     DDS_DataWriter *writer,
                                                     int sampleBufferMaxSize);
void ROUTERDdsSimpleStreamWriter_finalize(struct ROUTERDdsSimpleStreamWriter *self);
/* 1 when written; the environment gets "!<action> (retcode: <code>)" otherwise. */
int ROUTERDdsSimpleStreamWriter_writeSample(struct ROUTERDdsSimpleStreamWriter *self,
                                            const void *sample,
                                            QEL_RoutingServiceWriteActionKind action,
                                            const DDS_GUID_t *destinationReader,
                                            struct DDS_WriteParams_t *writeParams,
                                            struct QEL_RoutingServiceEnvironment *env);
/* After the sample at `position` of a list failed: 1 when the list goes on past it (it failed for
 * good; the environment keeps its error), 0 when it ends there because the readers held the
 * sample back (a timeout), so that the caller writes it again from there. Ending after samples
 * that failed for good, *written becomes that position, and their failure, which the timeout
 * replaced in the environment, is logged here. */
int ROUTERDdsSimpleStreamWriter_goesOnAfterFailure(int position, int *written,
                                                   struct QEL_RoutingServiceEnvironment *env);
/* The action a sample information asks for; WRITE without one. */
QEL_RoutingServiceWriteActionKind
ROUTERDdsSimpleStreamWriter_actionOf(const struct DDS_SampleInfo *info);

#endif /* router_ddsAdapter_DdsSimpleStreamWriter_h */
