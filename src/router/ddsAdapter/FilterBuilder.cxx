/*
 * Composes content filters as SQL text, by union or intersection, together with their numbered
 * parameters. Callers hold a table of function pointers, and the public wrappers dispatch through
 * it to the SQL builder behind. Stop-band and all-pass are settled by shortcuts; other filters go
 * through applyOperator, which builds a candidate, checks it against the limits and only then
 * commits it, so a failed step leaves the former expression and parameters in place. Nothing here
 * locks, so callers must serialise access to a builder.
 */
#include "router/ddsAdapter/FilterBuilder.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "router/ddsAdapter/DdsLog.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_ADAPTER

namespace {

struct ROUTERSqlFilterBuilder {
    ROUTERFilterBuilder _base; /* first: the builder's address is the table's */
    size_t expressionLengthMax = 0;
    size_t parameterCountMax = 0;
    size_t parameterStreamLengthMax = 0;
    // A new builder lets nothing through, which is the neutral start for unions. An intersection
    // with it stays stop-band, so to intersect filters the builder has to be set to all-pass
    // first.
    std::string expression = ROUTER_FILTER_STOP_BAND_EXPRESSION;
    std::vector<std::string> parameters;
    struct DDS_StringSeq parameterSeq; /* copies of `parameters`, handed out in descriptors */
};

ROUTERSqlFilterBuilder *sqlOf(ROUTERFilterBuilder *builder) {
    return reinterpret_cast<ROUTERSqlFilterBuilder *>(builder);
}

/* A composition candidate: built aside and committed only when every step succeeded. */
struct Composition {
    std::string expression;
    std::vector<std::string> parameters;
};

// Copies the parameters so that they outlive the filter they come from. A null sequence gives an
// empty list and a null parameter an empty string, which keeps the positions, and so the %n
// references, unchanged.
std::vector<std::string> parametersOf(const ROUTERFilterDescriptor *filter) {
    std::vector<std::string> out;
    const DDS_StringSeq *seq = filter->expressionParameters;
    DDS_Long length = seq != nullptr ? DDS_StringSeq_get_length(seq) : 0;
    for (DDS_Long i = 0; i < length; ++i) {
        const char *text = *DDS_StringSeq_get_reference(seq, i);
        out.emplace_back(text != nullptr ? text : "");
    }
    return out;
}

/* Copies `expression` with every parameter reference "%n" outside quoted literals rewritten to
 * "%(bias + n)": a reference keeps naming its own parameter once the parameters are appended
 * after `bias` others. Fails on a "%" without digits and on a reference beyond `count`. */
bool renumber(const char *expression, size_t bias, size_t count, std::string *out) {
    // With bias 2 and count 2, "a = %1 OR b = '%0'" becomes "a = %3 OR b = '%0'": the reference
    // moves by two and the quoted text is left alone. On failure `out` may already hold part of
    // the text, so callers have to drop it.
    bool quoted = false;
    for (const char *p = expression; *p != '\0'; ++p) {
        if (*p == '\'') {
            quoted = !quoted; /* an escaped quote ('') closes and reopens */
        }
        if (quoted || *p != '%') {
            out->push_back(*p);
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(p[1]))) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_PRECONDITION_FAILURE_s,
                                "!isdigit(*parameterEnd)");
            return false;
        }
        size_t index = 0;
        while (std::isdigit(static_cast<unsigned char>(p[1]))) {
            ++p;
            index = index * 10 + static_cast<size_t>(*p - '0');
            // Tested after each digit, which also keeps index from overflowing on a long number:
            // with 12 parameters, %11 passes as 1 and then 11, while %12 fails at its second
            // digit. Without parameters any reference fails.
            if (index >= count) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                    "parameter reference within the filter's parameters");
                return false;
            }
        }
        out->push_back('%');
        out->append(std::to_string(bias + index));
    }
    return true;
}

