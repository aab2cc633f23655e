# Configuration objects from the routing_service element down to sessions.
target_sources(recordcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileService.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileAdministration.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileMonitoring.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileJvm.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFilePluginLibrary.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFilePlugin.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileDomainRoute.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileAbstractConnection.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileConnection.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileParticipant.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileSession.cxx)
