/* Composition of SQL content filters for filter propagation: an output joins the filters of its
 * matched readers by union; an input joins its route's outputs' filters and narrows the result by
 * its own configured filter. A builder always holds one expression and its parameters. */
#ifndef router_ddsAdapter_FilterBuilder_h
#define router_ddsAdapter_FilterBuilder_h

#include "dds/Builtin.h"
#include "dds/DomainParticipant.h"
#include "dds/Infrastructure.h"

/* The two expressions with a meaning of their own, recognised by whole-text comparison only. */
#define ROUTER_FILTER_STOP_BAND_EXPRESSION "5<>5"
#define ROUTER_FILTER_ALL_PASS_EXPRESSION "1=1"

/* Borrowed view of a filter: valid while what it points into is unchanged. A reference "%n" in
 * the expression names element n of the parameters (NULL parameters: none). */
struct ROUTERFilterDescriptor {
    const char *filterClass;
    const char *filterExpression;
    const struct DDS_StringSeq *expressionParameters;
};

int ROUTERFilterDescriptor_fromContentFilterProperty(
    struct ROUTERFilterDescriptor *self, const struct DDS_ContentFilterProperty_t *cftProperty);
int ROUTERFilterDescriptor_equals(const struct ROUTERFilterDescriptor *self,
                                  const struct ROUTERFilterDescriptor *other);

struct ROUTERFilterBuilder {
    int (*_union)(struct ROUTERFilterBuilder *self, const struct ROUTERFilterDescriptor *filter);
    int (*_intersection)(struct ROUTERFilterBuilder *self,
                         const struct ROUTERFilterDescriptor *filter);
    int (*_setStopBand)(struct ROUTERFilterBuilder *self);
    int (*_setAllPass)(struct ROUTERFilterBuilder *self);
    int (*_getFilterDescriptor)(struct ROUTERFilterBuilder *self,
                                struct ROUTERFilterDescriptor *filter);
    void (*_delete)(struct ROUTERFilterBuilder *self);
};

/* A failed operation leaves the composition as it was before the call. */
int ROUTERFilterBuilder_union(struct ROUTERFilterBuilder *self,
                              const struct ROUTERFilterDescriptor *filter);
int ROUTERFilterBuilder_intersection(struct ROUTERFilterBuilder *self,
                                     const struct ROUTERFilterDescriptor *filter);
int ROUTERFilterBuilder_setStopBand(struct ROUTERFilterBuilder *self);
int ROUTERFilterBuilder_setAllPass(struct ROUTERFilterBuilder *self);
/* The descriptor borrows from the builder until its next change. */
int ROUTERFilterBuilder_getFilterDescriptor(struct ROUTERFilterBuilder *self,
                                            struct ROUTERFilterDescriptor *filter);
int ROUTERFilterBuilder_filterDescriptorEquals(struct ROUTERFilterBuilder *self,
                                               const struct ROUTERFilterDescriptor *filter);
void ROUTERFilterBuilder_delete(struct ROUTERFilterBuilder *self);

/* A new SQL builder holds the stop-band expression and no parameters. The composed expression
 * may not exceed expressionLengthMax characters, the parameters parameterCountMax elements, and
 * their texts (each with its terminator) parameterStreamLengthMax bytes. */
struct ROUTERFilterBuilder *ROUTERSqlFilterBuilder_new(int expressionLengthMax,
                                                       int parameterCountMax,
                                                       int parameterStreamLengthMax);
int ROUTERSqlFilterBuilder_isStopBandExpression(const char *filterExpression);
int ROUTERSqlFilterBuilder_isAllPassExpression(const char *filterExpression);

#endif /* router_ddsAdapter_FilterBuilder_h */
