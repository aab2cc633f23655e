/*
 * Orders two versions by major, then minor, then release, so 7.2.9 sorts before 7.3.0; a null
 * version sorts before a real one and two nulls are equal.
 */
#include "qel/routing/Infrastructure.h"

extern "C" int QEL_RoutingServiceVersion_compare(const QEL_RoutingServiceVersion *left,
                                                 const QEL_RoutingServiceVersion *right) {
    if (left == nullptr || right == nullptr) {
        return (left != nullptr) - (right != nullptr);
    }
    const DDS_Long l[] = {left->major, left->minor, left->release};
    const DDS_Long r[] = {right->major, right->minor, right->release};
    for (int i = 0; i < 3; ++i) {
        if (l[i] != r[i]) {
            return l[i] < r[i] ? -1 : 1;
        }
    }
    return 0;
}
