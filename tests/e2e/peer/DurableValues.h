/* What the durable peers write and expect, in C that C++ compiles too: sample (k, r) is round r
 * of instance k; its key comes from k, its other fields from v = DURABLE_VALUE(k, r), so that a
 * subscriber knows any sample it gets from its `value` member and checks every other field. */
#ifndef DurableValues_h
#define DurableValues_h

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define DURABLE_INSTANCES 5
#define DURABLE_VALUE(k, r) ((r)*16 + (k))

typedef struct DurableValues {
    /* keys */
    char sensor[40];
    int32_t channel;
    int64_t high, low;
    char user[41];
    /* the rest */
    double samples[3];
    int sampleCount;
    int pickKind; /* 1 count, 2 label, 0 ratio (the default branch) */
    int32_t count;
    char label[24];
    double ratio;
    char unit[17];
    uint8_t payload[5];
    int payloadCount;
    int hasNickname;
    char nickname[24];
    char tags[2][32];
    int tagCount;
} DurableValues;

static inline DurableValues durableValues(int k, int v) {
    DurableValues e;
    memset(&e, 0, sizeof e);
    /* Longer than 16 bytes and unbounded: an MD5 key hash. */
    snprintf(e.sensor, sizeof e.sensor, "sensor-%d-of-the-durable-plant", k);
    e.channel = 7 - k;
    e.high = k + 1;
    e.low = -(int64_t)(k + 1) * 1000003;
    snprintf(e.user, sizeof e.user, "user-%d", k);
    e.sampleCount = v % 4;
    for (int i = 0; i < e.sampleCount; ++i)
        e.samples[i] = v + i * 0.125;
    e.pickKind = v % 3;
    e.count = v * 11;
    snprintf(e.label, sizeof e.label, "label-%d", v);
    e.ratio = v / 4.0;
    snprintf(e.unit, sizeof e.unit, "unit%d", v % 5);
    e.payloadCount = v % 6;
    for (int i = 0; i < e.payloadCount; ++i)
        e.payload[i] = (uint8_t)(v + i);
    e.hasNickname = v % 2;
    snprintf(e.nickname, sizeof e.nickname, "nick-%d", v);
    e.tagCount = v % 3;
    for (int i = 0; i < e.tagCount; ++i)
        snprintf(e.tags[i], sizeof e.tags[i], "tag-%d-%d", v, i);
    return e;
}

#endif /* DurableValues_h */