bool fits(ROUTERSqlFilterBuilder *self, const Composition &next) {
    if (next.expression.size() > self->expressionLengthMax) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "composed expression within the maximum length");
        return false;
    }
    if (next.parameters.size() > self->parameterCountMax) {
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_FILTER_TOO_MANY_PARAMETERS_sdd,
                            "ROUTERSqlParameterHandler_appendParameters",
                            static_cast<int>(next.parameters.size()),
                            static_cast<int>(self->parameterCountMax));
        return false;
    }
    // Each text counts with one more for its end, on top of a single one for the whole stream:
    // "10" and "'RED'" need 1 + 3 + 6 = 10. Without parameters the need is 1.
    size_t stream = 1;
    for (const std::string &text : next.parameters) {
        stream += text.size() + 1;
    }
    if (stream > self->parameterStreamLengthMax) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "parameter in stream");
        return false;
    }
    return true;
}

// The sequence is filled first because that step can report failure; expression and parameters are
// replaced only once the copies exist. `texts` points into next.parameters, so it must be used
// before the move.
bool commit(ROUTERSqlFilterBuilder *self, Composition &&next) {
    std::vector<const char *> texts;
    for (const std::string &text : next.parameters) {
        texts.push_back(text.c_str());
    }
    if (!DDS_StringSeq_from_array(&self->parameterSeq, texts.data(),
                                  static_cast<DDS_Long>(texts.size()))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "set new length of parameter sequence");
        /* The copies must keep matching the kept parameters. */
        std::vector<const char *> kept;
        for (const std::string &text : self->parameters) {
            kept.push_back(text.c_str());
        }
        DDS_StringSeq_from_array(&self->parameterSeq, kept.data(),
                                 static_cast<DDS_Long>(kept.size()));
        return false;
    }
    self->expression = std::move(next.expression);
    self->parameters = std::move(next.parameters);
    return true;
}

// Replaces the composition by an expression without parameters. The old parameters go too, so the
// next filter's references start at %0 again.
bool setExpression(ROUTERSqlFilterBuilder *self, const char *expression) {
    return commit(self, Composition{expression, {}});
}

/* "(current) operator (filter renumbered)", or the filter alone over a trivial composition. */
int applyOperator(ROUTERSqlFilterBuilder *self, const char *op,
                  const ROUTERFilterDescriptor *filter) {
    std::vector<std::string> appended = parametersOf(filter);
    Composition next;
    // sqlUnion and sqlIntersection have dealt with the other trivial cases, so what is left is a
    // stop-band under a union or an all-pass under an intersection. In both the result is the
    // filter itself.
    if (ROUTERSqlFilterBuilder_isStopBandExpression(self->expression.c_str()) ||
        ROUTERSqlFilterBuilder_isAllPassExpression(self->expression.c_str())) {
        std::string checked;
        // With a bias of 0 the numbers do not move; the call is made to refuse a filter with bad
        // references, and its output is dropped.
        if (!renumber(filter->filterExpression, 0, appended.size(), &checked)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "replace composed filter expression");
            return 0;
        }
        next.expression = filter->filterExpression;
        next.parameters = std::move(appended);
    } else {
        // The parentheses keep AND from binding tighter than OR across the two parts. A current "x
        // > %0" with {"10"} and a filter "y < %0 OR z = %1" with {"5", "7"} give, for a union, "(x
        // > %0) OR (y < %1 OR z = %2)" with {"10", "5", "7"}.
        next.expression = "(" + self->expression + ")" + op + "(";
        if (!renumber(filter->filterExpression, self->parameters.size(), appended.size(),
                      &next.expression)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "append expression");
            return 0;
        }
        next.expression.push_back(')');
        next.parameters = self->parameters;
        next.parameters.insert(next.parameters.end(), appended.begin(), appended.end());
    }
    if (!fits(self, next) || !commit(self, std::move(next))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "append expression parameters to composed sequence");
        return 0;
    }
    return 1;
}

int sqlUnion(ROUTERFilterBuilder *builder, const ROUTERFilterDescriptor *filter) {
    ROUTERLog_preconditionNull(SUBMODULE, builder, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, filter, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, filter->filterExpression, return 0);
    ROUTERSqlFilterBuilder *self = sqlOf(builder);
    // A union with stop-band adds nothing, and all-pass cannot be widened. These shortcuts also
    // keep the expression from growing towards its limit without need.
    if (ROUTERSqlFilterBuilder_isStopBandExpression(filter->filterExpression) ||
        ROUTERSqlFilterBuilder_isAllPassExpression(self->expression.c_str())) {
        return 1;
    }
    if (ROUTERSqlFilterBuilder_isAllPassExpression(filter->filterExpression)) {
        return setExpression(self, ROUTER_FILTER_ALL_PASS_EXPRESSION) ? 1 : 0;
    }
    if (!applyOperator(self, " OR ", filter)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "apply union operator against specified filter descriptor");
        return 0;
    }
    return 1;
}

