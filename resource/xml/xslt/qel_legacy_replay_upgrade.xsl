<?xml version="1.0" encoding="UTF-8"?>
<!-- Upgrades configurations of older replay versions into the current replay format. Settings
     the current replay has no place for are reported as warnings. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="yes"/>
  <xsl:strip-space elements="*"/>

  <xsl:template match="/dds">
    <dds>
      <xsl:copy-of select="types | qos_library"/>
      <xsl:apply-templates select="replay_service"/>
    </dds>
  </xsl:template>

  <xsl:template name="warning">
    <xsl:param name="text"/>
    <xsl:message>
      <xsl:value-of select="concat('replay_service ', ancestor-or-self::replay_service/@name, ': ',
                                   $text)"/>
    </xsl:message>
  </xsl:template>

  <xsl:template match="replay_service">
    <xsl:variable name="database" select="replay_database[1]"/>
    <xsl:variable name="time" select="time_control[1]"/>
    <xsl:for-each select="replay_database[position() &gt; 1]">
      <xsl:call-template name="warning">
        <xsl:with-param name="text"
                        select="concat('only the first replay_database is converted; ', @name,
                                       ' is left out')"/>
      </xsl:call-template>
    </xsl:for-each>
    <xsl:for-each select="annotation | auto_exit | $time/time_mode | $time/start_offset
                          | $database/path_separator | $database/readonly | $database/security
                          | $database/replay_topic/use_original_partitions
                          | $database/replay_topic/*/max_sequence_length
                          | $database/replay_topic/*/max_string_length">
      <xsl:call-template name="warning">
        <xsl:with-param name="text"
                        select="concat(&quot;'&quot;, local-name(),
                                       &quot;' is not supported and is left out&quot;)"/>
      </xsl:call-template>
    </xsl:for-each>
    <xsl:for-each select="$database/replay_topic[input/topic_name != output/topic_name
                                                 or input/type_name != output/type_name]">
      <xsl:call-template name="warning">
        <xsl:with-param name="text"
                        select="concat('replay_topic ', @name, ' renames its topic or type;',
                                       ' the input names are used')"/>
      </xsl:call-template>
    </xsl:for-each>

    <replay_service name="{@name}">
      <xsl:if test="$time/start_mode = 'MANUAL'">
        <xsl:attribute name="enabled">false</xsl:attribute>
      </xsl:if>
      <xsl:copy-of select="administration"/>
      <xsl:for-each select="$database">
        <storage>
          <legacy>
            <file_path><xsl:value-of select="filename"/></file_path>
            <xsl:if test="domain">
              <domain_mapping>
                <xsl:for-each select="domain">
                  <domain_map legacy_domain_name="{@name}" participant_ref="{@name}"/>
                </xsl:for-each>
              </domain_mapping>
            </xsl:if>
          </legacy>
        </storage>
      </xsl:for-each>
      <xsl:if test="$time/begin_time or $time/end_time">
        <data_selection>
          <time_range>
            <xsl:copy-of select="$time/begin_time | $time/end_time"/>
          </time_range>
        </data_selection>
      </xsl:if>
      <xsl:if test="$time/rate">
        <playback><xsl:copy-of select="$time/rate"/></playback>
      </xsl:if>
      <xsl:for-each select="$database/domain">
        <domain_participant name="{@name}">
          <xsl:copy-of select="domain_id | participant_qos"/>
        </domain_participant>
      </xsl:for-each>
      <xsl:if test="$database/replay_topic">
        <session name="Session">
          <xsl:for-each select="$database/replay_topic">
            <topic_group name="{@name}">
              <xsl:choose>
                <xsl:when test="output/domain_ref">
                  <xsl:attribute name="participant_ref">
                    <xsl:value-of select="output/domain_ref"/>
                  </xsl:attribute>
                </xsl:when>
                <xsl:when test="input/domain_ref">
                  <xsl:attribute name="participant_ref">
                    <xsl:value-of select="input/domain_ref"/>
                  </xsl:attribute>
                </xsl:when>
              </xsl:choose>
              <allow_topic_name_filter><xsl:value-of select="input/topic_name"/></allow_topic_name_filter>
              <xsl:if test="input/type_name">
                <allow_type_name_filter><xsl:value-of select="input/type_name"/></allow_type_name_filter>
              </xsl:if>
              <xsl:copy-of select="output/datawriter_qos"/>
            </topic_group>
          </xsl:for-each>
        </session>
      </xsl:if>
    </replay_service>
  </xsl:template>
</xsl:stylesheet>
