<?xml version="1.0" encoding="UTF-8"?>
<!-- Upgrades configurations of older recorder versions into the current record format. Settings
     the current recorder has no place for are reported as warnings. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="yes"/>
  <xsl:strip-space elements="*"/>

  <xsl:template match="/dds">
    <dds>
      <xsl:copy-of select="qos_library"/>
      <xsl:if test="domain_type_config">
        <types><xsl:copy-of select="domain_type_config/*"/></types>
      </xsl:if>
      <xsl:apply-templates select="recorder"/>
    </dds>
  </xsl:template>

  <xsl:template name="unsupported">
    <xsl:param name="what"/>
    <xsl:param name="advice" select="''"/>
    <xsl:message>
      <xsl:value-of select="concat('recorder ', ancestor-or-self::recorder/@name, ': ', $what,
                                   ' is not supported and is left out', $advice)"/>
    </xsl:message>
  </xsl:template>

  <xsl:template match="recorder">
    <xsl:variable name="database" select="recorder_database[1]"/>
    <xsl:variable name="first-mode" select="domain[1]/deserialize_mode"/>
    <xsl:if test="verbosity">
      <xsl:call-template name="unsupported">
        <xsl:with-param name="what" select="'&quot;verbosity&quot;'"/>
        <xsl:with-param name="advice" select="' (use -verbosity on the command line)'"/>
      </xsl:call-template>
    </xsl:if>
    <xsl:for-each select="security | $database/path_separator | $database/create_index
                          | $database/self_contained | $database/sqlite_pragmas
                          | domain/builtin_topic_metadata_fields
                          | domain/user_topic_metadata_fields">
      <xsl:call-template name="unsupported">
        <xsl:with-param name="what" select="concat(&quot;'&quot;, local-name(), &quot;'&quot;)"/>
      </xsl:call-template>
    </xsl:for-each>
    <xsl:if test="domain/discovery_record_mode = 'DISCOVERY_RECORD_ENABLED'">
      <xsl:call-template name="unsupported">
        <xsl:with-param name="what" select="&quot;'DISCOVERY_RECORD_ENABLED'&quot;"/>
      </xsl:call-template>
    </xsl:if>
    <xsl:if test="domain[string(deserialize_mode) != string($first-mode)]">
      <xsl:message>
        <xsl:value-of select="concat('recorder ', @name, ': the domains deserialize differently;',
                                     ' the storage format follows the first domain')"/>
      </xsl:message>
    </xsl:if>
    <xsl:for-each select="domain_group[contains(domains, '*') or contains(domains, '?')]">
      <xsl:call-template name="unsupported">
        <xsl:with-param name="what"
                        select="concat('the domain filter ', domains, ' of domain_group ', @name)"/>
        <xsl:with-param name="advice" select="' (types cannot be registered automatically)'"/>
      </xsl:call-template>
    </xsl:for-each>

    <recording_service name="{@name}">
      <xsl:if test="auto_start = '0' or auto_start = 'false'
                    or auto_start_mode = 'RECORD_DISABLED'">
        <xsl:attribute name="enabled">false</xsl:attribute>
      </xsl:if>
      <xsl:for-each select="remote_access">
        <administration>
          <enabled>
            <xsl:choose>
              <xsl:when test="enabled"><xsl:value-of select="enabled"/></xsl:when>
              <xsl:otherwise>true</xsl:otherwise>
            </xsl:choose>
          </enabled>
          <xsl:if test="remote_access_domain">
            <domain_id><xsl:value-of select="remote_access_domain"/></domain_id>
          </xsl:if>
        </administration>
      </xsl:for-each>
      <xsl:for-each select="$database">
        <storage>
          <xsl:copy-of select="flush_period"/>
          <sqlite>
            <xsl:choose>
              <xsl:when test="not(max_file_size) and not(max_file_segments)">
                <file><xsl:value-of select="database_name"/></file>
              </xsl:when>
              <xsl:otherwise>
                <fileset>
                  <filename_expression>
                    <xsl:value-of select="concat(database_name, '_%auto:0%')"/>
                  </filename_expression>
                  <rollover>
                    <enabled><xsl:value-of select="boolean(max_file_segments)"/></enabled>
                    <xsl:if test="max_file_size">
                      <file_size_limit unit="BYTES">
                        <xsl:value-of select="max_file_size"/>
                      </file_size_limit>
                    </xsl:if>
                  </rollover>
                </fileset>
              </xsl:otherwise>
            </xsl:choose>
            <storage_format>
              <xsl:choose>
                <xsl:when test="$first-mode = 'QELDDS_DESERIALIZEMODE_AUTOMATIC'
                                or $first-mode = 'QELDDS_DESERIALIZEMODE_ALWAYS'">JSON_SQLITE</xsl:when>
                <xsl:otherwise>XCDR_AUTO</xsl:otherwise>
              </xsl:choose>
            </storage_format>
            <overwrite_policy_kind>
              <xsl:choose>
                <xsl:when test="overwrite = 'true' or overwrite = '1'">OVERWRITE</xsl:when>
                <xsl:otherwise>DO_NOT_TOUCH</xsl:otherwise>
              </xsl:choose>
            </overwrite_policy_kind>
          </sqlite>
        </storage>
      </xsl:for-each>
      <xsl:for-each select="domain">
        <xsl:variable name="domain" select="@name"/>
        <domain_participant name="{@name}">
          <xsl:copy-of select="domain_id | participant_qos"/>
          <xsl:for-each select="../domain_group[contains(concat(',', translate(domains, ' ', ''), ','),
                                                         concat(',', $domain, ','))]/topic_type">
            <register_type name="{.}"/>
          </xsl:for-each>
        </domain_participant>
      </xsl:for-each>
      <xsl:if test="record_group">
        <session name="Session">
          <xsl:for-each select="record_group">
            <topic_group name="{@name}" participant_ref="{domain_ref}">
              <allow_topic_name_filter>
                <xsl:choose>
                  <xsl:when test="topic_expr">
                    <xsl:for-each select="topic_expr">
                      <xsl:if test="position() &gt; 1">,</xsl:if>
                      <xsl:value-of select="."/>
                    </xsl:for-each>
                  </xsl:when>
                  <xsl:otherwise>*</xsl:otherwise>
                </xsl:choose>
              </allow_topic_name_filter>
            </topic_group>
          </xsl:for-each>
        </session>
      </xsl:if>
    </recording_service>
  </xsl:template>
</xsl:stylesheet>
