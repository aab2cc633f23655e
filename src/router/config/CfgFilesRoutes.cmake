# Configuration objects of routes, auto routes, processors, stream ports and transformations.
target_sources(recordcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileAbstractRoute.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileTopicRoute.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileAutoTopicRoute.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileProcessor.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileStreamPort.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileRouteStreamPort.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileAutoRouteStreamPort.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileStreamPortFactory.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileTransformation.cxx)
