/*
 * Finds the reference name nearest to a text by computing the edit distance to each one in turn
 * and keeping the smallest. Lengths and edits count bytes, and case matters.
 */
#include "apputils/NameValidation.h"

#include "AppUtilsLog.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Levenshtein distance over one reusable row pair.
int editDistance(const std::string &a, const std::string &b, std::vector<int> &previous,
                 std::vector<int> &current) {
    previous.resize(b.size() + 1);
    current.resize(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        // Row zero: making the first j characters of b from nothing takes j insertions. It also
        // overwrites what the previous reference left in the row.
        previous[j] = static_cast<int>(j);
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            // The cheapest of deleting from a, inserting from b, and keeping or replacing a
            // character. Two swapped letters cost 2, as in "reliabel" against "reliable".
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    // The swap leaves the newest row in previous. With an empty a no row was added, and row zero
    // gives the length of b.
    return previous[b.size()];
}

} // namespace

extern "C" {

int APPUTILSNameValidation_findClosest(const char *text, const char *const *references,
                                       int referenceCount, int *distance) try {
    if (text == nullptr || references == nullptr || referenceCount <= 0) {
        return -1;
    }
    try {
        const std::string a(text);
        std::vector<int> previous, current;
        int best = -1;
        int bestDistance = 0;
        for (int r = 0; r < referenceCount; ++r) {
            const std::string b(references[r] != nullptr ? references[r] : "");
            const int d = editDistance(a, b, previous, current);
            // The strict comparison keeps the earliest of equals. The first reference is always
            // taken, so best is a valid index after the loop.
            if (best < 0 || d < bestDistance) {
                best = r;
                bestDistance = d;
            }
        }
        if (distance != nullptr) {
            // A NULL reference counts as empty, here as in the loop. For "topc" against "topic"
            // the distance is 1 and 4 < 5, so -1 is reported.
            const size_t length = references[best] != nullptr ? std::strlen(references[best]) : 0;
            *distance = a.size() < length ? -bestDistance : bestDistance;
        }
        return best;
    } catch (...) {
        return -1;
    }
}
QEL_APPUTILS_C_BOUNDARY(-1)

} // extern "C"
