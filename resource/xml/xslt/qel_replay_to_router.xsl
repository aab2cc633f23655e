<?xml version="1.0" encoding="UTF-8"?>
<!-- Turns replay configurations into routing-engine configuration: one domain route with the
     DDS participants and the storage input and output connections, a route per topic and
     stream and an auto route per topic group publishing what the recording holds, and a
     built-in session that paces the replay. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:qel="urn:qel:xmlutils:extensions" exclude-result-prefixes="qel">
  <xsl:include href="xslt/qel_recorder_common.xsl"/>
  <xsl:output method="xml" indent="yes"/>
  <xsl:strip-space elements="*"/>

  <xsl:param name="REPLAY_ADAPTER_PLUGIN_NAME_PARAM" select="'StorageAdapterPlugin'"/>
  <xsl:param name="REPLAY_ADAPTER_INPUT_CONNECTION_NAME_PARAM" select="'qel.replay.connection.input'"/>
  <xsl:param name="REPLAY_ADAPTER_OUTPUT_CONNECTION_NAME_PARAM"
             select="'qel.replay.connection.output'"/>
  <xsl:param name="REPLAY_PROCESSOR_NAME_PARAM" select="'qel.replay.processors.playback_processor'"/>
  <xsl:param name="REPLAY_TOPIC_FQN_PROPERTY_PARAM" select="'qel.replay.topic.fqn'"/>
  <xsl:param name="REPLAY_TOPIC_DOMAIN_ID_PROPERTY_PARAM" select="'qel.replay.topic.domain_id'"/>
  <xsl:param name="RECORDER_ADAPTER_CONNECTION_NAME_PARAM" select="'qel.recorder.adapter.storage'"/>
  <xsl:param name="RECORDER_CONNECTION_KIND_NAME_PARAM" select="'qel.recorder.connection.kind'"/>
  <xsl:param name="RECORDER_CONNECTION_KIND_INPUT_VALUE_PARAM" select="'INPUT'"/>
  <xsl:param name="RECORDER_CONNECTION_KIND_OUTPUT_VALUE_PARAM" select="'OUTPUT'"/>
  <xsl:param name="REPLAY_BUILTIN_STREAM_NAME_PARAM" select="'qel.replay.builtin_stream'"/>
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
      <xsl:apply-templates select="replay_service"/>
    </dds>
  </xsl:template>

  <xsl:template match="replay_service">
    <xsl:variable name="storage" select="storage[1]"/>
    <xsl:variable name="cdr"
                  select="not($storage) or not($storage/sqlite)
                          or not($storage/sqlite/storage_format)
                          or contains($storage/sqlite/storage_format, 'XCDR')"/>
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
            <xsl:for-each select="*">
              <xsl:call-template name="copy-with-line"/>
            </xsl:for-each>
          </participant>
        </xsl:for-each>
        <xsl:for-each select="connection">
          <xsl:call-template name="copy-with-line"/>
        </xsl:for-each>
        <connection name="{$REPLAY_ADAPTER_INPUT_CONNECTION_NAME_PARAM}"
                    plugin_name="{$REPLAY_ADAPTER_PLUGIN_NAME_PARAM}">
          <!-- No connection kind: the storage adapter takes a replay connection without one as
               its input. -->
          <xsl:if test="$storage/plugin/property/value/element">
            <property>
              <value>
                <xsl:copy-of select="$storage/plugin/property/value/element"/>
              </value>
            </property>
          </xsl:if>
          <xsl:copy-of select="domain_participant/register_type"/>
        </connection>
        <connection name="{$REPLAY_ADAPTER_OUTPUT_CONNECTION_NAME_PARAM}"
                    plugin_name="{$REPLAY_ADAPTER_PLUGIN_NAME_PARAM}">
          <property>
            <value>
              <xsl:call-template name="property-element">
                <xsl:with-param name="name" select="$RECORDER_CONNECTION_KIND_NAME_PARAM"/>
                <xsl:with-param name="value" select="$RECORDER_CONNECTION_KIND_OUTPUT_VALUE_PARAM"/>
              </xsl:call-template>
            </value>
          </property>
        </connection>
        <session name="{concat('Session@', $RECORDER_BUILTIN_DISCOVERY_NM_PARAM)}">
          <xsl:call-template name="monitoring-off"/>
          <xsl:call-template name="periodic-action"/>
          <route name="DiscoveryRoute">
            <xsl:call-template name="monitoring-off"/>
            <route_types>true</route_types>
            <processor plugin_name="{$REPLAY_PROCESSOR_NAME_PARAM}"/>
            <input connection="{$REPLAY_ADAPTER_INPUT_CONNECTION_NAME_PARAM}">
              <xsl:call-template name="builtin-stream"/>
            </input>
            <output connection="{$REPLAY_ADAPTER_OUTPUT_CONNECTION_NAME_PARAM}">
              <xsl:call-template name="builtin-stream"/>
            </output>
          </route>
        </session>
        <xsl:apply-templates select="session">
          <xsl:with-param name="cdr" select="$cdr"/>
        </xsl:apply-templates>
      </domain_route>
    </routing_service>
  </xsl:template>

  <xsl:template name="builtin-stream">
    <creation_mode>IMMEDIATE</creation_mode>
    <stream_name><xsl:value-of select="$REPLAY_BUILTIN_STREAM_NAME_PARAM"/></stream_name>
    <registered_type_name>
      <xsl:value-of select="$REPLAY_BUILTIN_STREAM_NAME_PARAM"/>
    </registered_type_name>
  </xsl:template>

  <!-- Every session of a replay wakes at the playback's sampling period (1 ms by default). -->
  <xsl:template name="periodic-action">
    <xsl:variable name="period"
                  select="ancestor-or-self::replay_service/playback/fidelity/sampling_period"/>
    <periodic_action>
      <xsl:choose>
        <xsl:when test="$period">
          <xsl:call-template name="duration">
            <xsl:with-param name="element" select="$period[1]"/>
          </xsl:call-template>
        </xsl:when>
        <xsl:otherwise><sec>0</sec><nanosec>1000000</nanosec></xsl:otherwise>
      </xsl:choose>
    </periodic_action>
  </xsl:template>

  <xsl:template match="session">
    <xsl:param name="cdr"/>
    <session name="{@name}">
      <xsl:call-template name="monitoring-off"/>
      <xsl:for-each select="thread_pool">
        <xsl:call-template name="copy-with-line"/>
      </xsl:for-each>
      <xsl:call-template name="periodic-action"/>
      <xsl:for-each select="publisher_qos">
        <xsl:call-template name="copy-with-line"/>
      </xsl:for-each>
      <xsl:apply-templates select="topic_group | topic | stream">
        <xsl:with-param name="cdr" select="$cdr"/>
      </xsl:apply-templates>
    </session>
  </xsl:template>

  <!-- The full name and domain id of a replayed topic or topic group. -->
  <xsl:template name="stream-properties">
    <xsl:param name="participant"/>
    <xsl:variable name="domain"
                  select="../../domain_participant[@name = $participant][1]/domain_id"/>
    <property>
      <value>
        <xsl:call-template name="property-element">
          <xsl:with-param name="name" select="$REPLAY_TOPIC_FQN_PROPERTY_PARAM"/>
          <xsl:with-param name="value"><xsl:call-template name="full-name"/></xsl:with-param>
        </xsl:call-template>
        <xsl:call-template name="property-element">
          <xsl:with-param name="name" select="$REPLAY_TOPIC_DOMAIN_ID_PROPERTY_PARAM"/>
          <xsl:with-param name="value">
            <xsl:choose>
              <xsl:when test="$domain"><xsl:value-of select="$domain"/></xsl:when>
              <xsl:otherwise>0</xsl:otherwise>
            </xsl:choose>
          </xsl:with-param>
        </xsl:call-template>
      </value>
    </property>
  </xsl:template>

  <!-- Replayed writers never dispose the instances they unregister: the recording says when
       instances were disposed. -->
  <xsl:template name="datawriter-qos">
    <datawriter_qos>
      <xsl:copy-of select="datawriter_qos/@*"/>
      <xsl:copy-of select="datawriter_qos/*[not(self::writer_data_lifecycle)]"/>
      <writer_data_lifecycle>
        <xsl:copy-of
            select="datawriter_qos/writer_data_lifecycle/*[not(self::autodispose_unregistered_instances)]"/>
        <autodispose_unregistered_instances>false</autodispose_unregistered_instances>
      </writer_data_lifecycle>
    </datawriter_qos>
  </xsl:template>

  <xsl:template match="topic_group">
    <xsl:param name="cdr"/>
    <xsl:variable name="participant">
      <xsl:call-template name="participant-of">
        <xsl:with-param name="kind" select="'topic_group'"/>
        <xsl:with-param name="ending" select="'topic_group or parent session'"/>
      </xsl:call-template>
    </xsl:variable>
    <auto_route name="{@name}">
      <xsl:copy-of select="@enabled"/>
      <xsl:call-template name="monitoring-off"/>
      <xsl:for-each select="publish_with_original_info | publish_with_original_timestamp">
        <xsl:call-template name="copy-with-line"/>
      </xsl:for-each>
      <processor plugin_name="{$REPLAY_PROCESSOR_NAME_PARAM}"/>
      <input connection="{$REPLAY_ADAPTER_INPUT_CONNECTION_NAME_PARAM}">
        <xsl:call-template name="stream-properties">
          <xsl:with-param name="participant" select="$participant"/>
        </xsl:call-template>
        <xsl:call-template name="replay-input-filters">
          <xsl:with-param name="builtin-stream" select="$REPLAY_BUILTIN_STREAM_NAME_PARAM"/>
        </xsl:call-template>
        <xsl:call-template name="type-filters"/>
        <creation_mode>ON_DOMAIN_MATCH</creation_mode>
      </input>
      <dds_output participant="{$participant}">
        <xsl:for-each select="allow_topic_name_filter | deny_topic_name_filter">
          <xsl:call-template name="copy-with-line"/>
        </xsl:for-each>
        <xsl:call-template name="type-filters"/>
        <creation_mode>ON_ROUTE_MATCH</creation_mode>
        <xsl:for-each select="on_delete_wait_for_ack_timeout">
          <xsl:call-template name="copy-with-line"/>
        </xsl:for-each>
        <xsl:call-template name="datawriter-qos"/>
        <xsl:for-each select="transformation">
          <xsl:call-template name="copy-with-line"/>
        </xsl:for-each>
      </dds_output>
      <xsl:if test="$cdr">
        <simple_route_optimization>FORCE_ENABLED</simple_route_optimization>
      </xsl:if>
    </auto_route>
  </xsl:template>

  <xsl:template match="topic | stream">
    <xsl:param name="cdr"/>
    <route name="{@name}">
      <xsl:call-template name="monitoring-off"/>
      <route_types>true</route_types>
      <xsl:for-each select="publish_with_original_info | publish_with_original_timestamp">
        <xsl:call-template name="copy-with-line"/>
      </xsl:for-each>
      <processor plugin_name="{$REPLAY_PROCESSOR_NAME_PARAM}"/>
      <xsl:variable name="participant">
        <xsl:if test="self::topic">
          <xsl:call-template name="participant-of"/>
        </xsl:if>
      </xsl:variable>
      <xsl:choose>
        <xsl:when test="self::topic">
          <dds_output participant="{$participant}">
            <topic_name><xsl:call-template name="stream-name"/></topic_name>
            <xsl:for-each select="on_delete_wait_for_ack_timeout | registered_type_name">
              <xsl:call-template name="copy-with-line"/>
            </xsl:for-each>
            <xsl:call-template name="datawriter-qos"/>
            <creation_mode>ON_ROUTE_MATCH</creation_mode>
          </dds_output>
        </xsl:when>
        <xsl:otherwise>
          <output connection="{@connection_ref}">
            <xsl:for-each select="stream_name | registered_type_name | property">
              <xsl:call-template name="copy-with-line"/>
            </xsl:for-each>
          </output>
        </xsl:otherwise>
      </xsl:choose>
      <input connection="{$REPLAY_ADAPTER_INPUT_CONNECTION_NAME_PARAM}">
        <xsl:if test="self::topic or wait_for_stream_match = 'true'">
          <creation_mode>ON_DOMAIN_MATCH</creation_mode>
        </xsl:if>
        <xsl:call-template name="stream-properties">
          <xsl:with-param name="participant" select="$participant"/>
        </xsl:call-template>
        <stream_name><xsl:call-template name="stream-name"/></stream_name>
        <xsl:copy-of select="registered_type_name"/>
      </input>
      <xsl:for-each select="transformation">
        <xsl:call-template name="copy-with-line"/>
      </xsl:for-each>
      <xsl:if test="$cdr and not(transformation)">
        <simple_route_optimization>FORCE_ENABLED</simple_route_optimization>
      </xsl:if>
    </route>
  </xsl:template>
</xsl:stylesheet>
