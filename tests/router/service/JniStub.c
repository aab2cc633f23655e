/* A Java support library that offers its create function only: the engine must refuse it and
 * keep nothing of it. */
void *ROUTERJNIGlobal_new(const void *classPath, const void *options, int verbosity, int policy);

void *ROUTERJNIGlobal_new(const void *classPath, const void *options, int verbosity, int policy) {
    (void)classPath;
    (void)options;
    (void)verbosity;
    (void)policy;
    static int global;
    return &global;
}
