/* A later version of the durable peer's "profile" application, whose type has one optional
 * member more: it writes `rounds` rounds from round `first` of every instance, TRANSIENT and
 * reliable, once a reader matched, then waits for their acknowledgment and exits without
 * disposing.
 *   EvolvedPeer <domain> <first> <rounds>
 * Prints "written" and exits 0 once every sample was acknowledged (64 for wrong arguments). */
#include "DurableEvolvedTypes.h"
#include "DurableValues.h"
#include "TypedPeer.h"

#include <stdio.h>

int main(int argc, char **argv) {
    int first = 0, rounds = 0;
    if (!TypedPeer_usable(argc == 4 && TypedPeer_number(argv[2], &first) &&
                              TypedPeer_number(argv[3], &rounds),
                          "EvolvedPeer <domain> <first> <rounds>"))
        return TYPED_PEER_USAGE_STATUS;
    dds_entity_t topic;
    const dds_entity_t participant =
        TypedPeer_open(argv[1], &durable_Profile_desc, "Durable_profile", &topic);
    if (participant < 0)
        return 2;
    dds_qos_t *qos = TypedPeer_endpointQos();
    dds_qset_durability(qos, DDS_DURABILITY_TRANSIENT);
    const dds_entity_t writer = dds_create_writer(participant, topic, qos, NULL);
    dds_delete_qos(qos);
    if (writer < 0) {
        fprintf(stderr, "writer: %s\n", dds_strretcode(writer));
        return 1;
    }
    if (!TypedPeer_awaitReaders(writer, 1)) {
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
