#ifndef XTYPES_DYNAMICDATAJSON_H
#define XTYPES_DYNAMICDATAJSON_H

/* Samples as JSON text, in one dialect that the parser reads back to an equal sample:
 * - a struct is an object of its present members (absent optional members are left out);
 * - a union is an object of its discriminator, "_d" (a number), and its selected branch, if any;
 * - sequences and arrays are arrays (a multi-dimensional array is one flat array);
 * - strings, wide strings, characters and wide characters are strings (UTF-8 in, \u escapes for
 *   wide characters beyond ASCII); enumerations are their enumerator's name; booleans are
 *   true/false; integers are numbers written in full;
 * - floating-point values are numbers precise enough to read back the same value, and the
 *   strings "NaN", "Infinity" and "-Infinity" for what JSON numbers cannot hold.
 * The text is compact: no blanks between tokens. */

#include "xtypes/DynamicData.h"

#ifdef __cplusplus
extern "C" {
#endif

/* buffer NULL: *length becomes the length of the text (without its terminating NUL). Otherwise
 * *length is the room in buffer on entry; the text and a NUL are written and *length becomes
 * the text's length, or, when the room is too small, DDS_RETCODE_OUT_OF_RESOURCES and *length
 * the room needed (the text's length and one). */
DDS_ReturnCode_t DDS_DynamicDataFormatter_to_json(const DDS_DynamicData *data, char *buffer,
                                                  DDS_UnsignedLong *length);
/* Replaces the sample's value with the one in the text. On failure the sample is left as it was
 * and DDS_DynamicData_get_last_error says why. */
DDS_ReturnCode_t DDS_DynamicDataFormatter_from_json(DDS_DynamicData *data, const char *json);

#ifdef __cplusplus
}
#endif

#endif