int sqlIntersection(ROUTERFilterBuilder *builder, const ROUTERFilterDescriptor *filter) {
    ROUTERLog_preconditionNull(SUBMODULE, builder, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, filter, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, filter->filterExpression, return 0);
    ROUTERSqlFilterBuilder *self = sqlOf(builder);
    // Mirrors the union: all-pass is the neutral filter and stop-band the absorbing one. Once
    // stop-band, the builder stays so under further intersections.
    if (ROUTERSqlFilterBuilder_isAllPassExpression(filter->filterExpression) ||
        ROUTERSqlFilterBuilder_isStopBandExpression(self->expression.c_str())) {
        return 1;
    }
    if (ROUTERSqlFilterBuilder_isStopBandExpression(filter->filterExpression)) {
        return setExpression(self, ROUTER_FILTER_STOP_BAND_EXPRESSION) ? 1 : 0;
    }
    if (!applyOperator(self, " AND ", filter)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "apply intersection operator against specified filter descriptor");
        return 0;
    }
    return 1;
}

int sqlSetStopBand(ROUTERFilterBuilder *builder) {
    ROUTERLog_preconditionNull(SUBMODULE, builder, return 0);
    if (!setExpression(sqlOf(builder), ROUTER_FILTER_STOP_BAND_EXPRESSION)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set expression to stop-band");
        return 0;
    }
    return 1;
}

int sqlSetAllPass(ROUTERFilterBuilder *builder) {
    ROUTERLog_preconditionNull(SUBMODULE, builder, return 0);
    if (!setExpression(sqlOf(builder), ROUTER_FILTER_ALL_PASS_EXPRESSION)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set expression to all-pass");
        return 0;
    }
    return 1;
}

// Lends the builder's own text and sequence and copies nothing. The next union, intersection or
// reset may move or free them, so use the descriptor before that and under the same lock.
int sqlGetFilterDescriptor(ROUTERFilterBuilder *builder, ROUTERFilterDescriptor *filter) {
    ROUTERLog_preconditionNull(SUBMODULE, builder, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, filter, return 0);
    ROUTERSqlFilterBuilder *self = sqlOf(builder);
    filter->filterClass = DDS_SQLFILTER_NAME;
    filter->filterExpression = self->expression.c_str();
    filter->expressionParameters = &self->parameterSeq;
    return 1;
}

void sqlDelete(ROUTERFilterBuilder *builder) {
    if (builder == nullptr) {
        return;
    }
    ROUTERSqlFilterBuilder *self = sqlOf(builder);
    DDS_StringSeq_finalize(&self->parameterSeq);
    qel::osapi::freeObject(self);
}

} // namespace

// Borrows the property's strings and sequence, so the property must outlive the descriptor and
// stay unchanged meanwhile. The expression may come out null, which union and intersection refuse,
// so callers have to check for it.
int ROUTERFilterDescriptor_fromContentFilterProperty(
    struct ROUTERFilterDescriptor *self, const struct DDS_ContentFilterProperty_t *cftProperty) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cftProperty, return 0);
    self->filterClass = cftProperty->filter_class_name;
    self->filterExpression = cftProperty->filter_expression;
    self->expressionParameters = &cftProperty->expression_parameters;
    return 1;
}

// Compares text, not meaning: "x>5" and "x > 5" are different. A null and an empty parameter
// sequence are equal, as are a null and an empty parameter. A missing class or expression gives 0.
int ROUTERFilterDescriptor_equals(const struct ROUTERFilterDescriptor *self,
                                  const struct ROUTERFilterDescriptor *other) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, other, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->filterClass, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, other->filterClass, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->filterExpression, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, other->filterExpression, return 0);
    return std::strcmp(self->filterClass, other->filterClass) == 0 &&
           std::strcmp(self->filterExpression, other->filterExpression) == 0 &&
           parametersOf(self) == parametersOf(other);
}

