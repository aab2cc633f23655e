/* Growth settings of a buffer pool. */
#ifndef reda_FastBufferPool_h
#define reda_FastBufferPool_h

#ifdef __cplusplus
extern "C" {
#endif

#define REDA_FAST_BUFFER_POOL_UNLIMITED (-1)

struct REDAFastBufferPoolGrowthProperty {
    int initial;   /* buffers allocated at creation */
    int maximal;   /* most buffers ever allocated, or REDA_FAST_BUFFER_POOL_UNLIMITED */
    int increment; /* buffers added when the pool runs out, or REDA_FAST_BUFFER_POOL_UNLIMITED */
};

#ifdef __cplusplus
}
#endif

#endif /* reda_FastBufferPool_h */
