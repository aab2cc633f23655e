/* The parser library's headers are C only: this is the generator's C view of the parse tree.
 * Nodes are opaque; lists are walked with idlgen_next. */
#ifndef idlgen_IdlAccess_h
#define idlgen_IdlAccess_h

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    IDLGEN_MODULE,
    IDLGEN_STRUCT,
    IDLGEN_UNION,
    IDLGEN_ENUM,
    IDLGEN_TYPEDEF,
    IDLGEN_CONST,
    IDLGEN_FORWARD,
    IDLGEN_BASE,
    IDLGEN_STRING,
    IDLGEN_SEQUENCE,
    IDLGEN_OTHER
} idlgen_kind;

/* Base types, as idlgen_base_type reports them. */
typedef enum {
    IDLGEN_BOOL, IDLGEN_CHAR, IDLGEN_OCTET, IDLGEN_INT8, IDLGEN_UINT8, IDLGEN_SHORT, IDLGEN_USHORT,
    IDLGEN_LONG, IDLGEN_ULONG, IDLGEN_LLONG, IDLGEN_ULLONG, IDLGEN_FLOAT, IDLGEN_DOUBLE,
    IDLGEN_UNSUPPORTED
} idlgen_base;

/* Parses text (with #line directives) and returns the parser state, NULL on failure. */
void *idlgen_parse(const char *text);
void idlgen_delete(void *pstate);
const void *idlgen_root(const void *pstate);

idlgen_kind idlgen_kind_of(const void *node);
const void *idlgen_next(const void *node);
const char *idlgen_identifier(const void *node);
const char *idlgen_construct(const void *node);
/* The file named by the #line directive in force where the node starts. */
const char *idlgen_file(const void *node);

const void *idlgen_module_definitions(const void *module);

/* Structs and unions: extensibility 0 final, 1 appendable, 2 mutable. */
int idlgen_extensibility(const void *node);
bool idlgen_hash_autoid(const void *node);
bool idlgen_nested(const void *node);
/* Whether the type is annotated to allow XCDR2 and not XCDR. */
bool idlgen_xcdr2_only(const void *node);
const void *idlgen_struct_base(const void *structure); /* NULL without base */
const void *idlgen_struct_members(const void *structure);
const void *idlgen_member_type(const void *member);
const void *idlgen_member_declarators(const void *member);
bool idlgen_member_key(const void *member);
bool idlgen_member_optional(const void *member);

uint32_t idlgen_declarator_id(const void *declarator);
/* The array dimensions of a declarator: a list of literals, NULL when it is no array. */
const void *idlgen_declarator_dims(const void *declarator);

const void *idlgen_union_discriminator(const void *u);
const void *idlgen_union_cases(const void *u);
const void *idlgen_case_type(const void *c);
const void *idlgen_case_declarator(const void *c);
const void *idlgen_case_labels(const void *c);
bool idlgen_label_is_default(const void *label);
int64_t idlgen_label_value(const void *label);

const void *idlgen_enum_enumerators(const void *e);
uint32_t idlgen_enumerator_value(const void *enumerator);
uint16_t idlgen_enum_bit_bound(const void *e);

const void *idlgen_typedef_type(const void *t);
const void *idlgen_typedef_declarators(const void *t);

const void *idlgen_const_type(const void *c);
const void *idlgen_const_value(const void *c);

idlgen_base idlgen_base_type(const void *node);
bool idlgen_is_wide_string(const void *node);
uint32_t idlgen_bound(const void *node); /* strings and sequences; 0 unbounded */
const void *idlgen_sequence_element(const void *node);

int64_t idlgen_literal_int(const void *literal);
uint64_t idlgen_literal_uint(const void *literal);
double idlgen_literal_double(const void *literal);
bool idlgen_literal_bool(const void *literal);
char idlgen_literal_char(const void *literal);
const char *idlgen_literal_string(const void *literal);

#ifdef __cplusplus
}
#endif

#endif
