#ifndef XTYPES_SQLFILTER_H
#define XTYPES_SQLFILTER_H

/* SQL content-filter expressions over dynamic data: parsed and checked against the type once,
 * then evaluated for many samples. Parameters ("%0", "%1", ...) can be replaced without parsing
 * the expression again. */

#include "xtypes/DynamicData.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DDS_SQLFILTER_NAME "DDSSQL"

typedef struct DDS_SqlFilter DDS_SqlFilter;

/* NULL when the expression or a parameter is invalid for the type; error (if not NULL) then
 * holds the reason, cut to error_size. The type must outlive the filter. */
DDS_SqlFilter *DDS_SqlFilter_new(const DDS_TypeCode *type, const char *expression,
                                 const char *const *parameters, DDS_UnsignedLong parameter_count,
                                 char *error, size_t error_size);
void DDS_SqlFilter_delete(DDS_SqlFilter *self);
/* On failure the previous parameters stay in force. */
DDS_ReturnCode_t DDS_SqlFilter_set_parameters(DDS_SqlFilter *self, const char *const *parameters,
                                              DDS_UnsignedLong parameter_count, char *error,
                                              size_t error_size);
/* Whether the sample passes; a sample of another type never passes. */
DDS_Boolean DDS_SqlFilter_evaluate(const DDS_SqlFilter *self, const DDS_DynamicData *sample);
/* Whether a serialized sample (encapsulation header first) of the filter's type passes. Only the
 * members the expression names are decoded; a buffer that cannot be decoded does not pass. */
DDS_Boolean DDS_SqlFilter_evaluate_cdr(const DDS_SqlFilter *self, const char *buffer,
                                       DDS_UnsignedLong length);

#ifdef __cplusplus
}
#endif

#endif
