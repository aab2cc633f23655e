#pragma once

// Inside view of dynamic data: a tree of values that mirrors the type.

#include "xtypes/DynamicData.h"

#include "TypeCodeImpl.hpp"

#include <string>
#include <vector>

namespace qel::xtypes {

// Bytes one element of a collection of primitives takes in packed storage: the size of the type
// its accessors use (DDS_Long, DDS_Wchar, DDS_LongDouble, ...); 0 for element types kept as
// nodes.
size_t packedWidth(const DDS_TypeCode *element);

struct Node {
    const DDS_TypeCode *type = nullptr; // aliases resolved
    union {
        int64_t i;
        uint64_t u;
        double d;
        long double ld;
    } v{};
    // String; the elements of a collection of primitives, packed in the host's representation
    // (packedWidth bytes each): a large sample costs its bytes, not a node per element.
    std::string s;
    std::u32string ws;      // wstring
    std::vector<Node> kids; // struct members (allMembers order), other elements, union branch
    int32_t branch = -1;    // union: selected index in members, -1 none; discriminator in v.i
    bool present = true;    // optional members

    explicit Node(const DDS_TypeCode *tc = nullptr) { init(tc); }
    // Default value of the type: zeros, empty strings and sequences, first enumerator,
    // optional members absent.
    void init(const DDS_TypeCode *tc);
    // Union: sets the discriminator and default-initialises the branch it selects.
    void selectDiscriminator(int64_t disc);

    // A sequence or array whose elements are packed in s.
    bool packed() const;
    // Elements of a sequence or array.
    size_t count() const;
    // A packed element as a node of its own, and back.
    Node element(size_t index) const;
    void setElement(size_t index, const Node &value);
    // A packed sequence of that many elements; new ones are zero, the default of every
    // primitive.
    void resizeElements(size_t count);
};

bool nodesEqual(const Node &a, const Node &b);

} // namespace qel::xtypes

struct DDS_DynamicData {
    const DDS_TypeCode *type = nullptr;    // as given (may be an alias), or the bound member's
    const DDS_TypeCode *ownType = nullptr; // as given to DDS_DynamicData_new
    qel::xtypes::Node root;
    bool hasRoot = false; // made with a type
    // A bound holder finds its member again on every access, from the sample it is bound to,
    // so a member that went away (union branch switched, sequence shortened, sample cleared or
    // deleted) is reported instead of touched.
    struct Step {
        uint32_t index;           // in the parent node's kids
        const DDS_TypeCode *type; // resolved type the node must still have
    };
    DDS_DynamicData *boundTo = nullptr;
    std::vector<Step> path;
    std::vector<DDS_DynamicData *> holders; // bound to this sample
    mutable std::string lastError;

    DDS_DynamicData() = default;
    DDS_DynamicData(const DDS_DynamicData &) = delete;
    DDS_DynamicData &operator=(const DDS_DynamicData &) = delete;
    ~DDS_DynamicData();

    // The node this sample or holder stands for; NULL for an unbound holder or a lost member.
    qel::xtypes::Node *node() const;
    void detach();
};
