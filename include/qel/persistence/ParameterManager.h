/* The command line of the persistence service: its option table, the parsed options, the help
 * text and the version line. Host programs parse their arguments with it and hand the argument
 * vector to the service. */
#ifndef qel_persistence_ParameterManager_h
#define qel_persistence_ParameterManager_h

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    PERSISTENCE_PARAMETER_TYPE_VOID = 0,
    PERSISTENCE_PARAMETER_TYPE_STRING = 1,
    PERSISTENCE_PARAMETER_TYPE_INT = 2
} PERSISTENCEParameterType;

/* Option ids: rows of the option table. */
typedef enum {
    PERSISTENCE_PARAMETER_HELP = 0,
    PERSISTENCE_PARAMETER_SRV_NAME,
    PERSISTENCE_PARAMETER_CFG_FILE,
    PERSISTENCE_PARAMETER_CFG_NAME,
    PERSISTENCE_PARAMETER_SERVICE_VERBOSITY,
    PERSISTENCE_PARAMETER_DDS_VERBOSITY,
    PERSISTENCE_PARAMETER_DDS_DOMAIN_ID,
    PERSISTENCE_PARAMETER_DSN,
    PERSISTENCE_PARAMETER_USERNAME,
    PERSISTENCE_PARAMETER_PASSWORD,
    PERSISTENCE_PARAMETER_RESTORE,
    PERSISTENCE_PARAMETER_VERBOSITY,
    PERSISTENCE_PARAMETER_STORAGE,
    PERSISTENCE_PARAMETER_STORAGE_DIR,
    PERSISTENCE_PARAMETER_STORAGE_FILE_PREFIX,
    PERSISTENCE_PARAMETER_APP_NAME,
    PERSISTENCE_PARAMETER_IDENTIFY_EXECUTION,
    PERSISTENCE_PARAMETER_NO_AUTO_START,
    PERSISTENCE_PARAMETER_DOMAIN_ID,
    PERSISTENCE_PARAMETER_REMOTE_ADMINISTRATION_DOMAIN_ID,
    PERSISTENCE_PARAMETER_INFO_DIR,
    PERSISTENCE_PARAMETER_MAX_OBJECTS_PER_THREAD,
    PERSISTENCE_PARAMETER_SERVICE_THREAD_STACK_SIZE,
    PERSISTENCE_PARAMETER_VERSION,
    PERSISTENCE_PARAMETER_ENABLE_DATABASE_LOCKING,
    PERSISTENCE_PARAMETER_DATABASE_LOCK_REFRESH_PERIOD,
    PERSISTENCE_PARAMETER_HEAP_SNAPSHOT_PERIOD,
    PERSISTENCE_PARAMETER_HEAP_SNAPSHOT_DIR,
    PERSISTENCE_PARAMETER_DISABLE_DATABASE_LOCKING,
    PERSISTENCE_PARAMETER_HEALTH_CHECK_PORT,
    PERSISTENCE_PARAMETER_COUNT
} PERSISTENCEParameterId;

struct PERSISTENCEParameterDesc {
    const char *name; /* without the leading dash */
    PERSISTENCEParameterType type;
    const char *description;
    int required;
    int visible; /* shown by the help text */
};

/* The option table, indexed by PERSISTENCEParameterId. */
extern const struct PERSISTENCEParameterDesc
    PERSISTENCEParameterManager_g_parameterDesc[PERSISTENCE_PARAMETER_COUNT];

struct PERSISTENCEParameterValue {
    int exists;
    /* The argument that followed the option: the argument vector's own text. */
    const char *value;
};

/* The argument vector must outlive the manager. */
struct PERSISTENCEParameterManager {
    int _init;
    struct PERSISTENCEParameterValue _parameterValues[PERSISTENCE_PARAMETER_COUNT];
};

/* The functions below work on the caller's manager only, take no lock and never throw; an int
 * result is 1 on success and 0 on failure, logged. */

/**
 * @brief Parses the command line (argv[0] is the program name).
 * @retval manager the options given, deleted with PERSISTENCEParameterManager_delete.
 * @retval NULL    argc is below 1 or argv NULL (a failed precondition), memory runs out, or the
 *                 command line is bad (the first bad argument is logged).
 */
struct PERSISTENCEParameterManager *PERSISTENCEParameterManager_new(int argc, char **argv);
/**
 * @brief Parses the command line into `*self`; a manager already initialized is kept as it is.
 * @retval 1 parsed.
 * @retval 0 a bad argument (logged), or a NULL argument or argc below 1 (a failed precondition).
 */
int PERSISTENCEParameterManager_initialize(struct PERSISTENCEParameterManager *self, int argc,
                                           char **argv);
/**
 * @brief Looks one option up: `exist` (when not NULL) receives 1 or 0; when the option was given
 *        and `value` is not NULL, a STRING look-up stores the argument's text (const char *,
 *        owned by the manager's argument vector) and an INT look-up its base-10 value (int;
 *        leading blanks and a sign allowed, characters after the digits ignored).
 * @retval 1 looked up (also when the option was not given: `*exist` says so).
 * @retval 0 an INT argument holds no number or one beyond 32 bits (logged as "bad command-line
 *           parameter" with the option's name); or a NULL `self`, an invalid id or type (a
 *           failed precondition).
 */
int PERSISTENCEParameterManager_getParameter(struct PERSISTENCEParameterManager *self, void *value,
                                             int *exist, int parameterId, int parameterType);
/**
 * @brief Marks the manager finalized (it holds nothing to free); a NULL `self` is a failed
 *        precondition.
 */
void PERSISTENCEParameterManager_finalize(struct PERSISTENCEParameterManager *self);
/**
 * @brief Finalizes and frees a manager made by PERSISTENCEParameterManager_new; a NULL `self`
 *        is a failed precondition.
 */
void PERSISTENCEParameterManager_delete(struct PERSISTENCEParameterManager *self);

/* They write to standard output. */
/** @brief The version line, then every option with its description. */
void PERSISTENCEParameterManager_printHelp(const char *programName);
/** @brief The same as PERSISTENCEParameterManager_printHelp. */
void PERSISTENCEParameterManager_printUsage(const char *programName);
/** @brief The product name and its four-part version. */
void PERSISTENCEParameterManager_printVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* qel_persistence_ParameterManager_h */
