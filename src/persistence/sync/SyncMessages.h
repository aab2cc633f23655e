/* The synchronisation's message catalogue: each line it logs is one template here, printed with
 * its arguments by the persistence module's log macros under the synchronisation sub-module. The
 * suffix of a name lists the arguments of its template as the common catalogue does, with G for
 * a GUID (sixteen octets, as SYNC_GUID_ARGS gives them). */
#ifndef persistence_sync_SyncMessages_h
#define persistence_sync_SyncMessages_h

#include "log/Messages.h"

/* Prints sixteen octets as 32 upper-case hexadecimal digits with no separator; the 02 keeps a
   leading zero, so octets 0x01, 0xAB, 0x00 come out as 01AB00 and two GUIDs can be compared digit
   by digit. It is a bare string literal, so it joins the literals beside it into one template at
   compile time. Keep a space between it and a neighbouring literal, since C++11 and later would
   otherwise read the macro's name as a suffix of that literal. Its sixteen conversions must stay
   equal in number to the values SYNC_GUID_ARGS supplies. */
#define SYNC_GUID_FORMAT "%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X"
/* Spreads one GUID over sixteen separate arguments, so it belongs only in an argument list, at the
   place where the template has SYNC_GUID_FORMAT. The list has no parentheses around it as a whole:
   with them it would become a comma expression that yields just value[15]. The parameter is a
   pointer, and its own parentheses let a caller write SYNC_GUID_ARGS(&guid). It is evaluated
   sixteen times, so it must have no side effects, such as an increment or a call that changes
   something. A null pointer is not checked for. */
#define SYNC_GUID_ARGS(g)                                                                          \
    (g)->value[0], (g)->value[1], (g)->value[2], (g)->value[3], (g)->value[4], (g)->value[5],      \
        (g)->value[6], (g)->value[7], (g)->value[8], (g)->value[9], (g)->value[10],                \
        (g)->value[11], (g)->value[12], (g)->value[13], (g)->value[14], (g)->value[15]

/* Each entry hands X a name and a template, so a message is added or changed in this list alone.
   Arguments follow the suffix: sdGGddu means a string, an int, two GUIDs, the distance, then the
   two halves of the sequence number, or 1+1+32+1+2 = 37 values. The order differs between entries:
   ddu puts the distance before the sequence number, dud after it, and some templates name the
   source first, others the provider. Swapped GUIDs still compile and print, just under the wrong
   labels. Every line but the last needs its backslash, and a // comment inside would swallow the
   entries after it. */
