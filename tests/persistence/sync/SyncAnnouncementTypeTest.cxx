/*
 * Passes a filled synchronisation announcement through the generated CDR serializer and back, then
 * compares the members of the copy with the original. The path of provider GUIDs is a sequence, so
 * the trip is made with zero, one and five elements. Both samples hold such a sequence, so each
 * pass initializes them first and finalizes them last.
 */
#include "PersistenceServiceSync.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Announcement = QEL_PersistenceService_Sync_Announcement;

std::vector<char> serialize(const Announcement &sample) {
    DDS_UnsignedLong length = 0;
    // With a null buffer the call only reports the size needed, which the vector must have before
    // the second call writes into it.
    EXPECT_EQ(QEL_PersistenceService_Sync_AnnouncementPlugin_serialize_to_cdr_buffer(
                  nullptr, &length, &sample),
              DDS_RETCODE_OK);
    std::vector<char> bytes(length);
    EXPECT_EQ(QEL_PersistenceService_Sync_AnnouncementPlugin_serialize_to_cdr_buffer(
                  bytes.data(), &length, &sample),
              DDS_RETCODE_OK);
    bytes.resize(length);
    return bytes;
}

TEST(SyncAnnouncementType, RoundTripsEveryMemberWhateverThePathLength) {
    EXPECT_STREQ(QEL_PersistenceService_Sync_AnnouncementTypeSupport_get_type_name(),
                 "QEL::PersistenceService::Sync::Announcement");
    for (DDS_Long pathLength : {0, 1, 5}) {
        Announcement in;
        ASSERT_TRUE(QEL_PersistenceService_Sync_Announcement_initialize(&in));
        for (int i = 0; i < 16; ++i) {
            in.source_virtual_guid.value[i] = static_cast<DDS_Octet>(i);
            // Gives F0 to FF against 00 to 0F in the source GUID, so exchanged GUIDs or misplaced
            // octets show up.
            in.provider_virtual_guid.value[i] = static_cast<DDS_Octet>(0xF0 | i);
        }
        in.distance = 2147483647;
        // The high half is signed and the low half unsigned: -1 and a low half with its top bit
        // set reveal a wrong sign or width.
        in.last_published_sn.high = -1;
        in.last_published_sn.low = 0x80000001u;
        ASSERT_TRUE(QEL_PersistenceService_Sync_GUIDSeq_ensure_length(&in.path_provider_guids,
                                                                      pathLength, pathLength));
        // Element i is filled with its own octet, 0x30 up to 0x34 for five elements, so a changed
        // order is noticed.
        for (DDS_Long i = 0; i < pathLength; ++i) {
            std::memset(
                QEL_PersistenceService_Sync_GUIDSeq_get_reference(&in.path_provider_guids, i)
                    ->value,
                0x30 + i, 16);
        }
        const std::vector<char> bytes = serialize(in);

        Announcement out;
        ASSERT_TRUE(QEL_PersistenceService_Sync_Announcement_initialize(&out));
        ASSERT_EQ(QEL_PersistenceService_Sync_AnnouncementPlugin_deserialize_from_cdr_buffer(
                      &out, bytes.data(), static_cast<DDS_UnsignedLong>(bytes.size())),
                  DDS_RETCODE_OK);
        EXPECT_EQ(0, std::memcmp(out.source_virtual_guid.value, in.source_virtual_guid.value, 16));
        EXPECT_EQ(0,
                  std::memcmp(out.provider_virtual_guid.value, in.provider_virtual_guid.value, 16));
        EXPECT_EQ(out.distance, 2147483647);
        EXPECT_EQ(out.last_published_sn.high, -1);
        EXPECT_EQ(out.last_published_sn.low, 0x80000001u);
        ASSERT_EQ(QEL_PersistenceService_Sync_GUIDSeq_get_length(&out.path_provider_guids),
                  pathLength);
        for (DDS_Long i = 0; i < pathLength; ++i) {
            EXPECT_EQ(QEL_PersistenceService_Sync_GUIDSeq_get_reference(&out.path_provider_guids, i)
                          ->value[15],
                      0x30 + i);
        }
        QEL_PersistenceService_Sync_Announcement_finalize(&out);
        QEL_PersistenceService_Sync_Announcement_finalize(&in);
    }
}

} // namespace
