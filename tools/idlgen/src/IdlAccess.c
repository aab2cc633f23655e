/*
 * Turns the typed tree of the IDL parser library into plain calls on void pointers, so that C++
 * code can read it without the library's C headers. A caller parses the text, takes the root, asks
 * idlgen_kind_of what each node is and then uses the accessors for that kind. The casts are not
 * verified, so a node of the wrong kind is read with a foreign layout. Nodes and the names read
 * from them belong to the parser state, so idlgen_delete must come after their last use.
 */
#include "IdlAccess.h"

#include "idl/processor.h"
#include "idl/tree.h"

void *idlgen_parse(const char *text) {
    idl_pstate_t *pstate = NULL;
    if (idl_create_pstate(IDL_FLAG_ANNOTATIONS | IDL_FLAG_EXTENDED_DATA_TYPES |
                              IDL_FLAG_CASE_SENSITIVE,
                          NULL, &pstate) != IDL_RETCODE_OK)
        return NULL;
    /* Must be set before the parse, which applies it to types that carry no extensibility
       annotation of their own. */
    pstate->config.default_extensibility = IDL_APPENDABLE;
    if (idl_parse_string(pstate, text) != IDL_RETCODE_OK) {
        /* The state exists even when the text is rejected, and the caller gets only NULL, so it
           has to be released here. */
        idl_delete_pstate(pstate);
        return NULL;
    }
    return pstate;
}

void idlgen_delete(void *pstate) { idl_delete_pstate(pstate); }

const void *idlgen_root(const void *pstate) { return ((const idl_pstate_t *)pstate)->root; }

/* The first matching test decides the kind, so the order matters should a node satisfy two of
   them. A node that satisfies none becomes IDLGEN_OTHER. */
idlgen_kind idlgen_kind_of(const void *node) {
    if (idl_is_module(node))
        return IDLGEN_MODULE;
    if (idl_is_struct(node))
        return IDLGEN_STRUCT;
    if (idl_is_union(node))
        return IDLGEN_UNION;
    if (idl_is_enum(node))
        return IDLGEN_ENUM;
    if (idl_is_typedef(node))
        return IDLGEN_TYPEDEF;
    if (idl_is_const(node))
        return IDLGEN_CONST;
    if (idl_is_forward(node))
        return IDLGEN_FORWARD;
    if (idl_is_base_type(node))
        return IDLGEN_BASE;
    if (idl_is_string(node))
        return IDLGEN_STRING;
    if (idl_is_sequence(node))
        return IDLGEN_SEQUENCE;
    return IDLGEN_OTHER;
}

const void *idlgen_next(const void *node) { return idl_next(node); }
const char *idlgen_identifier(const void *node) { return idl_identifier(node); }
const char *idlgen_construct(const void *node) { return idl_construct(node); }

const char *idlgen_file(const void *node) {
    const idl_location_t *loc = idl_location(node);
    /* A location without a file gives an empty string, so callers can compare the result without a
       null test. */
    return loc->first.file != NULL ? loc->first.file->name : "";
}

const void *idlgen_module_definitions(const void *module) {
    return ((const idl_module_t *)module)->definitions;
}

/* Each kind stores the field in its own struct, so the kind is tested before the cast. Whatever is
   neither struct nor union is read as an enum. The number is passed on unchanged, so the parser's
   constants must match the 0, 1 and 2 promised in the header. */
int idlgen_extensibility(const void *node) {
    if (idl_is_struct(node))
        return (int)((const idl_struct_t *)node)->extensibility.value;
    if (idl_is_union(node))
        return (int)((const idl_union_t *)node)->extensibility.value;
    return (int)((const idl_enum_t *)node)->extensibility.value;
}

/* Takes a struct or a union only: anything that is not a struct is read as a union, as in
   idlgen_nested. */
bool idlgen_hash_autoid(const void *node) {
    if (idl_is_struct(node))
        return ((const idl_struct_t *)node)->autoid.value == IDL_HASH;
    return ((const idl_union_t *)node)->autoid.value == IDL_HASH;
}

bool idlgen_nested(const void *node) {
    if (idl_is_struct(node))
        return ((const idl_struct_t *)node)->nested.value;
    return ((const idl_union_t *)node)->nested.value;
}

bool idlgen_xcdr2_only(const void *node) {
    const void *annotation;
    allowable_data_representations_t value;
    if (idl_is_struct(node)) {
        annotation = ((const idl_struct_t *)node)->data_representation.annotation;
        value = ((const idl_struct_t *)node)->data_representation.value;
    } else {
        annotation = ((const idl_union_t *)node)->data_representation.annotation;
        value = ((const idl_union_t *)node)->data_representation.value;
    }
    /* Without an annotation the answer is false, whatever the value holds. Flags for XCDR1 and
       XCDR2 together also give false, while XCDR2 without XCDR1 gives true. */
    return annotation != NULL && (value & IDL_DATAREPRESENTATION_FLAG_XCDR1) == 0 &&
           (value & IDL_DATAREPRESENTATION_FLAG_XCDR2) != 0;
}

const void *idlgen_struct_base(const void *structure) {
    const idl_struct_t *s = structure;
    return s->inherit_spec != NULL ? s->inherit_spec->base : NULL;
}

const void *idlgen_struct_members(const void *structure) {
    return ((const idl_struct_t *)structure)->members;
}

const void *idlgen_member_type(const void *member) {
    return ((const idl_member_t *)member)->type_spec;
}

/* One member can declare several names: "long a, b[3];" is a single member with two declarators.
   Type, key and optional are therefore read from the member, but id and dimensions from each
   declarator. */
const void *idlgen_member_declarators(const void *member) {
    return ((const idl_member_t *)member)->declarators;
}

