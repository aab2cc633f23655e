/* Publishes `count` samples of the example type (ids 1 to count, each its own instance, with a
 * payload of `size` bytes) once `readers` subscribers have matched, waits until they have
 * acknowledged everything, and exits. */
#include <stdio.h>
#include <stdlib.h>

#include "ExampleOptions.h"

/* The defaults in parentheses repeat those set in ExampleOptions_parse; change both together. */
static const char g_usage[] =
    "usage: qel_example_pub [-domain <id>] [-durability volatile|transient-local|transient|"
    "persistent]\n"
    "                       [-count <n>] [-size <bytes>] [-topic <name>] [-readers <n>] "
    "[-timeout <s>]\n"
    "Publishes <n> samples (10) of <bytes> bytes (16) on the topic (\"Example\") of domain <id>\n"
    "(0) once <n> subscribers (1) have matched, within <s> seconds (30); a persistence service\n"
    "counts as a subscriber of transient and persistent samples.\n";

/* 1 once at least `readers` readers have matched the writer, 0 when they did not in time. */
static int awaitReaders(dds_entity_t writer, uint32_t readers, dds_time_t end) {
    dds_publication_matched_status_t status;
    while (dds_get_publication_matched_status(writer, &status) == DDS_RETCODE_OK &&
           status.current_count < readers) {
        /* The time is checked after the count, so readers already matched are accepted even at the
           deadline, and a count of 0 never waits. */
        if (dds_time() >= end)
            return 0;
        dds_sleepfor(DDS_MSECS(10));
    }
    return 1;
}

/* Returns the program's exit status: 3 when too few readers matched, 4 when memory or a write
   failed, 5 when acknowledgements are missing. One deadline covers both the matching and the
   acknowledgements: with 30 seconds and a match after 12, 18 are left for writing and
   acknowledging. */
static int publish(const struct ExampleOptions *options, dds_entity_t writer) {
    const dds_time_t end = dds_time() + DDS_SECS(options->timeout);
    if (!awaitReaders(writer, options->readers, end)) {
        fprintf(stderr, "no %u subscriber(s) matched within %u s\n", (unsigned)options->readers,
                (unsigned)options->timeout);
        return 3;
    }
    /* The last field is the sequence's release flag: false means the buffer stays this function's
       own, to be freed below. */
    example_Sample sample = {0, {0, 0, NULL, false}};
    sample.payload._buffer = options->size > 0 ? malloc(options->size) : NULL;
    /* A size of 0 is valid and leaves the buffer NULL with length 0, so only a NULL for a positive
       size is a failure. */
    if (options->size > 0 && sample.payload._buffer == NULL) {
        fprintf(stderr, "out of memory for a payload of %u bytes\n", (unsigned)options->size);
        return 4;
    }
    sample.payload._length = sample.payload._maximum = options->size;
    int status = 0;
    /* Stops at the first failed write. One buffer serves all samples, since dds_write has
       serialised the sample by the time it returns. */
    for (uint32_t id = 1; id <= options->count && status == 0; ++id) {
        sample.id = (int32_t)id;
        for (uint32_t i = 0; i < options->size; ++i)
            sample.payload._buffer[i] = ExampleOptions_payloadByte(sample.id, i);
        dds_return_t rc = dds_write(writer, &sample);
        if (rc != DDS_RETCODE_OK) {
            fprintf(stderr, "writing sample %u failed: %s\n", (unsigned)id, dds_strretcode(rc));
            status = 4;
        }
    }
    free(sample.payload._buffer);
    if (status != 0)
        return status;
    /* Writing may have used up the time: 35 seconds spent of 30 gives -5, raised to 0, which
       checks the acknowledgements without waiting. */
    dds_duration_t left = end - dds_time();
    if (dds_wait_for_acks(writer, left > 0 ? left : 0) != DDS_RETCODE_OK) {
        fprintf(stderr, "the subscribers did not acknowledge every sample within %u s\n",
                (unsigned)options->timeout);
        return 5;
    }
    printf("published %u samples of %u bytes on \"%s\" of domain %u (%s)\n",
           (unsigned)options->count, (unsigned)options->size, options->topic,
           (unsigned)options->domain, options->durabilityName);
    return 0;
}

int main(int argc, char **argv) {
    struct ExampleOptions options;
    int status = 0;
    if (!ExampleOptions_parse(&options, argc, argv, g_usage, &status))
        return status;
    dds_entity_t topic = 0;
    dds_entity_t participant = ExampleOptions_open(&options, &topic);
    if (participant < 0)
        return 1;
    dds_qos_t *qos = ExampleOptions_qos(&options);
    dds_entity_t writer = dds_create_writer(participant, topic, qos, NULL);
    /* The writer has its own copy of the QoS, so this one can go whether or not the creation
       succeeded. */
    dds_delete_qos(qos);
    if (writer < 0) {
        fprintf(stderr, "cannot create the writer: %s\n", dds_strretcode(writer));
        status = 1;
    } else {
        status = publish(&options, writer);
    }
    /* Deletes the topic and writer with it. This must follow the wait in publish, because a
       deleted writer can no longer resend what a reader missed. */
    dds_delete(participant);
    return status;
}
