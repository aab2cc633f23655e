// A program of someone else's: it sees only the installed svcadmintypes headers and library.
#include "qel/service/ServiceAdmin.hpp"

#include <cstdio>
#include <stdexcept>

// Encodes a command request to CDR and decodes it again, then checks that a name longer than the
// bound is refused on encoding. The exit status is 0 only when both checks hold.
int main() {
    using namespace QEL::Service::Admin;
    CommandRequest request(0, std::string("RoutingService1"), CommandActionKind::UPDATE_ACTION,
                           "/routing_services/RoutingService1/state", "",
                           std::vector<uint8_t>{1, 2, 3});
    std::vector<uint8_t> bytes = to_cdr(request);
    CommandRequest back;
    from_cdr(back, bytes);
    if (back != request || !back.application_name() || *back.application_name() != "RoutingService1") {
        std::fprintf(stderr, "round trip changed the request\n");
        return 1;
    }
    // One character past the bound. The setter has to take it, since it stands outside the try:
    // the refusal is expected from to_cdr.
    back.application_name(std::string(NAME_LENGTH_MAX + 1, 'x'));
    try {
        to_cdr(back);
        std::fprintf(stderr, "over-bound name accepted\n");
        return 1;
    } catch (const std::invalid_argument &) {
    }
    std::printf("round trip of %zu bytes on %s\n", bytes.size(), COMMAND_REQUEST_TOPIC_NAME.c_str());
    return 0;
}
