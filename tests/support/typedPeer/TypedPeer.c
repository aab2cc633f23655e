/*
 * Gives small command-line DDS programs their common steps on top of the Cyclone C API. A program
 * first checks its arguments, then opens a participant and topic, makes a reader or writer that
 * waits for its counterpart, and ends by waiting for acknowledgments or a stop signal. Waiting is
 * done by polling a status with short sleeps. Failures travel back as negative entity handles or
 * small exit statuses, and the lines printed on standard output tell a watching process how far
 * the program has come.
 */
#include "TypedPeer.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int TypedPeer_usage(const char *usage) {
    fprintf(stderr, "usage: %s (with CYCLONEDDS_URI set)\n", usage);
    return TYPED_PEER_USAGE_STATUS;
}

int TypedPeer_usable(int ok, const char *usage) {
    if (ok && getenv("CYCLONEDDS_URI") != NULL)
        return 1;
    TypedPeer_usage(usage);
    return 0;
}

/* Accepts the word alone or followed by a dash: for "pub", both "pub" and "pub-mutable" match, but
   "publish" does not. */
static int isModeWord(const char *argument, const char *word) {
    const size_t length = strlen(word);
    return strncmp(argument, word, length) == 0 &&
           (argument[length] == '\0' || argument[length] == '-');
}

int TypedPeer_mode(int argc, char **argv, const TypedPeerMode *modes, int count,
                   const char *usage) {
    int mode = -1;
    for (int i = 0; argc >= 2 && mode < 0 && i < count; ++i) {
        /* Leaves out the program name and the mode word. With 3 arguments of which 1 is optional,
           2 or 3 are accepted. The search goes on after a wrong count, so one word may be listed
           again with another count. */
        const int given = argc - 2;
        if (isModeWord(argv[1], modes[i].word) && given <= modes[i].arguments &&
            given >= modes[i].arguments - modes[i].optional)
            mode = i;
    }
    return TypedPeer_usable(mode >= 0, usage) ? mode : -1;
}

const char *TypedPeer_suffix(const char *modeWord) {
    const char *dash = strchr(modeWord, '-');
    return dash != NULL ? dash + 1 : "";
}

int TypedPeer_choice(const char *word, const char *const *words, int count) {
    for (int i = 0; i < count; ++i) {
        if (strcmp(word, words[i]) == 0)
            return i;
    }
    return -1;
}

int TypedPeer_number(const char *text, int *value) {
    char *end = NULL;
    /* strtol reports overflow only through errno and never clears it. The other tests refuse text
       without digits, trailing characters as in "12x", and values that fit a long but not an int. */
    errno = 0;
    const long number = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || number < INT_MIN || number > INT_MAX) {
        fprintf(stderr, "not a number: \"%s\"\n", text);
        return 0;
    }
    *value = (int)number;
    return 1;
}

dds_qos_t *TypedPeer_endpointQos(void) {
    dds_qos_t *q = dds_create_qos();
    dds_qset_reliability(q, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
    dds_qset_history(q, DDS_HISTORY_KEEP_ALL, 0);
    dds_qset_writer_data_lifecycle(q, false);
    return q;
}

int TypedPeer_awaitReaders(dds_entity_t wr, int readers) {
    dds_publication_matched_status_t st;
    dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    do {
        dds_get_publication_matched_status(wr, &st);
        /* Compares two yes-or-no answers, so one matched reader or several satisfy a wait for
           readers, and only a count of zero satisfies a wait for none. */
        if ((st.current_count > 0) == (readers > 0))
            return 1;
        dds_sleepfor(DDS_MSECS(10));
    } while (dds_time() < end);
    return 0;
}

/* The status is read at least once, even when `end`, an absolute time, has already passed. */
int TypedPeer_awaitWriter(dds_entity_t rd, dds_time_t end) {
    dds_subscription_matched_status_t st;
    do {
        dds_get_subscription_matched_status(rd, &st);
        if (st.current_count == 0)
            dds_sleepfor(DDS_MSECS(10));
    } while (st.current_count == 0 && dds_time() < end);
    if (st.current_count == 0) {
        printf("no writer matched\n");
        return 0;
    }
    printf("matched\n");
    /* Output to a pipe is buffered, so without the flush a waiting process would not see the line
       yet. */
    fflush(stdout);
    return 1;
}

dds_entity_t TypedPeer_matchedWriter(dds_entity_t pp, dds_entity_t tp, int *status) {
    return TypedPeer_matchedWriterWithQos(pp, tp, TypedPeer_endpointQos(), status);
}

dds_entity_t TypedPeer_matchedWriterWithQos(dds_entity_t pp, dds_entity_t tp, dds_qos_t *q,
                                            int *status) {
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    /* The entity keeps its own copy of the QoS, so this one can go whether or not creation
       succeeded. */
    dds_delete_qos(q);
    *status = wr < 0 ? 2 : !TypedPeer_awaitReaders(wr, 1) ? 3 : 0;
    return wr;
}

dds_entity_t TypedPeer_subscriber(dds_entity_t pp, const char *modeWord) {
    const char *partition = TypedPeer_suffix(modeWord);
    if (partition[0] == '\0')
        return pp;
    dds_qos_t *q = dds_create_qos();
    dds_qset_partition1(q, partition);
    const dds_entity_t sub = dds_create_subscriber(pp, q, NULL);
    dds_delete_qos(q);
    return sub;
}

dds_entity_t TypedPeer_matchedReaderWithQos(dds_entity_t parent, dds_entity_t tp, dds_qos_t *q,
                                            dds_time_t end, int *status) {
    dds_entity_t rd = dds_create_reader(parent, tp, q, NULL);
    dds_delete_qos(q);
    *status = rd < 0 ? 2 : !TypedPeer_awaitWriter(rd, end) ? 3 : 0;
    return rd;
}

/* Acknowledgments come first, as the readers may leave once they have the data. Readers that stay
   past the deadline do not change the status. */
int TypedPeer_finish(dds_entity_t wr) {
    if (dds_wait_for_acks(wr, DDS_SECS(30)) < 0)
        return 7;
    printf("acknowledged\n");
    fflush(stdout);
    TypedPeer_awaitReaders(wr, 0);
    return 0;
}

/* The handler does nothing but set this flag, in the type C lets a signal handler write. */
static volatile sig_atomic_t stopRequested = 0;

static void requestStop(int signalNumber) {
    (void)signalNumber;
    stopRequested = 1;
}

void TypedPeer_stopOnSignals(void) {
    signal(SIGINT, requestStop);
    signal(SIGTERM, requestStop);
}

int TypedPeer_stopRequested(void) {
    return stopRequested;
}

void TypedPeer_awaitStop(void) {
    while (!stopRequested)
        dds_sleepfor(DDS_MSECS(10));
}

dds_entity_t TypedPeer_participant(const char *domain) {
    int id = 0;
    /* A negative id is refused before the cast, which would wrap it to a huge unsigned one. */
    if (!TypedPeer_number(domain, &id) || id < 0)
        return DDS_RETCODE_BAD_PARAMETER;
    return dds_create_participant((dds_domainid_t)id, NULL, NULL);
}

dds_entity_t TypedPeer_open(const char *domain, const dds_topic_descriptor_t *desc,
                            const char *name, dds_entity_t *tp) {
    dds_entity_t pp = TypedPeer_participant(domain);
    if (pp < 0)
        return pp;
    *tp = dds_create_topic(pp, desc, name, NULL, NULL);
    /* The error code stays in *tp after the participant is deleted, so it can still be returned. */
    if (*tp < 0) {
        dds_delete(pp);
        return *tp;
    }
    return pp;
}
