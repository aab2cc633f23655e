# The engine core: service object, context, plug-in manager, the public C interface, and the
# stand-ins of subsystems not built yet (the *StandIn files).
target_sources(recordcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ServiceContext.cxx
  ${CMAKE_CURRENT_LIST_DIR}/PluginManager.cxx
  ${CMAKE_CURRENT_LIST_DIR}/Service.cxx
  ${CMAKE_CURRENT_LIST_DIR}/DomainRouteStandIn.cxx
  ${CMAKE_CURRENT_LIST_DIR}/BuiltinPluginsStandIn.cxx
  ${CMAKE_CURRENT_LIST_DIR}/../serviceLib/RoutingService.cxx)
