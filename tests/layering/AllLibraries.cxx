// One program on the engine, the persistence service and the administration types at once: it
// must load and run with each platform module present once (a second copy of a module's state
// is what the sanitizer reports as a duplicate definition at start-up).
#include "qel/persistence/PersistenceService.h"
#include "qel/routing/RoutingService.h"
#include "qel/service/ServiceAdmin.hpp"

#include <cstdio>

int main() {
    using namespace QEL::Service::Admin;
    if (!QEL_RoutingService_initialize_globalsI() || !QEL_RoutingService_finalize_globalsI()) {
        std::fprintf(stderr, "engine globals failed\n");
        return 1;
    }
    if (QEL_PersistenceService_start(nullptr) != 0) {
        std::fprintf(stderr, "a null persistence service started\n");
        return 1;
    }
    CommandRequest request(0, std::string("RS"), CommandActionKind::UPDATE_ACTION, "/", "",
                           std::vector<uint8_t>{1});
    CommandRequest back;
    from_cdr(back, to_cdr(request));
    if (back != request) {
        std::fprintf(stderr, "command request round trip changed it\n");
        return 1;
    }
    return 0;
}
