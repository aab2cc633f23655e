/* String helpers: DDS wildcard patterns, separator-separated name lists, whole-text conversions. */
#ifndef reda_String_h
#define reda_String_h

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of REDAString_fnmatch (those of fnmatch(3)). */
#define REDA_STRING_FNM_NOESCAPE 0x02
#define REDA_STRING_FNM_PATHNAME 0x01
#define REDA_STRING_FNM_PERIOD 0x04
/* Result of REDAString_fnmatch when the text does not match. */
#define REDA_STRING_FNM_NOMATCH 1

/* Matches the whole `text` against the shell-style `pattern` ('*', '?', '[...]', '\' escapes
 * unless REDA_STRING_FNM_NOESCAPE). Like fnmatch(3): 0 when it matches, REDA_STRING_FNM_NOMATCH
 * otherwise (also for NULL arguments). With flags 0, '*' matches every character. */
int REDAString_fnmatch(const char *pattern, const char *text, int flags);

/* 1 when `text` holds a wildcard character ('*', '?' or '['), else 0. */
int REDAString_isPattern(const char *text);

/* 1 when some element of `left` matches some element of `right`, each a list of names separated
 * by `separator`. Two elements match when they are equal, or when exactly one of them is a
 * pattern and it matches the other one; two patterns never match each other. The empty list ""
 * is one empty name, which matches itself (and any pattern matching the empty text). Blanks
 * around an element are not part of it, so "A, B" lists "A" and "B". */
int REDAString_hasMatchingElement(const char *left, const char *right, char separator);

/* Boolean text: "true", "false", "1", "0", "yes", "no", letters in any case, with blanks around
 * allowed. 1 with *value set to 1 or 0; 0 (and *value untouched) for any other text. */
int REDAString_strToBoolean(const char *text, int *value);

/* Compares ignoring ASCII case; negative, zero or positive. NULL orders before any text. */
int REDAString_iCompare(const char *left, const char *right);

/* Decimal integer texts (sign allowed for the signed form, blanks around allowed). 1 when the
 * whole text is a number that fits; 0 otherwise, with *value untouched. */
int REDAString_strToLong(const char *text, long *value);
int REDAString_strToUnsignedLong(const char *text, unsigned long *value);

/* Removes leading and trailing white space in place. 1, or 0 for NULL. */
int REDAString_trim(char *text);

#ifdef __cplusplus
}
#endif

#endif /* reda_String_h */
