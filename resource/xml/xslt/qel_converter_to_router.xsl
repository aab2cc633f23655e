<?xml version="1.0" encoding="UTF-8"?>
<!-- Turns converter configurations into routing-engine configuration: one domain route with
     the storage input and output connections, an auto route per topic group (or one implicit
     group per participant when there are no sessions), a route per topic, and a built-in
     session that paces the conversion. Converter routes use the engine's routing processor. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:qel="urn:qel:xmlutils:extensions" exclude-result-prefixes="qel">
  <xsl:include href="xslt/qel_recorder_common.xsl"/>
  <xsl:output method="xml" indent="yes"/>
  <xsl:strip-space elements="*"/>

  <xsl:param name="REPLAY_ADAPTER_PLUGIN_NAME_PARAM" select="'StorageAdapterPlugin'"/>
  <xsl:param name="RECORDER_ADAPTER_PLUGIN_NAME_PARAM" select="'StorageAdapterPlugin'"/>
  <xsl:param name="CONVERTER_ADAPTER_INPUT_CONNECTION_NAME" select="'input_storage'"/>
  <xsl:param name="CONVERTER_ADAPTER_OUTPUT_CONNECTION_NAME" select="'output_storage'"/>
  <xsl:param name="REPLAY_TOPIC_FQN_PROPERTY_PARAM" select="'qel.replay.topic.fqn'"/>
  <xsl:param name="RECORDER_CONNECTION_KIND_NAME_PARAM" select="'qel.recorder.connection.kind'"/>
  <xsl:param name="RECORDER_CONNECTION_KIND_INPUT_VALUE_PARAM" select="'INPUT'"/>
  <xsl:param name="RECORDER_CONNECTION_KIND_OUTPUT_VALUE_PARAM" select="'OUTPUT'"/>
  <xsl:param name="REPLAY_BUILTIN_STREAM_NAME_PARAM" select="'qel.replay.builtin_stream'"/>
  <xsl:param name="RECORDER_BUILTIN_DISCOVERY_NM_PARAM" select="'qel.recorder.builtin'"/>
  <xsl:param name="REPLAY_TOPIC_DOMAIN_ID_PROPERTY_PARAM" select="'qel.replay.topic.domain_id'"/>
  <xsl:param name="REPLAY_PROCESSOR_NAME_PARAM" select="'qel.replay.processors.playback_processor'"/>

  <xsl:template match="/dds">
    <dds>
      <xsl:copy-of select="@*"/>
      <xsl:for-each select="plugin_library[transformation_plugin]">
        <plugin_library name="{@name}">
          <xsl:for-each select="transformation_plugin">
            <xsl:call-template name="copy">
              <xsl:with-param name="element" select="."/>
            </xsl:call-template>
          </xsl:for-each>
        </plugin_library>
      </xsl:for-each>
      <xsl:if test="types">
        <types><xsl:copy-of select="types/*"/></types>
      </xsl:if>
      <xsl:apply-templates select="converter"/>
    </dds>
  </xsl:template>

  <!-- Converter copies carry their source line only. -->
  <xsl:template name="copy">
    <xsl:param name="element"/>
    <xsl:for-each select="$element">
      <xsl:call-template name="copy-with-line">
        <xsl:with-param name="end-mark" select="false()"/>
      </xsl:call-template>
    </xsl:for-each>
  </xsl:template>

  <xsl:template match="converter">
    <xsl:variable name="input-format" select="input_storage[1]/sqlite/storage_format"/>
    <!-- Serialized samples pass through when both sides store CDR. -->
    <xsl:variable name="cdr"
                  select="(not(input_storage) or not(input_storage[1]/sqlite) or not($input-format)
                           or contains($input-format, 'XCDR'))
                          and contains(output_storage[1]/sqlite/storage_format, 'XCDR')"/>
    <routing_service name="{@name}">
      <xsl:copy-of select="@enabled"/>
      <!-- The converter's monitoring is its own, as the recorder's and the replay's are. -->
      <xsl:call-template name="monitoring-off"/>
      <!-- Named as the record and replay domain routes are: the name mapping of monitoring and
           administration finds the converter's sessions and routes under it. -->
      <domain_route name="DomainRoute">
        <xsl:call-template name="monitoring-off"/>
        <xsl:call-template name="storage-connection">
          <xsl:with-param name="name" select="$CONVERTER_ADAPTER_INPUT_CONNECTION_NAME"/>
          <xsl:with-param name="plugin" select="$REPLAY_ADAPTER_PLUGIN_NAME_PARAM"/>
          <xsl:with-param name="kind" select="$RECORDER_CONNECTION_KIND_INPUT_VALUE_PARAM"/>
          <xsl:with-param name="storage" select="input_storage[1]"/>
          <xsl:with-param name="types" select="domain_participant/register_type"/>
        </xsl:call-template>
        <xsl:call-template name="storage-connection">
          <xsl:with-param name="name" select="$CONVERTER_ADAPTER_OUTPUT_CONNECTION_NAME"/>
          <xsl:with-param name="plugin" select="$RECORDER_ADAPTER_PLUGIN_NAME_PARAM"/>
          <xsl:with-param name="kind" select="$RECORDER_CONNECTION_KIND_OUTPUT_VALUE_PARAM"/>
          <xsl:with-param name="storage" select="output_storage[1]"/>
        </xsl:call-template>
        <session name="{concat('Session@', $RECORDER_BUILTIN_DISCOVERY_NM_PARAM)}">
          <xsl:call-template name="monitoring-off"/>
          <periodic_action><sec>0</sec><nanosec>1000000</nanosec></periodic_action>
          <route name="{concat($RECORDER_BUILTIN_DISCOVERY_NM_PARAM, '#Route')}">
            <xsl:call-template name="monitoring-off"/>
            <route_types>true</route_types>
            <processor plugin_name="{$REPLAY_PROCESSOR_NAME_PARAM}"/>
            <input connection="{$CONVERTER_ADAPTER_INPUT_CONNECTION_NAME}">
              <xsl:call-template name="builtin-stream"/>
            </input>
            <output connection="{$CONVERTER_ADAPTER_OUTPUT_CONNECTION_NAME}">
              <xsl:call-template name="builtin-stream"/>
            </output>
          </route>
        </session>
        <xsl:choose>
          <xsl:when test="session">
            <xsl:apply-templates select="session">
              <xsl:with-param name="cdr" select="$cdr"/>
            </xsl:apply-templates>
          </xsl:when>
          <xsl:otherwise>
            <xsl:for-each select="domain_participant">
              <xsl:call-template name="implicit-session">
                <xsl:with-param name="cdr" select="$cdr"/>
              </xsl:call-template>
            </xsl:for-each>
          </xsl:otherwise>
        </xsl:choose>
      </domain_route>
    </routing_service>
  </xsl:template>

  <xsl:template name="storage-connection">
    <xsl:param name="name"/>
    <xsl:param name="plugin"/>
    <xsl:param name="kind"/>
    <xsl:param name="storage"/>
    <xsl:param name="types"/>
    <connection name="{$name}" plugin_name="{$plugin}">
      <property>
        <value>
          <xsl:call-template name="property-element">
            <xsl:with-param name="name" select="$RECORDER_CONNECTION_KIND_NAME_PARAM"/>
            <xsl:with-param name="value" select="$kind"/>
          </xsl:call-template>
          <xsl:copy-of select="$storage/plugin/property/value/element"/>
        </value>
      </property>
      <xsl:copy-of select="$types"/>
    </connection>
  </xsl:template>

  <xsl:template name="builtin-stream">
    <creation_mode>IMMEDIATE</creation_mode>
    <stream_name><xsl:value-of select="$REPLAY_BUILTIN_STREAM_NAME_PARAM"/></stream_name>
    <registered_type_name>
      <xsl:value-of select="$REPLAY_BUILTIN_STREAM_NAME_PARAM"/>
    </registered_type_name>
  </xsl:template>

  <xsl:template name="property-block">
    <xsl:param name="full-name"/>
    <xsl:param name="domain"/>
    <property>
      <value>
        <xsl:if test="$full-name != ''">
          <xsl:call-template name="property-element">
            <xsl:with-param name="name" select="$REPLAY_TOPIC_FQN_PROPERTY_PARAM"/>
            <xsl:with-param name="value" select="$full-name"/>
          </xsl:call-template>
        </xsl:if>
        <xsl:call-template name="property-element">
          <xsl:with-param name="name" select="$REPLAY_TOPIC_DOMAIN_ID_PROPERTY_PARAM"/>
          <xsl:with-param name="value" select="$domain"/>
        </xsl:call-template>
      </value>
    </property>
  </xsl:template>

  <xsl:template name="domain-of">
    <xsl:param name="participant"/>
    <xsl:variable name="found" select="../../domain_participant[@name = $participant][1]"/>
    <xsl:if test="not($found)">
      <xsl:message terminate="yes">
        <xsl:value-of select="concat($participant,
                                     &quot;: No 'domain_participant' found with that name. Error at line &quot;,
                                     qel:line-number())"/>
      </xsl:message>
    </xsl:if>
    <xsl:choose>
      <xsl:when test="$found/domain_id"><xsl:value-of select="$found/domain_id"/></xsl:when>
      <xsl:otherwise>0</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The stream properties of a converted topic or topic group. -->
  <xsl:template name="stream-properties">
    <xsl:param name="participant"/>
    <xsl:call-template name="property-block">
      <xsl:with-param name="full-name"><xsl:call-template name="full-name"/></xsl:with-param>
      <xsl:with-param name="domain">
        <xsl:call-template name="domain-of">
          <xsl:with-param name="participant" select="$participant"/>
        </xsl:call-template>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>

  <xsl:template name="optimization">
    <xsl:param name="cdr"/>
    <xsl:if test="$cdr">
      <simple_route_optimization>FORCE_ENABLED</simple_route_optimization>
    </xsl:if>
  </xsl:template>

  <!-- Without sessions, everything a participant's domain recorded is converted. -->
  <xsl:template name="implicit-session">
    <xsl:param name="cdr"/>
    <xsl:variable name="domain">
      <xsl:choose>
        <xsl:when test="domain_id"><xsl:value-of select="domain_id"/></xsl:when>
        <xsl:otherwise>0</xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <session name="{concat('ImplicitSession_', @name)}">
      <xsl:call-template name="monitoring-off"/>
      <auto_route name="ImplicitTopicGroup">
        <xsl:call-template name="monitoring-off"/>
        <input connection="{$CONVERTER_ADAPTER_INPUT_CONNECTION_NAME}">
          <xsl:call-template name="property-block">
            <xsl:with-param name="full-name"
                            select="concat('::', ../@name, '::ImplicitSession_', @name,
                                           '::ImplicitTopicGroup')"/>
            <xsl:with-param name="domain" select="$domain"/>
          </xsl:call-template>
          <allow_topic_name_filter>*</allow_topic_name_filter>
          <!-- The built-in replay stream is not user data. -->
          <deny_topic_name_filter>
            <xsl:value-of select="$REPLAY_BUILTIN_STREAM_NAME_PARAM"/>
          </deny_topic_name_filter>
          <creation_mode>ON_DOMAIN_MATCH</creation_mode>
        </input>
        <output connection="{$CONVERTER_ADAPTER_OUTPUT_CONNECTION_NAME}">
          <xsl:call-template name="property-block">
            <xsl:with-param name="domain" select="$domain"/>
          </xsl:call-template>
          <allow_topic_name_filter>*</allow_topic_name_filter>
        </output>
        <xsl:call-template name="optimization">
          <xsl:with-param name="cdr" select="$cdr"/>
        </xsl:call-template>
      </auto_route>
    </session>
  </xsl:template>

  <xsl:template match="session">
    <xsl:param name="cdr"/>
    <session name="{@name}">
      <xsl:call-template name="monitoring-off"/>
      <xsl:call-template name="copy">
        <xsl:with-param name="element" select="thread_pool"/>
      </xsl:call-template>
      <xsl:apply-templates select="topic_group | topic">
        <xsl:with-param name="cdr" select="$cdr"/>
      </xsl:apply-templates>
    </session>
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
      <input connection="{$CONVERTER_ADAPTER_INPUT_CONNECTION_NAME}">
        <xsl:call-template name="stream-properties">
          <xsl:with-param name="participant" select="$participant"/>
        </xsl:call-template>
        <xsl:call-template name="replay-input-filters">
          <xsl:with-param name="builtin-stream" select="$REPLAY_BUILTIN_STREAM_NAME_PARAM"/>
          <xsl:with-param name="end-mark" select="false()"/>
        </xsl:call-template>
        <creation_mode>ON_DOMAIN_MATCH</creation_mode>
      </input>
      <output connection="{$CONVERTER_ADAPTER_OUTPUT_CONNECTION_NAME}">
        <xsl:call-template name="stream-properties">
          <xsl:with-param name="participant" select="$participant"/>
        </xsl:call-template>
        <deny_topic_name_filter>*</deny_topic_name_filter>
        <deny_registered_type_name_filter>*</deny_registered_type_name_filter>
        <allow_topic_name_filter>*</allow_topic_name_filter>
        <creation_mode>ON_ROUTE_MATCH</creation_mode>
        <xsl:call-template name="copy">
          <xsl:with-param name="element" select="transformation"/>
        </xsl:call-template>
      </output>
      <xsl:call-template name="optimization">
        <xsl:with-param name="cdr" select="$cdr"/>
      </xsl:call-template>
    </auto_route>
  </xsl:template>

  <xsl:template match="topic">
    <xsl:param name="cdr"/>
    <xsl:variable name="participant">
      <xsl:call-template name="participant-of">
        <xsl:with-param name="ending" select="'topic_group or parent session'"/>
      </xsl:call-template>
    </xsl:variable>
    <route name="{@name}">
      <xsl:call-template name="monitoring-off"/>
      <route_types>true</route_types>
      <input connection="{$CONVERTER_ADAPTER_INPUT_CONNECTION_NAME}">
        <xsl:call-template name="stream-properties">
          <xsl:with-param name="participant" select="$participant"/>
        </xsl:call-template>
        <creation_mode>ON_DOMAIN_MATCH</creation_mode>
        <stream_name><xsl:call-template name="stream-name"/></stream_name>
        <xsl:copy-of select="registered_type_name"/>
      </input>
      <output connection="{$CONVERTER_ADAPTER_OUTPUT_CONNECTION_NAME}">
        <stream_name><xsl:call-template name="stream-name"/></stream_name>
        <xsl:copy-of select="registered_type_name"/>
        <xsl:call-template name="stream-properties">
          <xsl:with-param name="participant" select="$participant"/>
        </xsl:call-template>
        <xsl:for-each select="content_filter">
          <content_filter>
            <xsl:copy-of select="expression"/>
            <xsl:for-each select="parameter_list/param">
              <parameter><xsl:value-of select="."/></parameter>
            </xsl:for-each>
          </content_filter>
        </xsl:for-each>
      </output>
      <xsl:call-template name="copy">
        <xsl:with-param name="element" select="transformation"/>
      </xsl:call-template>
      <xsl:call-template name="optimization">
        <xsl:with-param name="cdr" select="$cdr and not(transformation)"/>
      </xsl:call-template>
    </route>
  </xsl:template>
</xsl:stylesheet>