#define PERSISTENCE_SYNC_LOG_MESSAGES(X)                                                           \
    X(PERSISTENCE_SYNC_LOG_SENDING_SYNC_ANNOUNCEMENT_DOMAIN_ID_sdGGddu,                            \
      "Sending Sync Announcement%s (domain Id: %d) source=" SYNC_GUID_FORMAT                       \
      " provider=" SYNC_GUID_FORMAT " distance=%d sn=(%d,%u)")                                     \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_WRITE_SYNC_ANNOUNCEMENT_SAMPLE_d,                             \
      "Failed to write Sync Announcement sample (domain Id: %d)")                                  \
    X(PERSISTENCE_SYNC_LOG_NO_SYNCHRONISATION_READER_TO_APPLY,                                     \
      "No synchronisation reader to apply the filter change to")                                   \
    X(PERSISTENCE_SYNC_LOG_CANNOT_HANDLE_FILTER_CHANGE_s,                                          \
      "Failed to cannot handle filter change for Service Topic (topic name = %s)")                 \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_GET_CURSOR_s, "Failed to get %s cursor")                      \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_LOCK_s, "Failed to lock %s")                                  \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_MODIFY_RW_AREA_s,                                             \
      "Failed to modify RW area in \"%s\" table (not available)")                                  \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_GET_IN_TABLE_s, "Failed to get in \"%s\" table")              \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_ASSERT_RECORD_RETCODE_sd,                                     \
      "Failed to assert %s record (retcode: %d)")                                                  \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_CREATE_TABLE_s, "Failed to create %s table")                  \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_CREATE_CURSOR_PER_WORKER_s,                                   \
      "Failed to create %s cursor per worker")                                                     \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_REMOVE_RECORD_s, "Failed to remove %s record")                \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_GET_RECORD_RO_s, "Failed to get %s record RO")                \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_REMOVE_TABLE_s, "Failed to remove %s table")                  \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_REMOVE_ALL_RECORDS_FROM_s,                                    \
      "Failed to remove all records from %s")                                                      \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_FIND_RECORD_s, "Failed to find %s record")                    \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_CREATE_DIRTYPROVIDERSOURCERECORDS_FOR_s,                      \
      "Failed to create dirtyProviderSourceRecords for %s")                                        \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_CREATE_DIRTYSOURCES_FOR_s,                                    \
      "Failed to create dirtySources for %s")                                                      \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_CREATE_READERSTATE_FOR_s,                                     \
      "Failed to create readerState for %s")                                                       \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_GET_DIRTY_DATA_FOR_s, "Failed to get dirty data for %s")      \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_ASSERT_DIRTY_NODE_FOR_s,                                      \
      "Failed to assert dirty node for %s")                                                        \
    X(PERSISTENCE_SYNC_LOG_READERVIRTUALGUID_PROVIDERVIRTUALGUID_GG,                               \
      " readerVirtualGuid = " SYNC_GUID_FORMAT ", providerVirtualGuid = " SYNC_GUID_FORMAT)        \
    X(PERSISTENCE_SYNC_LOG_PROVIDERVIRTUALGUID_SOURCEVIRTUALGUID_SEQUENCENUMBER_GGdu,              \
      " providerVirtualGuid = " SYNC_GUID_FORMAT ", sourceVirtualGuid = " SYNC_GUID_FORMAT         \
      ", sequenceNumber = (%d,%u)")                                                                \
    X(PERSISTENCE_SYNC_LOG_MISSING_RANGE_GGdudu,                                                   \
      " providerVirtualGuid = " SYNC_GUID_FORMAT ", sourceVirtualGuid = " SYNC_GUID_FORMAT         \
      ": missing the samples after (%d,%u) and before (%d,%u)")                                    \
    X(PERSISTENCE_SYNC_LOG_RANGE_FILLED_GGdudu,                                                    \
      " providerVirtualGuid = " SYNC_GUID_FORMAT ", sourceVirtualGuid = " SYNC_GUID_FORMAT         \
      ": holds every sample after (%d,%u) and before (%d,%u)")                                     \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_ASSERT_RECORD_s, "Failed to assert %s record")                \
    X(PERSISTENCE_SYNC_LOG_PROVIDERVIRTUALGUID_SOURCEVIRTUALGUID_GG,                               \
      " providerVirtualGuid = " SYNC_GUID_FORMAT ", sourceVirtualGuid = " SYNC_GUID_FORMAT)        \
    X(PERSISTENCE_SYNC_LOG_MARKING_AS_DIRTY_FOR_PROVIDER_sGG,                                      \
      "Marking %s as dirty for provider\n    sourceVirtualGuid=" SYNC_GUID_FORMAT                  \
      "\n    providerVirtualGuid=" SYNC_GUID_FORMAT)                                               \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_GET_WEAK_REFERENCE_FOR_s,                                     \
      "Failed to get weak reference for %s record")                                                \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_GET_WEAK_REFERENCE_TO_s,                                      \
      "Failed to get weak reference to %s record")                                                 \
    X(PERSISTENCE_SYNC_LOG_CHECKING_DIRTY_SOURCE_SOURCE_VIRTUAL_GG,                                \
      "Checking dirty source: source virtual GUID=" SYNC_GUID_FORMAT                               \
      ", provider virtual GUID=" SYNC_GUID_FORMAT)                                                 \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_GET_RO_AREA_FOR_s, "Failed to get RO area for %s record")     \
    X(PERSISTENCE_SYNC_LOG_CHECKING_PROVIDER_RECORD_N_PROVIDER_Gd,                                 \
      "Checking provider record:\n    provider_virtual_guid=" SYNC_GUID_FORMAT                     \
      "\n    # of dirty sources=%d")                                                               \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_GET_CURSOR_PER_WORKER_s,                                      \
      "Failed to get cursor per worker for table %s")                                              \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_COPY_RECORD_RW_s, "Failed to copy %s record RW")              \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_GET_RECORD_WR_s, "Failed to get %s record WR")                \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_FIND_RECORD_AFTER_UNIQUE_s,                                   \
      "Failed to find %s record after unique key violation")                                       \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_GET_FOR_RECORD_ss, "Failed to get %s for %s record")          \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_GET_RECORD_s, "Failed to get %s record")                      \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_GET_SOURCEPROVIDERREMOTEPROVIDERWR,                           \
      "Failed to get sourceProviderRemoteProviderWR")                                              \
    X(PERSISTENCE_SYNC_LOG_ALIVE_ANNOUNCEMENT_PROVIDER_SOURCE_LAST_GGdud,                          \
      "Alive announcement: provider=" SYNC_GUID_FORMAT ", source=" SYNC_GUID_FORMAT                \
      ", last_published_sn = (%d,%u), distance = %d")                                              \
    X(PERSISTENCE_SYNC_LOG_NOT_ALIVE_ANNOUNCEMENT_NEVER_ALIVE,                                     \
      "Not-alive announcement of an instance never announced alive here: nothing to remove")       \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_GET_KEY_FOR_RECORD_s, "Failed to get key for %s record")      \
    X(PERSISTENCE_SYNC_LOG_FAILED_TO_GET_RECORD_FROM_WEAK_s,                                       \
      "Failed to get %s record from weak reference")                                               \
    X(PERSISTENCE_SYNC_LOG_CURRENT_SELECTED_REMOTE_PROVIDER_FOR_GGG,                               \
      "Current selected remote provider for this source: source=" SYNC_GUID_FORMAT                 \
      ", provider=" SYNC_GUID_FORMAT ", remote provider=" SYNC_GUID_FORMAT)                        \
    X(PERSISTENCE_SYNC_LOG_NO_SELECTED_REMOTE_PROVIDER_FOR_GG,                                     \
      "No selected remote provider for this source: source=" SYNC_GUID_FORMAT                      \
      ", provider=" SYNC_GUID_FORMAT)                                                              \
    X(PERSISTENCE_SYNC_LOG_EVALUATING_REMOTE_PROVIDERS_FOR_SOURCE_GG,                              \
      "Evaluating remote providers for source: source=" SYNC_GUID_FORMAT                           \
      ", local provider=" SYNC_GUID_FORMAT)                                                        \
    X(PERSISTENCE_SYNC_LOG_LOOP_DETECTED_LOCAL_PROVIDER_IS_GG,                                     \
      "(loop detected) local provider is in the path to the source for this remote "               \
      "provider: " SYNC_GUID_FORMAT ", source " SYNC_GUID_FORMAT)                                  \
    X(PERSISTENCE_SYNC_LOG_NEW_SELECTED_REMOTE_PROVIDER_LOCAL_GGGddu,                              \
      "New selected remote provider: local provider=" SYNC_GUID_FORMAT                             \
      ", source=" SYNC_GUID_FORMAT ", remote provider=" SYNC_GUID_FORMAT                           \
      ", distance=%d, sn=(%d,%u)")                                                                 \
    X(PERSISTENCE_SYNC_LOG_NO_CHANGE_IN_SELECTION_REMOTE_G,                                        \
      "No change in selection: remote provider=" SYNC_GUID_FORMAT)                                 \
    X(PERSISTENCE_SYNC_LOG_SUBSCRIPTION_MATCHED_PHYSICAL_VIRTUAL_READER_GGGd,                      \
      "Subscription matched: physical=" SYNC_GUID_FORMAT ", virtual=" SYNC_GUID_FORMAT             \
      ", reader=" SYNC_GUID_FORMAT ", sourceProvider=%d")                                          \
    X(PERSISTENCE_SYNC_LOG_SUBSCRIPTION_UNMATCHED_PHYSICAL_VIRTUAL_READER_GGG,                     \
      "Subscription unmatched: physical=" SYNC_GUID_FORMAT ", virtual=" SYNC_GUID_FORMAT           \
      ", reader=" SYNC_GUID_FORMAT)                                                                \
    X(PERSISTENCE_SYNC_LOG_NO_REMOTE_PROVIDER_RECORD_GGs,                                          \
      "Failed to find Could not find record that associates the remote provider "                  \
      "GUID=" SYNC_GUID_FORMAT " with the provider GUID=" SYNC_GUID_FORMAT " in %s table")

#ifdef __cplusplus
extern "C" {
#endif

/* Expands the same list with the declaring macro, so that any unit including this header can name
   the messages, while the defining macro is applied in one source file; applying it here would
   define each message again in every unit that includes the header. Nothing separates the entries
   in the list and no semicolon follows this line, so the macro passed as X has to end each
   declaration itself. A new X must accept exactly two arguments, the name and the template; a
   template built from several adjacent literals and SYNC_GUID_FORMAT still counts as one, because
   no comma outside the quotes divides it. */
PERSISTENCE_SYNC_LOG_MESSAGES(QEL_LOG_DECLARE_MESSAGE)

#ifdef __cplusplus
}
#endif

#endif /* persistence_sync_SyncMessages_h */
