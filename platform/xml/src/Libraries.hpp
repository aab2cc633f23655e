// One-time set-up of libxml2, libxslt and libexslt for the whole process.
#ifndef xml_src_Libraries_hpp
#define xml_src_Libraries_hpp

#include <string>

namespace qel::xml {

// Initializes the libraries, the resource input callbacks and the extension functions once.
void ensureLibraries();

// Joins text pieces; false when an argument is invalid.
bool joinPieces(const char *const *pieces, int count, std::string &out);

} // namespace qel::xml

#endif // xml_src_Libraries_hpp
