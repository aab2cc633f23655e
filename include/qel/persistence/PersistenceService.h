/* The public C interface of the persistence service library (persistsvc). */
#ifndef qel_persistence_PersistenceService_h
#define qel_persistence_PersistenceService_h

#ifdef __cplusplus
extern "C" {
#endif

struct QEL_PersistenceServiceLibraryVersion_t {
    signed char major;
    signed char minor;
    signed char release;
    signed char revision;
};

/* The version of this library. */
extern const struct QEL_PersistenceServiceLibraryVersion_t
    QEL_PersistenceServiceLibraryVersion_g_version;

#ifdef __cplusplus
}
#endif

#endif /* qel_persistence_PersistenceService_h */
