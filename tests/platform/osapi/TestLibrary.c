/* Loaded by the shared-library tests. */
int qelOsapiTestLibrary_answer(void);

int qelOsapiTestLibrary_answer(void) {
    return 42;
}
