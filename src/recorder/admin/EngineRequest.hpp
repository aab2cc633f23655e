// A command request to the engine, and the one way the recording service runs it: the request is
// finalized and the engine's reply given back however the command ends.
#pragma once

#include "ServiceAdmin.h"

#include <string>

struct QEL_RoutingService;

namespace qel::recording::admin {

class EngineRequest {
public:
    // Throws std::bad_alloc when the request cannot be initialized.
    explicit EngineRequest(QEL_Service_Admin_CommandActionKind action);
    ~EngineRequest();
    EngineRequest(const EngineRequest &) = delete;
    EngineRequest &operator=(const EngineRequest &) = delete;

    // Replace the request's resource identifier or body; throw std::bad_alloc when out of memory.
    void resource_identifier(const std::string &resource);
    void string_body(const std::string &body);

    QEL_Service_Admin_CommandRequest value;
};

// Runs the request on the engine. False, with the reply's text in `failure`, when it failed.
bool execute_on_engine(QEL_RoutingService *engine, const QEL_Service_Admin_CommandRequest &request,
                       std::string &failure);

} // namespace qel::recording::admin
