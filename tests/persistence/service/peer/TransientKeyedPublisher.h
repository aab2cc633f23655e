/* The peers' publisher of persist::Keyed (KeyedPublisher.h) for a program that cannot include
 * Cyclone's headers, one that uses our DDS layer. */
#ifndef TransientKeyedPublisher_h
#define TransientKeyedPublisher_h

#ifdef __cplusplus
extern "C" {
#endif

/* KeyedPublisher_publish of a TRANSIENT writer in a participant of its own on `domain`, on the
 * topic `topicName`, for one reader; the participant is deleted before it returns. */
int KeyedPublisher_publishTransient(int domain, const char *topicName, int n);

#ifdef __cplusplus
}
#endif

#endif /* TransientKeyedPublisher_h */
