<?xml version="1.0" encoding="ISO-8859-1"?>
<!-- The explorer's overview pages: sections of properties and actions.
     An action is a link whose onclick script is the ONCLICK text; the
     page is plain ASCII (other characters as references). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="US-ASCII"/>
  <xsl:param name="respath" select="''"/>
  <xsl:template match="/RESOURCE">
    <html>
      <head><title><xsl:value-of select="RESOURCENAME"/></title></head>
      <body>
        <h1><xsl:value-of select="RESOURCENAME"/></h1>
        <xsl:apply-templates select="SECTION">
          <xsl:sort select="@ORDER" data-type="number"/>
        </xsl:apply-templates>
      </body>
    </html>
  </xsl:template>
  <xsl:template match="SECTION">
    <h2><xsl:value-of select="@NAME"/></h2>
    <table>
      <xsl:apply-templates select="PROPERTY|PROPERTY_WITH_ACTION"/>
    </table>
  </xsl:template>
  <xsl:template match="PROPERTY">
    <tr><td><xsl:value-of select="@NAME"/></td><td><xsl:value-of select="@VALUE"/></td></tr>
  </xsl:template>
  <xsl:template match="PROPERTY_WITH_ACTION">
    <tr><td colspan="2"><a href="#" onclick="{@ONCLICK}"><img src="res://{$respath}/{@IMAGE}" alt=""/><xsl:value-of select="@NAME"/></a></td></tr>
  </xsl:template>
</xsl:stylesheet>
