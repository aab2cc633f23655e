<?xml version="1.0" encoding="UTF-8"?>
<!-- Templates shared by the stylesheets that turn recorder configurations into routing-engine
     configurations. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:qel="urn:qel:xmlutils:extensions" exclude-result-prefixes="qel">

  <!-- A copy of the context element, preceded by its source line so that the engine reports
       errors where the user wrote them, and followed by the end-of-fragment mark unless the
       caller asks otherwise. -->
  <xsl:template name="copy-with-line">
    <xsl:param name="end-mark" select="true()"/>
    <xsl:processing-instruction name="qel-linenumber">
      <xsl:value-of select="qel:line-number()"/>
    </xsl:processing-instruction>
    <xsl:copy-of select="."/>
    <xsl:if test="$end-mark">
      <xsl:processing-instruction name="qel-linenumber">END-OF-XML-FRAGMENT</xsl:processing-instruction>
    </xsl:if>
  </xsl:template>

  <xsl:template name="monitoring-off">
    <entity_monitoring><enabled>false</enabled></entity_monitoring>
  </xsl:template>

  <!-- "sec" and "nanosec" of the duration element given, 0 for an absent part. -->
  <xsl:template name="duration">
    <xsl:param name="element"/>
    <sec>
      <xsl:choose>
        <xsl:when test="$element/sec"><xsl:value-of select="$element/sec"/></xsl:when>
        <xsl:otherwise>0</xsl:otherwise>
      </xsl:choose>
    </sec>
    <nanosec>
      <xsl:choose>
        <xsl:when test="$element/nanosec"><xsl:value-of select="$element/nanosec"/></xsl:when>
        <xsl:otherwise>0</xsl:otherwise>
      </xsl:choose>
    </nanosec>
  </xsl:template>

  <!-- One name/value element of a property list. -->
  <xsl:template name="property-element">
    <xsl:param name="name"/>
    <xsl:param name="value"/>
    <element><name><xsl:value-of select="$name"/></name><value><xsl:value-of select="$value"/></value></element>
  </xsl:template>

  <!-- The participant of a topic or topic group: its own reference, else its session's
       default. The transformation stops when there is neither. -->
  <xsl:template name="participant-of">
    <xsl:param name="kind" select="local-name()"/>
    <xsl:param name="ending" select="'topic or parent session'"/>
    <xsl:choose>
      <xsl:when test="@participant_ref"><xsl:value-of select="@participant_ref"/></xsl:when>
      <xsl:when test="../@default_participant_ref">
        <xsl:value-of select="../@default_participant_ref"/>
      </xsl:when>
      <xsl:otherwise>
        <xsl:variable name="quote">'</xsl:variable>
        <xsl:message terminate="yes">
          <xsl:value-of select="concat(../../@name, ': Error at line ', qel:line-number(),
                                       ': Error parsing ', $kind, ' ', $quote, @name, $quote,
                                       ':  No participant_ref or default_participant_ref',
                                       ' specified in configuration of ', $ending)"/>
        </xsl:message>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- "::Service::Session::Name" of a topic, stream or topic group. -->
  <xsl:template name="full-name">
    <xsl:value-of select="concat('::', ../../@name, '::', ../@name, '::', @name)"/>
  </xsl:template>

  <!-- The DDS topic or stream name of a topic or stream: its child, else its name. -->
  <xsl:template name="stream-name">
    <xsl:choose>
      <xsl:when test="topic_name"><xsl:value-of select="topic_name"/></xsl:when>
      <xsl:when test="stream_name"><xsl:value-of select="stream_name"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="@name"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Every plug-in library keeps its name; its storage plug-ins stay with the recording side. -->
  <xsl:template match="plugin_library">
    <plugin_library name="{@name}">
      <xsl:for-each select="adapter_plugin | transformation_plugin">
        <xsl:call-template name="copy-with-line"/>
      </xsl:for-each>
    </plugin_library>
  </xsl:template>

  <!-- The type-name filters under the engine's names. -->
  <xsl:template name="type-filters">
    <xsl:if test="allow_type_name_filter">
      <allow_registered_type_name_filter>
        <xsl:value-of select="allow_type_name_filter"/>
      </allow_registered_type_name_filter>
    </xsl:if>
    <xsl:if test="deny_type_name_filter">
      <deny_registered_type_name_filter>
        <xsl:value-of select="deny_type_name_filter"/>
      </deny_registered_type_name_filter>
    </xsl:if>
  </xsl:template>

  <!-- The recorded-stream filters of a replayed or converted topic group: the built-in replay
       stream is never a user stream. -->
  <xsl:template name="replay-input-filters">
    <xsl:param name="builtin-stream"/>
    <xsl:param name="end-mark" select="true()"/>
    <xsl:for-each select="allow_topic_name_filter">
      <xsl:call-template name="copy-with-line">
        <xsl:with-param name="end-mark" select="$end-mark"/>
      </xsl:call-template>
    </xsl:for-each>
    <deny_topic_name_filter>
      <xsl:value-of select="$builtin-stream"/>
      <xsl:if test="deny_topic_name_filter">
        <xsl:value-of select="concat(',', deny_topic_name_filter)"/>
      </xsl:if>
    </deny_topic_name_filter>
  </xsl:template>
</xsl:stylesheet>
