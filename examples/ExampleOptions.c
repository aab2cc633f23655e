/*
 * Turns a command line into one options record and makes the DDS objects both example programs
 * start from. A program parses first, since the participant, topic and QoS functions only read the
 * finished record. Parsing sets the defaults, then passes each option and its value to a helper
 * that stores a text, a durability or a bounded number. The record's strings point into the
 * argument vector or to constants, so nothing in it is freed. The payload formula is kept here
 * too, so that sender and checker compute the same bytes.
 */
#include "ExampleOptions.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXAMPLE_MAX_COUNT 10000000u
#define EXAMPLE_MAX_SIZE 65536u /* the payload's bound in ExampleTypes.idl */

static const struct {
    const char *name;
    dds_durability_kind_t kind;
} g_durabilities[] = {
    {"volatile", DDS_DURABILITY_VOLATILE},
    {"transient-local", DDS_DURABILITY_TRANSIENT_LOCAL},
    {"transient", DDS_DURABILITY_TRANSIENT},
    {"persistent", DDS_DURABILITY_PERSISTENT},
};

/* 1 when `text` is a whole decimal number within [min, max]. */
static int parseNumber(const char *text, unsigned long min, unsigned long max,
                       unsigned long *value) {
    char *end = NULL;
    /* strtoul reports overflow only through errno and never clears it, so an older error would
       make a good number look bad. */
    errno = 0;
    /* strtoul would skip leading blanks and take a sign, turning "-1" into a huge value; asking
       for a digit first rejects those and the empty text. */
    if (text[0] < '0' || text[0] > '9')
        return 0;
    *value = strtoul(text, &end, 10);
    /* The end check refuses "10x". *value is written even when the result is 0, so callers use it
       only after a 1. */
    return errno == 0 && *end == '\0' && *value >= min && *value <= max;
}

static int parseDurability(struct ExampleOptions *options, const char *text) {
    for (size_t i = 0; i < sizeof g_durabilities / sizeof g_durabilities[0]; ++i) {
        if (strcmp(text, g_durabilities[i].name) == 0) {
            options->durability = g_durabilities[i].kind;
            options->durabilityName = g_durabilities[i].name;
            return 1;
        }
    }
    return 0;
}

/* Takes one option and its value; 0 with a message when either is wrong. */
static int parseOption(struct ExampleOptions *options, const char *option, const char *text) {
    unsigned long value = 0;
    if (strcmp(option, "-durability") == 0) {
        if (parseDurability(options, text))
            return 1;
        fprintf(stderr,
                "-durability must be volatile, transient-local, transient or "
                "persistent, not \"%s\"\n",
                text);
        return 0;
    }
    if (strcmp(option, "-topic") == 0) {
        options->topic = text;
        return 1;
    }
    /* Built on each call because its rows hold addresses inside this *options. Every upper bound
       must fit in uint32_t, as the accepted value is narrowed to it. */
    const struct {
        const char *name;
        unsigned long min, max;
        uint32_t *field;
    } numbers[] = {{"-domain", 0, 232, &options->domain},
                   {"-count", 1, EXAMPLE_MAX_COUNT, &options->count},
                   {"-size", 0, EXAMPLE_MAX_SIZE, &options->size},
                   {"-readers", 0, 1000, &options->readers},
                   {"-timeout", 1, 3600, &options->timeout}};
    for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) {
        if (strcmp(option, numbers[i].name) != 0)
            continue;
        if (!parseNumber(text, numbers[i].min, numbers[i].max, &value)) {
            fprintf(stderr, "%s must be a number from %lu to %lu, not \"%s\"\n", option,
                    numbers[i].min, numbers[i].max, text);
            return 0;
        }
        *numbers[i].field = (uint32_t)value;
        return 1;
    }
    fprintf(stderr, "unknown option \"%s\"\n", option);
    return 0;
}

int ExampleOptions_parse(struct ExampleOptions *options, int argc, char **argv, const char *usage,
                         int *status) {
    options->domain = 0;
    options->durability = DDS_DURABILITY_VOLATILE;
    options->durabilityName = "volatile";
    options->count = 10;
    options->size = 16;
    options->topic = "Example";
    options->readers = 1;
    options->timeout = 30;
    /* Options come in pairs after the program name. A repeated option overwrites the earlier one,
       and help counts only in an option's place: "-topic -h" names the topic "-h". */
    for (int i = 1; i < argc; i += 2) {
        if (strcmp(argv[i], "-help") == 0 || strcmp(argv[i], "--help") == 0 ||
            strcmp(argv[i], "-h") == 0) {
            fputs(usage, stdout);
            *status = 0;
            return 0;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "option \"%s\" needs a value\n%s", argv[i], usage);
            *status = 2;
            return 0;
        }
        if (!parseOption(options, argv[i], argv[i + 1])) {
            fputs(usage, stderr);
            *status = 2;
            return 0;
        }
    }
    return 1;
}

dds_qos_t *ExampleOptions_qos(const struct ExampleOptions *options) {
    dds_qos_t *qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
    dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, 0);
    dds_qset_durability(qos, options->durability);
    /* With autodispose left on, deleting the writer would also dispose the instances it wrote. */
    dds_qset_writer_data_lifecycle(qos, false);
    return qos;
}

dds_entity_t ExampleOptions_open(const struct ExampleOptions *options, dds_entity_t *topic) {
    dds_entity_t participant = dds_create_participant((dds_domainid_t)options->domain, NULL, NULL);
    if (participant < 0) {
        fprintf(stderr, "cannot join domain %u: %s\n", (unsigned)options->domain,
                dds_strretcode(participant));
        return participant;
    }
    *topic = dds_create_topic(participant, &example_Sample_desc, options->topic, NULL, NULL);
    if (*topic < 0) {
        fprintf(stderr, "cannot create the topic \"%s\": %s\n", options->topic,
                dds_strretcode(*topic));
        /* The caller gets no handle on failure, so the participant is released here; *topic keeps
           the error code that is returned. */
        dds_delete(participant);
        return *topic;
    }
    return participant;
}

uint8_t ExampleOptions_payloadByte(int32_t id, uint32_t index) {
    /* Unsigned arithmetic wraps instead of overflowing, and the cast keeps the low eight bits: id
       9, index 0 gives 279, stored as 23. */
    return (uint8_t)((uint32_t)id * 31u + index);
}