bool idlgen_member_key(const void *member) { return ((const idl_member_t *)member)->key.value; }

bool idlgen_member_optional(const void *member) {
    return ((const idl_member_t *)member)->optional.value;
}

uint32_t idlgen_declarator_id(const void *declarator) {
    return ((const idl_declarator_t *)declarator)->id.value;
}

const void *idlgen_declarator_dims(const void *declarator) {
    /* For "long m[2][3]" this is the literal 2, whose successor by idlgen_next is the literal 3. */
    return idl_is_array(declarator) ? ((const idl_declarator_t *)declarator)->const_expr : NULL;
}

const void *idlgen_union_discriminator(const void *u) {
    /* The switch type specification is a node that wraps the discriminator, so one more step leads
       to the type itself. */
    return ((const idl_union_t *)u)->switch_type_spec->type_spec;
}

const void *idlgen_union_cases(const void *u) { return ((const idl_union_t *)u)->cases; }
const void *idlgen_case_type(const void *c) { return ((const idl_case_t *)c)->type_spec; }
const void *idlgen_case_declarator(const void *c) { return ((const idl_case_t *)c)->declarator; }
const void *idlgen_case_labels(const void *c) { return ((const idl_case_t *)c)->labels; }
bool idlgen_label_is_default(const void *label) {
    /* Compares the whole mask instead of testing a bit, so a label whose mask has other bits set
       does not count as default. */
    return idl_mask(label) == IDL_DEFAULT_CASE_LABEL;
}
int64_t idlgen_label_value(const void *label) { return idl_case_label_intvalue(label); }

const void *idlgen_enum_enumerators(const void *e) {
    return ((const idl_enum_t *)e)->enumerators;
}
uint32_t idlgen_enumerator_value(const void *enumerator) {
    return ((const idl_enumerator_t *)enumerator)->value.value;
}
uint16_t idlgen_enum_bit_bound(const void *e) { return ((const idl_enum_t *)e)->bit_bound.value; }

const void *idlgen_typedef_type(const void *t) { return ((const idl_typedef_t *)t)->type_spec; }
const void *idlgen_typedef_declarators(const void *t) {
    return ((const idl_typedef_t *)t)->declarators;
}

const void *idlgen_const_type(const void *c) { return ((const idl_const_t *)c)->type_spec; }
const void *idlgen_const_value(const void *c) { return ((const idl_const_t *)c)->const_expr; }

/* The two spellings of an integer type meet in one value, so short and int16 both give
   IDLGEN_SHORT. Types without a case, such as long double, come back as IDLGEN_UNSUPPORTED for the
   caller to handle. */
idlgen_base idlgen_base_type(const void *node) {
    switch (idl_type(node)) {
    case IDL_BOOL: return IDLGEN_BOOL;
    case IDL_CHAR: return IDLGEN_CHAR;
    case IDL_OCTET: return IDLGEN_OCTET;
    case IDL_INT8: return IDLGEN_INT8;
    case IDL_UINT8: return IDLGEN_UINT8;
    case IDL_SHORT: case IDL_INT16: return IDLGEN_SHORT;
    case IDL_USHORT: case IDL_UINT16: return IDLGEN_USHORT;
    case IDL_LONG: case IDL_INT32: return IDLGEN_LONG;
    case IDL_ULONG: case IDL_UINT32: return IDLGEN_ULONG;
    case IDL_LLONG: case IDL_INT64: return IDLGEN_LLONG;
    case IDL_ULLONG: case IDL_UINT64: return IDLGEN_ULLONG;
    case IDL_FLOAT: return IDLGEN_FLOAT;
    case IDL_DOUBLE: return IDLGEN_DOUBLE;
    default: return IDLGEN_UNSUPPORTED;
    }
}

bool idlgen_is_wide_string(const void *node) { return idl_type(node) == IDL_WSTRING; }
uint32_t idlgen_bound(const void *node) { return idl_bound(node); }
const void *idlgen_sequence_element(const void *node) {
    return ((const idl_sequence_t *)node)->type_spec;
}

/* The literal's type selects the union field to read. Signed fields keep their sign when widened:
   an int8 of -1 stays -1, while a uint8 of 255 stays 255. */
int64_t idlgen_literal_int(const void *literal) {
    const idl_literal_t *l = literal;
    switch (idl_type(l)) {
    case IDL_INT8: return l->value.int8;
    case IDL_UINT8: case IDL_OCTET: return l->value.uint8;
    case IDL_SHORT: case IDL_INT16: return l->value.int16;
    case IDL_USHORT: case IDL_UINT16: return l->value.uint16;
    case IDL_LONG: case IDL_INT32: return l->value.int32;
    case IDL_ULONG: case IDL_UINT32: return l->value.uint32;
    case IDL_LLONG: case IDL_INT64: return l->value.int64;
    /* Unsigned 64-bit values above the int64_t maximum turn negative here. */
    default: return (int64_t)l->value.uint64;
    }
}
/* The cast back restores large values: 18446744073709551615 passes through idlgen_literal_int as
   -1 and returns to the same number. */
uint64_t idlgen_literal_uint(const void *literal) { return (uint64_t)idlgen_literal_int(literal); }
double idlgen_literal_double(const void *literal) {
    const idl_literal_t *l = literal;
    /* Any type other than float is read as a double, so callers must pass only floating-point
       literals. */
    return idl_type(l) == IDL_FLOAT ? (double)l->value.flt : l->value.dbl;
}
bool idlgen_literal_bool(const void *literal) { return ((const idl_literal_t *)literal)->value.bln; }
char idlgen_literal_char(const void *literal) { return ((const idl_literal_t *)literal)->value.chr; }
const char *idlgen_literal_string(const void *literal) {
    return ((const idl_literal_t *)literal)->value.str;
}
