<?xml version="1.0" encoding="UTF-8"?>
<!-- Turns record configurations into routing-engine configuration: one domain route with the
     DDS participants, the storage connection, a route per topic and stream, an auto route per
     topic group, and a built-in session recording the discovery data of every participant. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:qel="urn:qel:xmlutils:extensions" exclude-result-prefixes="qel">
  <xsl:include href="xslt/qel_recorder_common.xsl"/>
  <xsl:output method="xml" indent="yes"/>
  <xsl:strip-space elements="*"/>

  <xsl:param name="RECORDER_ADAPTER_PLUGIN_NAME_PARAM" select="'StorageAdapterPlugin'"/>
  <xsl:param name="RECORDER_PROCESSOR_NAME_PARAM"
             select="'qel.recording.processors.periodic_processor'"/>
  <xsl:param name="RECORDER_TOPIC_FQN_PROPERTY_PARAM" select="'qel.recorder.topic.fqn'"/>
  <xsl:param name="RECORDER_ADAPTER_CONNECTION_NAME_PARAM" select="'qel.recorder.adapter.storage'"/>
  <xsl:param name="RECORDER_CONNECTION_KIND_OUTPUT_VALUE_PARAM" select="'OUTPUT'"/>
  <xsl:param name="RECORDER_BUILTIN_DISCOVERY_NM_PARAM" select="'qel.recorder.builtin'"/>

  <xsl:template match="/dds">
    <dds>
      <xsl:copy-of select="@*"/>
      <xsl:for-each select="qos_library">
        <xsl:call-template name="copy-with-line"/>
      </xsl:for-each>
      <xsl:if test="types">
        <types><xsl:copy-of select="types/*"/></types>
      </xsl:if>
      <xsl:apply-templates select="plugin_library"/>
      <xsl:apply-templates select="recording_service"/>
    </dds>
  </xsl:template>

  <xsl:template match="recording_service">
    <xsl:variable name="storage" select="storage[1]"/>
    <!-- Samples stay serialized unless they are stored as JSON or by a plug-in. -->
    <xsl:variable name="cdr"
                  select="not($storage) or not($storage/sqlite or $storage/plugin)
                          or ($storage/sqlite and not($storage/sqlite/storage_format))
                          or contains($storage/sqlite/storage_format, 'XCDR')"/>
    <xsl:variable name="buffering"
                  select="$storage/enable_buffering_mode = 'true'
                          or $storage/enable_buffering_mode = '1'"/>
    <routing_service name="{@name}">
      <xsl:copy-of select="@enabled"/>
      <xsl:for-each select="administration | monitoring">
        <xsl:call-template name="copy-with-line"/>
      </xsl:for-each>
      <xsl:call-template name="monitoring-off"/>
      <domain_route name="DomainRoute">
        <xsl:call-template name="monitoring-off"/>
        <xsl:for-each select="domain_participant">
          <participant name="{@name}">
            <enable_builtin_stream_readers>true</enable_builtin_stream_readers>
            <xsl:for-each select="*">
              <xsl:call-template name="copy-with-line"/>
            </xsl:for-each>
          </participant>
        </xsl:for-each>
        <xsl:for-each select="connection">
          <xsl:call-template name="copy-with-line"/>
        </xsl:for-each>
        <connection name="{$RECORDER_ADAPTER_CONNECTION_NAME_PARAM}"
                    plugin_name="{$RECORDER_ADAPTER_PLUGIN_NAME_PARAM}">
          <xsl:copy-of select="$storage/plugin/property"/>
          <xsl:copy-of select="domain_participant/register_type"/>
        </connection>
        <xsl:apply-templates select="session">
          <xsl:with-param name="cdr" select="$cdr"/>
          <xsl:with-param name="buffering" select="$buffering"/>
        </xsl:apply-templates>
        <session name="{concat($RECORDER_BUILTIN_DISCOVERY_NM_PARAM, '#Session')}">
          <xsl:call-template name="monitoring-off"/>
          <xsl:for-each select="domain_participant">
            <xsl:call-template name="discovery-route">
              <xsl:with-param name="topic" select="'DCPSParticipant'"/>
              <xsl:with-param name="type" select="'DDS_ParticipantBuiltinTopicData'"/>
            </xsl:call-template>
            <xsl:call-template name="discovery-route">
              <xsl:with-param name="topic" select="'DCPSPublication'"/>
              <xsl:with-param name="type" select="'DDS_PublicationBuiltinTopicData'"/>
            </xsl:call-template>
            <xsl:call-template name="discovery-route">
              <xsl:with-param name="topic" select="'DCPSSubscription'"/>
              <xsl:with-param name="type" select="'DDS_SubscriptionBuiltinTopicData'"/>
            </xsl:call-template>
          </xsl:for-each>
        </session>
      </domain_route>
    </routing_service>
  </xsl:template>

  <!-- The route recording one built-in discovery topic of the context participant. -->
  <xsl:template name="discovery-route">
    <xsl:param name="topic"/>
    <xsl:param name="type"/>
    <route name="{concat(@name, '@', $topic)}">
      <xsl:call-template name="monitoring-off"/>
      <dds_input name="input" participant="{@name}">
        <topic_name><xsl:value-of select="$topic"/></topic_name>
        <registered_type_name><xsl:value-of select="$type"/></registered_type_name>
      </dds_input>
      <output name="output" connection="{$RECORDER_ADAPTER_CONNECTION_NAME_PARAM}">
        <stream_name><xsl:value-of select="$topic"/></stream_name>
        <registered_type_name><xsl:value-of select="$type"/></registered_type_name>
      </output>
    </route>
  </xsl:template>

  <xsl:template match="session">
    <xsl:param name="cdr"/>
    <xsl:param name="buffering"/>
    <session name="{@name}">
      <xsl:call-template name="monitoring-off"/>
      <xsl:for-each select="thread_pool">
        <xsl:call-template name="copy-with-line"/>
      </xsl:for-each>
      <xsl:if test="../storage[1]/flush_period">
        <periodic_action>
          <xsl:call-template name="duration">
            <xsl:with-param name="element" select="../storage[1]/flush_period"/>
          </xsl:call-template>
        </periodic_action>
      </xsl:if>
      <xsl:for-each select="subscriber_qos">
        <xsl:call-template name="copy-with-line"/>
      </xsl:for-each>
      <xsl:apply-templates select="topic_group | topic | stream">
        <xsl:with-param name="cdr" select="$cdr"/>
        <xsl:with-param name="buffering" select="$buffering"/>
      </xsl:apply-templates>
    </session>
  </xsl:template>

  <xsl:template name="stream-properties">
    <property>
      <value>
        <xsl:call-template name="property-element">
          <xsl:with-param name="name" select="$RECORDER_TOPIC_FQN_PROPERTY_PARAM"/>
          <xsl:with-param name="value"><xsl:call-template name="full-name"/></xsl:with-param>
        </xsl:call-template>
      </value>
    </property>
  </xsl:template>

  <xsl:template match="topic | stream">
    <xsl:param name="cdr"/>
    <xsl:param name="buffering"/>
    <route name="{@name}">
      <xsl:call-template name="monitoring-off"/>
      <route_types>true</route_types>
      <enable_data_on_inputs><xsl:value-of select="not($buffering)"/></enable_data_on_inputs>
      <processor plugin_name="{$RECORDER_PROCESSOR_NAME_PARAM}"/>
      <xsl:choose>
        <xsl:when test="self::topic">
          <xsl:variable name="participant">
            <xsl:call-template name="participant-of"/>
          </xsl:variable>
          <dds_input participant="{$participant}">
            <topic_name><xsl:call-template name="stream-name"/></topic_name>
            <xsl:for-each select="registered_type_name">
              <xsl:call-template name="copy-with-line"/>
            </xsl:for-each>
            <xsl:call-template name="reader-qos"/>
          </dds_input>
        </xsl:when>
        <xsl:otherwise>
          <input connection="{@connection_ref}">
            <xsl:for-each select="stream_name | registered_type_name | property">
              <xsl:call-template name="copy-with-line"/>
            </xsl:for-each>
          </input>
        </xsl:otherwise>
      </xsl:choose>
      <output name="{@name}" connection="{$RECORDER_ADAPTER_CONNECTION_NAME_PARAM}">
        <xsl:if test="self::topic">
          <xsl:call-template name="stream-properties"/>
        </xsl:if>
        <stream_name><xsl:call-template name="stream-name"/></stream_name>
        <xsl:copy-of select="registered_type_name"/>
        <creation_mode>ON_ROUTE_MATCH</creation_mode>
      </output>
      <xsl:for-each select="transformation">
        <xsl:call-template name="copy-with-line"/>
      </xsl:for-each>
      <xsl:if test="$cdr and not(transformation)">
        <simple_route_optimization>FORCE_ENABLED</simple_route_optimization>
      </xsl:if>
    </route>
  </xsl:template>

  <xsl:template match="topic_group">
    <xsl:param name="cdr"/>
    <xsl:param name="buffering"/>
    <xsl:variable name="participant">
      <xsl:call-template name="participant-of">
        <xsl:with-param name="kind" select="'topic_group'"/>
      </xsl:call-template>
    </xsl:variable>
    <auto_route name="{@name}">
      <xsl:copy-of select="@enabled"/>
      <xsl:call-template name="monitoring-off"/>
      <enable_data_on_inputs><xsl:value-of select="not($buffering)"/></enable_data_on_inputs>
      <processor plugin_name="{$RECORDER_PROCESSOR_NAME_PARAM}"/>
      <dds_input participant="{$participant}">
        <xsl:for-each select="allow_topic_name_filter | deny_topic_name_filter">
          <xsl:call-template name="copy-with-line"/>
        </xsl:for-each>
        <xsl:call-template name="type-filters"/>
        <xsl:call-template name="reader-qos"/>
      </dds_input>
      <output name="{@name}" connection="{$RECORDER_ADAPTER_CONNECTION_NAME_PARAM}">
        <xsl:call-template name="stream-properties"/>
        <xsl:for-each select="transformation">
          <xsl:call-template name="copy-with-line"/>
        </xsl:for-each>
        <!-- The input already selects topics and types: every stream it routes is stored. -->
        <allow_topic_name_filter>*</allow_topic_name_filter>
      </output>
      <xsl:if test="$cdr">
        <simple_route_optimization>FORCE_ENABLED</simple_route_optimization>
      </xsl:if>
    </auto_route>
  </xsl:template>

  <!-- The reader QoS and content filter of a topic's or topic group's input. A configured
       datareader_qos is used as it stands. Without one, the middleware's default reader (best
       effort, keep last 1) would drop samples a reliable writer sent faster than they are
       stored: the reader keeps all it receives and takes reliability and durability from the
       publications it records, so that it matches best-effort writers as well. -->
  <xsl:template name="reader-qos">
    <xsl:choose>
      <xsl:when test="datareader_qos">
        <xsl:for-each select="datareader_qos | content_filter">
          <xsl:call-template name="copy-with-line"/>
        </xsl:for-each>
      </xsl:when>
      <xsl:otherwise>
        <creation_mode>ON_DOMAIN_MATCH</creation_mode>
        <datareader_qos>
          <history><kind>KEEP_ALL_HISTORY_QOS</kind></history>
        </datareader_qos>
        <xsl:for-each select="content_filter">
          <xsl:call-template name="copy-with-line"/>
        </xsl:for-each>
        <auto_configure_qos>true</auto_configure_qos>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
