/* Sums of the counts the service reports over its participants, groups and topics. A count
 * below 0 means "cannot tell": the sum is -1 then. C++ only. */
#ifndef persistence_common_Counts_h
#define persistence_common_Counts_h

#include <limits>

/* sum + count, saturated at the type's maximum; -1 when either is below 0. */
template <typename Int> Int PERSISTENCECount_add(Int sum, Int count) {
    if (sum < 0 || count < 0) {
        return -1;
    }
    return count > std::numeric_limits<Int>::max() - sum ? std::numeric_limits<Int>::max()
                                                         : sum + count;
}

/* The sum of `count(item)` over `items`; -1 as soon as an item cannot tell. */
template <typename Int, typename Items, typename Count>
Int PERSISTENCECount_sum(const Items &items, Count count) {
    Int sum = 0;
    for (auto item : items) {
        sum = PERSISTENCECount_add<Int>(sum, count(item));
        if (sum < 0) {
            return -1;
        }
    }
    return sum;
}

#endif /* persistence_common_Counts_h */
