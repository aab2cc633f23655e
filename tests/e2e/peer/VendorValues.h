/* What the vendor peers write and expect, in C that C++ compiles too: sample v belongs to
 * instance v % VENDOR_INSTANCES, its key from the instance, its other fields from v. */
#ifndef VendorValues_h
#define VendorValues_h

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define VENDOR_INSTANCES 3

/* Set by a peer given "short": the string keys are a few bytes long, so that the serialized key
 * takes at most 16 bytes (the key hash is still an MD5: the key is unbounded). */
static int vendorShortKeys = 0;

/* Set by a peer given "autodispose": the publisher keeps the default writer lifecycle, so that its
 * unregister, and its exit, dispose as well; a subscriber then expects every instance disposed. */
static int vendorAutodispose = 0;

typedef struct VendorValues {
    /* keys */
    char name[48];
    int64_t high, low;
    int32_t id;
    char tag[9];
    /* the rest */
    int flag;
    uint8_t raw;
    char letter;
    int16_t s16;
    uint16_t u16;
    int32_t s32;
    uint32_t u32;
    int64_t s64;
    uint64_t u64;
    float f32;
    double f64;
    int color;
    int32_t x, y;
    int32_t triple[3];
    int32_t numbers[3];
    int numberCount;
    int32_t points[2][2];
    int pointCount;
    char text[24];
    int pickNumber;
    int32_t number;
    char word[17];
} VendorValues;

static inline VendorValues vendorValues(int v) {
    VendorValues e;
    memset(&e, 0, sizeof e);
    const int k = v % VENDOR_INSTANCES;
    /* Longer than 16 bytes unless short ones are asked for; unbounded: an MD5 key hash. */
    static const char *const shortNames[VENDOR_INSTANCES] = {"RED", "GREEN", "BLUE"};
    if (vendorShortKeys)
        snprintf(e.name, sizeof e.name, "%s", shortNames[k]);
    else
        snprintf(e.name, sizeof e.name, "instance-%d-named-at-length", k);
    e.high = k + 1;
    e.low = -(int64_t)(k + 1) * 1000003;
    e.id = k + 1;
    snprintf(e.tag, sizeof e.tag, "tag%d", k);
    e.flag = v % 2;
    e.raw = (uint8_t)(v * 7);
    e.letter = (char)('a' + v % 26);
    e.s16 = (int16_t)-v;
    e.u16 = (uint16_t)(v * 3);
    e.s32 = -v * 1000;
    e.u32 = (uint32_t)v * 100000u;
    e.s64 = -(int64_t)v * 10000000000LL;
    e.u64 = (uint64_t)v * 1000000000000ULL;
    e.f32 = (float)v + 0.5f;
    e.f64 = v * 0.25;
    e.color = v % 3;
    e.x = v;
    e.y = -v;
    for (int i = 0; i < 3; ++i)
        e.triple[i] = v + i;
    e.numberCount = v % 4;
    for (int i = 0; i < e.numberCount; ++i)
        e.numbers[i] = v * 10 + i;
    e.pointCount = v % 3;
    for (int i = 0; i < e.pointCount; ++i) {
        e.points[i][0] = i;
        e.points[i][1] = v;
    }
    snprintf(e.text, sizeof e.text, "text-%d", v);
    e.pickNumber = v % 2 == 0;
    e.number = v;
    snprintf(e.word, sizeof e.word, "word-%d", v);
    return e;
}

/* What a subscriber saw: samples each once with all their fields, and per instance the last
 * state (A alive, D disposed, U unregistered). */
typedef struct VendorSeen {
    int samples, bad;
    char state[VENDOR_INSTANCES];
} VendorSeen;

/* Instance 0 disposed, 1 unregistered, 2 unregistered once its publisher is gone (all three
 * disposed when the publisher disposes what it unregisters). */
static inline int vendorComplete(const VendorSeen *seen, int samples) {
    return seen->samples == samples &&
           memcmp(seen->state, vendorAutodispose ? "DDD" : "DUU", VENDOR_INSTANCES) == 0;
}

static inline int vendorReport(const VendorSeen *seen, int samples) {
    char states[VENDOR_INSTANCES + 1];
    for (int k = 0; k < VENDOR_INSTANCES; ++k)
        states[k] = seen->state[k] != 0 ? seen->state[k] : '-';
    states[VENDOR_INSTANCES] = '\0';
    printf("samples=%d bad=%d states=%s\n", seen->samples, seen->bad, states);
    fflush(stdout);
    return vendorComplete(seen, samples) && seen->bad == 0 ? 0 : 1;
}

#endif /* VendorValues_h */
