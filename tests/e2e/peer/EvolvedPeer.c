/* A later version of the durable peer's "profile" application, whose type has one optional
 * member more: it writes `rounds` rounds from round `first` of every instance, TRANSIENT and
 * reliable, once a reader matched, then waits for their acknowledgment and exits without
 * disposing.
 *   EvolvedPeer <domain> <first> <rounds>
 * Prints "written" and exits 0 once every sample was acknowledged. */
#include "DurableEvolvedTypes.h"
#include "DurableValues.h"

#include "dds/dds.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: EvolvedPeer <domain> <first> <rounds>\n");
        return 2;
    }
    const int first = atoi(argv[2]), rounds = atoi(argv[3]);
    const dds_entity_t participant = dds_create_participant(atoi(argv[1]), NULL, NULL);
    const dds_entity_t topic =
        dds_create_topic(participant, &durable_Profile_desc, "Durable_profile", NULL, NULL);
    dds_qos_t *qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
    dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, 0);
    dds_qset_durability(qos, DDS_DURABILITY_TRANSIENT);
    dds_qset_writer_data_lifecycle(qos, false);
    const dds_entity_t writer = dds_create_writer(participant, topic, qos, NULL);
    dds_delete_qos(qos);
    if (writer < 0) {
        fprintf(stderr, "writer: %s\n", dds_strretcode(writer));
        return 1;
    }
    dds_publication_matched_status_t matched = {0};
    for (int i = 0; i < 600 && matched.current_count == 0; ++i) {
        dds_get_publication_matched_status(writer, &matched);
        dds_sleepfor(DDS_MSECS(100));
    }
    if (matched.current_count == 0) {
        fprintf(stderr, "no reader matched\n");
        return 1;
    }
    for (int r = first; r < first + rounds; ++r) {
        for (int k = 0; k < DURABLE_INSTANCES; ++k) {
            const int32_t v = DURABLE_VALUE(k, r);
            DurableValues e = durableValues(k, v);
            char *tags[2];
            for (int i = 0; i < e.tagCount; ++i)
                tags[i] = e.tags[i];
            int32_t level = v;
            durable_Profile s = {0};
            snprintf(s.user, sizeof s.user, "%s", e.user);
            s.value = v;
            s.nickname = e.hasNickname ? e.nickname : NULL;
            s.tags._length = s.tags._maximum = (uint32_t)e.tagCount;
            s.tags._buffer = tags;
            s.level = &level;
            if (dds_write(writer, &s) < 0) {
                fprintf(stderr, "write failed\n");
                return 1;
            }
        }
    }
    if (dds_wait_for_acks(writer, DDS_SECS(30)) < 0) {
        fprintf(stderr, "not acknowledged\n");
        return 1;
    }
    printf("written\n");
    fflush(stdout);
    dds_delete(participant);
    return 0;
}
