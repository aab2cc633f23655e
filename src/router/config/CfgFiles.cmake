# The configuration parser, its XML helpers and the schemas and stylesheets compiled into it.
include(QelEmbed)

target_sources(recordcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileParser.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileXml.cxx
  ${CMAKE_CURRENT_LIST_DIR}/CfgFileEntityMonitoring.cxx
  ${CMAKE_CURRENT_LIST_DIR}/UtilsXml.cxx)
target_link_libraries(recordcore PUBLIC qel_xml qel_ddsxml)

set(_qel_xml_resources ${PROJECT_SOURCE_DIR}/resource/xml)
qel_embed_text(recordcore ${CMAKE_CURRENT_BINARY_DIR}/CfgFileResources.cxx
  ROUTER_XSD ${_qel_xml_resources}/schema/qel_routing_service.xsd
  ROUTER_XSLT_TO_QOS ${_qel_xml_resources}/xslt/router_to_qos.xsl
  QEL_DDS_TOPIC_TYPES_DEFINITIONS_XSD
    ${_qel_xml_resources}/schema/definitions/qel_dds_topic_types_definitions.xsd
  QEL_DDS_QOS_PROFILES_DEFINITIONS_XSD
    ${_qel_xml_resources}/schema/definitions/qel_dds_qos_profiles_definitions.xsd
  QEL_DDS_PROFILES_DEFINITIONS_XSD
    ${_qel_xml_resources}/schema/definitions/qel_dds_profiles_definitions.xsd
  QEL_DIST_LOGGER_DEFINITIONS_XSD
    ${_qel_xml_resources}/schema/definitions/qel_dist_logger_definitions.xsd
  ROUTER_SERVICE_COMMON_XSD
    ${_qel_xml_resources}/schema/definitions/qel_service_common_definitions.xsd)
