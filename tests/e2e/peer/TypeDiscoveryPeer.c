/* A DDS tool that knows no types: it finds a publication of a topic, takes the type information
 * its announcement carries and resolves the complete type object through the type lookup service
 * of the publishing process, as a tool that shows any type does.
 * Usage: TypeDiscoveryPeer <domain> <topic> <timeout s>
 * Prints "resolved <type name>" and exits 0, or says what failed and exits 1. */
#include <stdio.h>
#include <string.h>

#include "TypedPeer.h"
#include "dds/dds.h"
#include "dds/ddsi/ddsi_xqos.h"
/* After the QoS header, whose types it uses without including it. */
#include "dds/ddsi/ddsi_typelib.h"

int main(int argc, char **argv) {
    const char *usage = "TypeDiscoveryPeer <domain> <topic> <timeout s>";
    int timeout = 0;
    if (!TypedPeer_usable(argc == 4, usage))
        return TYPED_PEER_USAGE_STATUS;
    if (!TypedPeer_number(argv[3], &timeout))
        return TypedPeer_usage(usage);
    const char *topicName = argv[2];
    const dds_time_t end = dds_time() + DDS_SECS(timeout);
    const dds_entity_t participant = TypedPeer_participant(argv[1]);
    const dds_entity_t publications =
        dds_create_reader(participant, DDS_BUILTIN_TOPIC_DCPSPUBLICATION, NULL, NULL);
    if (participant < 0 || publications < 0) {
        fprintf(stderr, "cannot create the participant or its reader\n");
        return 1;
    }
    int announced = 0;
    int resolved = 0;
    while (!resolved && dds_time() < end) {
        void *samples[16] = {NULL};
        dds_sample_info_t infos[16];
        const int n = dds_take(publications, samples, infos, 16, 16);
        for (int i = 0; i < n && !resolved; i++) {
            dds_builtintopic_endpoint_t *endpoint = samples[i];
            const dds_typeinfo_t *info = NULL;
            if (!infos[i].valid_data || strcmp(endpoint->topic_name, topicName) != 0)
                continue;
            if (dds_builtintopic_get_endpoint_type_info(endpoint, &info) != DDS_RETCODE_OK ||
                info == NULL)
                continue;
            announced = 1;
            dds_typeobj_t *object = NULL;
            const dds_return_t rc = dds_get_typeobj(
                participant, ddsi_typeinfo_complete_typeid(info), end - dds_time(), &object);
            if (rc == DDS_RETCODE_OK) {
                printf("resolved %s\n", endpoint->type_name);
                dds_free_typeobj(object);
                resolved = 1;
            } else {
                fprintf(stderr, "the type of \"%s\" did not resolve: %s\n", topicName,
                        dds_strretcode(rc));
            }
        }
        if (n > 0)
            dds_return_loan(publications, samples, n);
        if (!resolved)
            dds_sleepfor(DDS_MSECS(20));
    }
    if (!announced)
        fprintf(stderr, "no publication of \"%s\" announced type information\n", topicName);
    dds_delete(participant);
    return resolved ? 0 : 1;
}