int ROUTERFilterBuilder_union(struct ROUTERFilterBuilder *self,
                              const struct ROUTERFilterDescriptor *filter) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_union(self, filter);
}

int ROUTERFilterBuilder_intersection(struct ROUTERFilterBuilder *self,
                                     const struct ROUTERFilterDescriptor *filter) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_intersection(self, filter);
}

int ROUTERFilterBuilder_setStopBand(struct ROUTERFilterBuilder *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_setStopBand(self);
}

int ROUTERFilterBuilder_setAllPass(struct ROUTERFilterBuilder *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_setAllPass(self);
}

int ROUTERFilterBuilder_getFilterDescriptor(struct ROUTERFilterBuilder *self,
                                            struct ROUTERFilterDescriptor *filter) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_getFilterDescriptor(self, filter);
}

// A 0 means either different or not comparable, for example when the given filter has no class;
// the result does not tell these apart.
int ROUTERFilterBuilder_filterDescriptorEquals(struct ROUTERFilterBuilder *self,
                                               const struct ROUTERFilterDescriptor *filter) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, filter, return 0);
    ROUTERFilterDescriptor own{};
    if (!ROUTERFilterBuilder_getFilterDescriptor(self, &own)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "Filter Descriptor");
        return 0;
    }
    return ROUTERFilterDescriptor_equals(&own, filter);
}

void ROUTERFilterBuilder_delete(struct ROUTERFilterBuilder *self) {
    if (self != nullptr) {
        self->_delete(self);
    }
}

namespace {

int initializeSqlBuilder(ROUTERSqlFilterBuilder *self, int expressionLengthMax,
                         int parameterCountMax, int parameterStreamLengthMax) {
    // The functions are assigned by position. sqlUnion and sqlIntersection share a signature, as
    // do the two setters, so the compiler would accept them swapped.
    self->_base = {sqlUnion,      sqlIntersection,        sqlSetStopBand,
                   sqlSetAllPass, sqlGetFilterDescriptor, sqlDelete};
    self->expressionLengthMax = static_cast<size_t>(expressionLengthMax);
    self->parameterCountMax = static_cast<size_t>(parameterCountMax);
    self->parameterStreamLengthMax = static_cast<size_t>(parameterStreamLengthMax);
    DDS_StringSeq_initialize(&self->parameterSeq);
    return 1;
}

} // namespace

struct ROUTERFilterBuilder *ROUTERSqlFilterBuilder_new(int expressionLengthMax,
                                                       int parameterCountMax,
                                                       int parameterStreamLengthMax) {
    // The conditions name what is refused. A negative limit would become a huge size_t and switch
    // its check in fits off. A stream limit of 1 is the least fits can meet, and it admits only
    // compositions without parameters, as does a parameter count of 0.
    ROUTERLog_precondition(SUBMODULE, expressionLengthMax < 4, return nullptr);
    ROUTERLog_precondition(SUBMODULE, parameterCountMax < 0, return nullptr);
    ROUTERLog_precondition(SUBMODULE, parameterStreamLengthMax < 1, return nullptr);
    ROUTERSqlFilterBuilder *self = qel::osapi::newObject(
        ROUTERLog_path(SUBMODULE), "ROUTERSqlFilterBuilder",
        qel::osapi::OutOfMemory::named(QEL_LOG_INIT_FAILURE_s, "ROUTERSqlFilterBuilder"),
        initializeSqlBuilder, expressionLengthMax, parameterCountMax, parameterStreamLengthMax);
    return self != nullptr ? &self->_base : nullptr;
}

// Only the exact text counts. A filter that is always false but written otherwise is composed like
// an ordinary one, at the cost of a longer expression.
int ROUTERSqlFilterBuilder_isStopBandExpression(const char *filterExpression) {
    ROUTERLog_preconditionNull(SUBMODULE, filterExpression, return 0);
    return std::strcmp(filterExpression, ROUTER_FILTER_STOP_BAND_EXPRESSION) == 0;
}

int ROUTERSqlFilterBuilder_isAllPassExpression(const char *filterExpression) {
    ROUTERLog_preconditionNull(SUBMODULE, filterExpression, return 0);
    return std::strcmp(filterExpression, ROUTER_FILTER_ALL_PASS_EXPRESSION) == 0;
}
