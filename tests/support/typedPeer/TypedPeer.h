/* What the typed peer programs share: reading their command line, the QoS of their endpoints,
 * waiting for readers and writers, stopping on a signal, and the participant and topic they
 * start with. */
#ifndef TypedPeer_h
#define TypedPeer_h

#include "dds/dds.h"

/* How long a peer waits for anything it expects. */
#define TYPED_PEER_DEADLINE DDS_SECS(60)

/* The exit status of a peer started with wrong arguments. */
#define TYPED_PEER_USAGE_STATUS 64

/* 1 when the arguments are right (`ok`) and CYCLONEDDS_URI is set, as a peer runs on the
 * loopback configuration only; else prints `usage` (the program's name and arguments) and
 * returns 0. */
int TypedPeer_usable(int ok, const char *usage);
/* Prints `usage` as TypedPeer_usable does; the exit status of wrong arguments. */
int TypedPeer_usage(const char *usage);

/* One way of running a peer: the word its first argument is (or begins with, before a '-' and
 * the name of a type), and how many arguments follow it, the last `optional` of them optional. */
typedef struct TypedPeerMode {
    const char *word;
    int arguments;
    int optional;
} TypedPeerMode;

/* The mode the command line asks for, as its index in `modes`, once the argument count fits it
 * (TypedPeer_usable); else -1 after the usage. */
int TypedPeer_mode(int argc, char **argv, const TypedPeerMode *modes, int count, const char *usage);
/* What follows the '-' of a mode word ("mutable" of "pub-mutable"), "" when nothing does. */
const char *TypedPeer_suffix(const char *modeWord);
/* The index of `word` among the `count` words, or -1. */
int TypedPeer_choice(const char *word, const char *const *words, int count);
/* `text` read whole as a decimal number into *value; else prints the argument and returns 0. */
int TypedPeer_number(const char *text, int *value);

/* Reliable and keep-all; unregistering does not dispose. The caller deletes it. */
dds_qos_t *TypedPeer_endpointQos(void);
/* Waits until the writer has (readers 1) or no longer has (readers 0) a matched reader; 0 when
 * that did not happen within the deadline. */
int TypedPeer_awaitReaders(dds_entity_t wr, int readers);
/* Waits until a writer has matched the reader, or until `end`; prints "matched" when one did
 * (whoever starts the publisher then knows that nothing will be missed), else "no writer
 * matched" and returns 0. */
int TypedPeer_awaitWriter(dds_entity_t rd, dds_time_t end);
/* A writer once a reader has matched it; *status is 0, else the exit status (2: no writer,
 * 3: no reader). */
dds_entity_t TypedPeer_matchedWriter(dds_entity_t pp, dds_entity_t tp, int *status);
/* The same with the QoS `q`, which it deletes. */
dds_entity_t TypedPeer_matchedWriterWithQos(dds_entity_t pp, dds_entity_t tp, dds_qos_t *q,
                                            int *status);
/* A reader of `tp` with the QoS `q` (which it deletes), made by `parent` (a participant or a
 * subscriber), once a writer has matched it before `end` (TypedPeer_awaitWriter); *status is 0,
 * else the exit status (2: no reader, 3: no writer). */
dds_entity_t TypedPeer_matchedReaderWithQos(dds_entity_t parent, dds_entity_t tp, dds_qos_t *q,
                                            dds_time_t end, int *status);
/* The subscriber of the partition the mode word names after its '-' ("view-P"), else the
 * participant; a negative value when it cannot be made. */
dds_entity_t TypedPeer_subscriber(dds_entity_t pp, const char *modeWord);
/* Waits for the acknowledgments of everything written (then prints "acknowledged"), then for
 * the readers to go; the exit status (0, or 7 when the acknowledgments did not come). */
int TypedPeer_finish(dds_entity_t wr);
/* Makes SIGINT and SIGTERM ask the program to stop; TypedPeer_stopRequested then says so, and
 * TypedPeer_awaitStop returns. */
void TypedPeer_stopOnSignals(void);
int TypedPeer_stopRequested(void);
void TypedPeer_awaitStop(void);
/* A participant on the domain given as text; a negative value when the domain is no number or
 * the participant cannot be created. */
dds_entity_t TypedPeer_participant(const char *domain);
/* TypedPeer_participant with the topic `name` of the type in *tp; a negative value when either
 * cannot be created. */
dds_entity_t TypedPeer_open(const char *domain, const dds_topic_descriptor_t *desc,
                            const char *name, dds_entity_t *tp);

#endif /* TypedPeer_h */
