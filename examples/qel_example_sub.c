/* Subscribes to the example type and waits, at most `timeout` seconds, until it has received
 * every sample a publisher with the same options sends (ids 1 to count, payloads of `size`
 * bytes, checked byte by byte). Prints what it got; exits 0 when everything arrived intact, 1
 * when something is missing or wrong. */
#include <stdio.h>
#include <stdlib.h>

#include "ExampleOptions.h"

static const char g_usage[] =
    "usage: qel_example_sub [-domain <id>] [-durability volatile|transient-local|transient|"
    "persistent]\n"
    "                       [-count <n>] [-size <bytes>] [-topic <name>] [-timeout <s>]\n"
    "Waits up to <s> seconds (30) for the <n> samples (10) of <bytes> bytes (16) that\n"
    "qel_example_pub publishes on the topic (\"Example\") of domain <id> (0); exits 1 when any\n"
    "is missing or wrong.\n";

/* Samples printed one by one; beyond them only the summary. */
#define EXAMPLE_PRINTED_SAMPLES 20u
/* Missing ids listed at the end. */
#define EXAMPLE_LISTED_MISSING 20u

/* `intact` equals the number of ids marked in `seen`, so repeats do not raise it, while `wrong`
   counts every bad arrival. */
struct Received {
    unsigned char *seen; /* by id, 1 to count */
    uint32_t intact;
    uint32_t wrong;
    uint32_t printed;
};

static int payloadIntact(const struct ExampleOptions *options, const example_Sample *sample) {
    /* Comparing the length first keeps the loop below within the received buffer. */
    if (sample->payload._length != options->size)
        return 0;
    for (uint32_t i = 0; i < options->size; ++i) {
        if (sample->payload._buffer[i] != ExampleOptions_payloadByte(sample->id, i))
            return 0;
    }
    return 1;
}

static void receive(const struct ExampleOptions *options, struct Received *received,
                    const example_Sample *sample) {
    /* Guards the index into `seen`: with a count of 10, ids 0 and 11 are not known, count as wrong
       and never reach the array. The test for 1 comes first so that a negative id is not cast to a
       large unsigned number. */
    const int known = sample->id >= 1 && (uint32_t)sample->id <= options->count;
    const int intact = known && payloadIntact(options, sample);
    if (received->printed < EXAMPLE_PRINTED_SAMPLES) {
        printf("sample %d: %u bytes%s\n", (int)sample->id, (unsigned)sample->payload._length,
               intact ? "" : " (not what the publisher sends)");
        if (++received->printed == EXAMPLE_PRINTED_SAMPLES)
            printf("...\n");
    }
    if (!intact) {
        /* An intact sample whose id was already seen changes neither counter, for instance when
           the publisher is run twice. */
        ++received->wrong;
    } else if (!received->seen[sample->id]) {
        received->seen[sample->id] = 1;
        ++received->intact;
    }
}

static void takeUntilComplete(const struct ExampleOptions *options, dds_entity_t reader,
                              struct Received *received) {
    const dds_time_t end = dds_time() + DDS_SECS(options->timeout);
    /* Ends as soon as every id has arrived intact, so samples coming later are not looked at. */
    while (received->intact < options->count && dds_time() < end) {
        /* A NULL first pointer makes dds_take lend its own sample memory; the samples may be read
           only until dds_return_loan. */
        void *samples[64] = {NULL};
        dds_sample_info_t infos[64];
        int taken = dds_take(reader, samples, infos, 64, 64);
        for (int i = 0; i < taken; ++i) {
            /* Without valid data an entry only tells of a state change, such as the writer
               unregistering an instance, and has no payload to check. */
            if (infos[i].valid_data)
                receive(options, received, samples[i]);
        }
        if (taken > 0)
            dds_return_loan(reader, samples, taken);
        else
            dds_sleepfor(DDS_MSECS(10));
    }
}

static int report(const struct ExampleOptions *options, const struct Received *received) {
    printf("received %u of %u samples of %u bytes on \"%s\" of domain %u (%s)\n",
           (unsigned)received->intact, (unsigned)options->count, (unsigned)options->size,
           options->topic, (unsigned)options->domain, options->durabilityName);
    if (received->wrong > 0)
        printf("%u samples were not what the publisher sends\n", (unsigned)received->wrong);
    if (received->intact < options->count) {
        uint32_t listed = 0;
        printf("missing:");
        for (uint32_t id = 1; id <= options->count && listed < EXAMPLE_LISTED_MISSING; ++id) {
            if (!received->seen[id]) {
                printf(" %u", (unsigned)id);
                ++listed;
            }
        }
        /* As `intact` counts distinct ids, the difference is the number missing: 20 of 50 received
           leaves 30, of which 20 are listed, so " ..." follows. */
        printf("%s\n", options->count - received->intact > listed ? " ..." : "");
    }
    /* One wrong sample makes the status 1 even when all ids also arrived intact. */
    return received->intact == options->count && received->wrong == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    struct ExampleOptions options;
    int status = 0;
    if (!ExampleOptions_parse(&options, argc, argv, g_usage, &status))
        return status;
    /* One byte more than the count lets an id index the array directly, leaving element 0 unused;
       calloc starts every id as not seen. */
    struct Received received = {calloc((size_t)options.count + 1, 1), 0, 0, 0};
    if (received.seen == NULL) {
        fprintf(stderr, "out of memory for %u samples\n", (unsigned)options.count);
        return 1;
    }
    dds_entity_t topic = 0;
    dds_entity_t participant = ExampleOptions_open(&options, &topic);
    if (participant < 0) {
        free(received.seen);
        return 1;
    }
    dds_qos_t *qos = ExampleOptions_qos(&options);
    /* DDS matches a reader only with writers whose durability is at least its own: a transient
       reader gets nothing from a volatile writer. */
    dds_entity_t reader = dds_create_reader(participant, topic, qos, NULL);
    dds_delete_qos(qos);
    if (reader < 0) {
        fprintf(stderr, "cannot create the reader: %s\n", dds_strretcode(reader));
        status = 1;
    } else {
        takeUntilComplete(&options, reader, &received);
        status = report(&options, &received);
    }
    /* Deletes the reader and topic too. */
    dds_delete(participant);
    free(received.seen);
    return status;
}
