<?xml version="1.0" encoding="UTF-8"?>
<!-- Turns a configuration document or one QoS element of it into a document the DDS XML parser
     reads: the document's variables, types and QoS libraries, then one generated library that
     holds the QoS element as a profile named after it. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:qel="urn:qel:xmlutils:extensions" exclude-result-prefixes="qel">
  <xsl:output method="xml" indent="yes"/>

  <xsl:param name="ROUTER_XMLSUPPORT_QOS_LIBRARY_NAME_PARAM"/>
  <xsl:param name="ROUTER_XMLSUPPORT_QOS_PROFILE_NAME_PARAM"/>
  <xsl:param name="ROUTER_XMLSUPPORT_QOS_TOPIC_FILTER_NAME_PARAM"/>

  <!-- A fragment framed by its source line, so that errors point at the configuration. -->
  <xsl:template name="fragment">
    <xsl:processing-instruction name="qel-linenumber">
      <xsl:value-of select="qel:line-number()"/>
    </xsl:processing-instruction>
    <xsl:copy-of select="."/>
    <xsl:processing-instruction name="qel-linenumber">END-OF-XML-FRAGMENT</xsl:processing-instruction>
  </xsl:template>

  <xsl:template match="/*">
    <xsl:variable name="tag" select="local-name()"/>
    <dds>
      <xsl:if test="$tag = 'dds'">
        <xsl:copy-of select="@*"/>
      </xsl:if>
      <xsl:for-each select="configuration_variables | types | qos_library">
        <xsl:call-template name="fragment"/>
      </xsl:for-each>
      <qos_library name="{$ROUTER_XMLSUPPORT_QOS_LIBRARY_NAME_PARAM}">
        <xsl:choose>
          <xsl:when test="$tag = 'dds'"/>
          <xsl:when test="$tag = 'participant_qos' or $tag = 'domain_participant_qos'
                          or $tag = 'subscriber_qos' or $tag = 'publisher_qos'
                          or $tag = 'datareader_qos' or $tag = 'datawriter_qos'">
            <qos_profile name="{$ROUTER_XMLSUPPORT_QOS_PROFILE_NAME_PARAM}">
              <xsl:copy>
                <xsl:copy-of select="@*"/>
                <xsl:if test="$ROUTER_XMLSUPPORT_QOS_TOPIC_FILTER_NAME_PARAM != ''
                              and not(@topic_filter)">
                  <xsl:attribute name="topic_filter">
                    <xsl:value-of select="$ROUTER_XMLSUPPORT_QOS_TOPIC_FILTER_NAME_PARAM"/>
                  </xsl:attribute>
                </xsl:if>
                <xsl:copy-of select="*"/>
              </xsl:copy>
            </qos_profile>
          </xsl:when>
          <xsl:when test="$tag = 'distributed_logger'">
            <xsl:call-template name="fragment"/>
          </xsl:when>
          <xsl:otherwise>
            <xsl:message terminate="yes">
              <xsl:value-of select="concat('Error at line ', qel:line-number(),
                                           ': Unexpected root element with tag=', $tag)"/>
            </xsl:message>
          </xsl:otherwise>
        </xsl:choose>
      </qos_library>
    </dds>
  </xsl:template>
</xsl:stylesheet>
