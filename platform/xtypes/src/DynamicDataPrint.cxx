/*
 * Renders a value tree as indented text, either as a string for the caller or line by line to a
 * stream. printMember writes a label and decides whether the value follows on the same line or
 * below it, while printValue writes the value and calls printMember again for children. The two
 * recurse into each other until they reach scalars. The stream version formats nothing itself: it
 * takes the finished string and shifts each line to the right.
 */
#include "DynamicDataImpl.hpp"

#include "CBoundary.hpp"
#include <cstdio>
#include <memory>
#include <sstream>

using qel::xtypes::Member;
using qel::xtypes::Node;
using qel::xtypes::resolve;

namespace {

void printValue(std::ostringstream &out, const Node &n, int indent);

void pad(std::ostringstream &out, int indent) {
    for (int i = 0; i < indent; ++i)
        out << "   ";
}

// A scalar stays on the label's line, as in "x: 5". Nested kinds start on the next line, one level
// deeper, and end their own lines. An empty sequence therefore leaves just its label.
void printMember(std::ostringstream &out, const std::string &label, const Node &n, int indent) {
    pad(out, indent);
    out << label << ":";
    // Tested before the value is looked at, since an absent member still has a child node with a
    // default value.
    if (!n.present) {
        out << " <absent>\n";
        return;
    }
    DDS_TCKind k = n.type->kind;
    bool nested = k == DDS_TK_STRUCT || k == DDS_TK_VALUE || k == DDS_TK_UNION ||
                  k == DDS_TK_SEQUENCE || k == DDS_TK_ARRAY;
    if (nested) {
        out << "\n";
        printValue(out, n, indent + 1);
    } else {
        out << " ";
        printValue(out, n, indent);
        out << "\n";
    }
}

// Nested kinds write whole lines with their own padding. Scalars write bare text without a
// newline, which printMember adds.
void printValue(std::ostringstream &out, const Node &n, int indent) {
    const DDS_TypeCode *t = n.type;
    switch (t->kind) {
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE:
        for (size_t i = 0; i < n.kids.size(); ++i)
            printMember(out, t->allMembers[i]->name, n.kids[i], indent);
        break;
    case DDS_TK_UNION:
        pad(out, indent);
        // The discriminator is printed as a number, even when its type is an enum.
        out << "_d: " << n.v.i << "\n";
        // A union's child is always kids[0], while branch indexes the member list. With a negative
        // branch there is no child to print.
        if (n.branch >= 0)
            printMember(out, t->members[n.branch].name, n.kids[0], indent);
        break;
    case DDS_TK_SEQUENCE:
    case DDS_TK_ARRAY:
        for (size_t i = 0; i < n.count(); ++i) {
            std::string label(1, '[');
            label += std::to_string(i);
            label += ']';
            // Packed elements have no child node, so a temporary one is built for each and lives
            // until the call returns.
            if (n.packed())
                printMember(out, label, n.element(i), indent);
            else
                printMember(out, label, n.kids[i], indent);
        }
        break;
    case DDS_TK_STRING:
        out << '"' << n.s << '"';
        break;
    case DDS_TK_WSTRING:
        out << "L\"";
        // Characters outside ASCII are shown as '?', which keeps the output single-byte.
        for (char32_t c : n.ws)
            out << (c < 128 ? static_cast<char>(c) : '?');
        out << '"';
        break;
    case DDS_TK_ENUM: {
        const char *name = nullptr;
        // The search does not stop at a match, so the last of several enumerators with the same
        // ordinal gives the name.
        for (const Member &m : t->members)
            if (m.ordinal == n.v.i)
                name = m.name.c_str();
        // An ordinal without an enumerator is printed as a number. The temporary string lives
        // until the end of this statement, so its c_str() is still valid when written.
        out << (name != nullptr ? name : std::to_string(n.v.i).c_str());
        break;
    }
    case DDS_TK_BOOLEAN:
        out << (n.v.u ? "true" : "false");
        break;
    case DDS_TK_CHAR:
        out << '\'' << static_cast<char>(n.v.i) << '\'';
        break;
    case DDS_TK_FLOAT:
    case DDS_TK_DOUBLE:
        // Default stream precision applies, six significant digits: 0.1234567 comes out as
        // 0.123457.
        out << n.v.d;
        break;
    case DDS_TK_LONGDOUBLE:
        out << static_cast<double>(n.v.ld);
        break;
    case DDS_TK_SHORT:
    case DDS_TK_LONG:
    case DDS_TK_LONGLONG:
    case DDS_TK_INT8:
        out << n.v.i;
        break;
    default:
        // Octets and the unsigned kinds land here and print as numbers, not as characters.
        out << n.v.u;
        break;
    }
}

} // namespace

extern "C" {

// The result is a separate copy that the caller releases with DDS_String_free. Null means there
// was no node or no type to print.
char *DDS_DynamicData_to_string(const DDS_DynamicData *self) try {
    if (self == nullptr || self->node() == nullptr || self->node()->type == nullptr)
        return nullptr;
    std::ostringstream out;
    const DDS_TypeCode *t = self->node()->type;
    // An unnamed type gets no heading, but its members are still indented by one level.
    if (!t->name.empty())
        out << t->name << "\n";
    printValue(out, *self->node(), 1);
    return DDS_String_dup(out.str().c_str());
}
// The function body is a try block, so this macro has to follow it directly to supply the handler.
QEL_XTYPES_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_DynamicData_print(const DDS_DynamicData *self, FILE *fp, int indent) try {
    if (fp == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    // The smart pointer frees the text on every way out, including an exception from the stream
    // below.
    std::unique_ptr<char, void (*)(char *)> text(DDS_DynamicData_to_string(self), &DDS_String_free);
    // Also covers a null self, for which DDS_DynamicData_to_string returns null.
    if (text == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    std::istringstream lines(text.get());
    for (std::string line; std::getline(lines, line);)
        std::fprintf(fp, "%*s%s\n", indent * 3, "", line.c_str());
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

} // extern "C"
