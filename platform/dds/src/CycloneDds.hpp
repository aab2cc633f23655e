// Cyclone DDS and our DDS API in one translation unit.
//
// Both define DDS_* names (return codes, states, status masks) with different values. Cyclone is
// included first and its colliding macros are removed, so that every DDS_* name below means ours;
// Cyclone values are reached through its own non-colliding names (dds_*, DDS_SST_*, DDS_*_ID).
#pragma once

#include <dds/dds.h>
#include <dds/ddsi/ddsi_serdata.h>
#include <dds/ddsi/ddsi_sertype.h>
#include <dds/ddsi/ddsi_typelib.h>
#include <dds/ddsi/ddsi_xqos.h>
#include <dds/ddsi/q_protocol.h>
#include <dds/ddsi/q_radmin.h>

#undef DDS_ALIVE_INSTANCE_STATE
#undef DDS_ANY_INSTANCE_STATE
#undef DDS_ANY_SAMPLE_STATE
#undef DDS_ANY_VIEW_STATE
#undef DDS_DATA_AVAILABLE_STATUS
#undef DDS_DATA_ON_READERS_STATUS
#undef DDS_HANDLE_NIL
#undef DDS_INCONSISTENT_TOPIC_STATUS
#undef DDS_LENGTH_UNLIMITED
#undef DDS_LIVELINESS_CHANGED_STATUS
#undef DDS_LIVELINESS_LOST_STATUS
#undef DDS_NEW_VIEW_STATE
#undef DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE
#undef DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE
#undef DDS_NOT_NEW_VIEW_STATE
#undef DDS_NOT_READ_SAMPLE_STATE
#undef DDS_OFFERED_DEADLINE_MISSED_STATUS
#undef DDS_OFFERED_INCOMPATIBLE_QOS_STATUS
#undef DDS_PUBLICATION_MATCHED_STATUS
#undef DDS_READ_SAMPLE_STATE
#undef DDS_REQUESTED_DEADLINE_MISSED_STATUS
#undef DDS_REQUESTED_INCOMPATIBLE_QOS_STATUS
#undef DDS_RETCODE_ALREADY_DELETED
#undef DDS_RETCODE_BAD_PARAMETER
#undef DDS_RETCODE_ERROR
#undef DDS_RETCODE_ILLEGAL_OPERATION
#undef DDS_RETCODE_IMMUTABLE_POLICY
#undef DDS_RETCODE_INCONSISTENT_POLICY
#undef DDS_RETCODE_NOT_ENABLED
#undef DDS_RETCODE_NO_DATA
#undef DDS_RETCODE_OK
#undef DDS_RETCODE_OUT_OF_RESOURCES
#undef DDS_RETCODE_PRECONDITION_NOT_MET
#undef DDS_RETCODE_TIMEOUT
#undef DDS_RETCODE_UNSUPPORTED
#undef DDS_SAMPLE_LOST_STATUS
#undef DDS_SAMPLE_REJECTED_STATUS
#undef DDS_SUBSCRIPTION_MATCHED_STATUS
#undef DDS_TIME_INVALID

#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
