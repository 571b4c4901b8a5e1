<?xml version="1.0" encoding="UTF-8"?>
<!--
  Default display stylesheet of QuarnPortalTester.

  It renders any answer readably:
  - an error document (Response/ResponseError) as an error box with its code and message;
  - an answer element described in "responsetables.xml" (written beside the executable at every
    schema load, read here with document()) as a master table and detail tables with the
    documented captions;
  - anything else as an indented outline of its elements.
  No script and no network resource is used.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-system="about:legacy-compat"/>

  <xsl:variable name="tables" select="document('responsetables.xml')/responsetables"/>

  <!-- The first and the last child of one element with one name, found without walking their
       siblings: the cells of a detail row look up their values among the children of the row's
       ancestors, and one of those ancestors holds every row of the table. Only the ends of each
       run of like-named siblings are indexed, because the engine adds every node to a key's
       entry by comparing it with the nodes already there: thousands of rows under one key value
       would make building the index quadratic. The first of all is the first run's first, the
       last of all the last run's last. -->
  <xsl:key name="first-child" match="*[not(local-name(preceding-sibling::*[1]) = local-name())]"
           use="concat(generate-id(..), ' ', local-name())"/>
  <xsl:key name="last-child" match="*[not(local-name(following-sibling::*[1]) = local-name())]"
           use="concat(generate-id(..), ' ', local-name())"/>

  <xsl:template match="/">
    <html>
      <head>
        <meta charset="UTF-8"/>
        <meta name="color-scheme" content="light dark"/>
        <title>Answer</title>
        <style>
          body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 13px; color: #1d2430;
                 margin: 12px; background: #fbfcfe; }
          h1 { font-size: 16px; margin: 0 0 8px 0; color: #12355b; }
          h2 { font-size: 13px; margin: 14px 0 4px 0; color: #12355b; }
          table { border-collapse: collapse; margin-bottom: 6px; background: #fff; }
          th, td { border: 1px solid #c9d3e0; padding: 3px 8px; text-align: left;
                   vertical-align: top; }
          th { background: #e8eef6; font-weight: 600; }
          tr:nth-child(even) td { background: #f6f8fb; }
          .answer { margin-bottom: 18px; }
          .empty { color: #5c6677; font-style: italic; }
          .error { border: 2px solid #b3261e; background: #fdecea; color: #5f1410;
                   padding: 10px 14px; border-radius: 4px; max-width: 60em; }
          .error .code { font-weight: 700; }
          .error .message { white-space: pre-wrap; margin-top: 6px; }
          .outline { font-family: "DejaVu Sans Mono", monospace; font-size: 12px; }
          .outline div { margin-left: 1.5em; }
          .outline .name { color: #12355b; font-weight: 600; }
          .outline .attr { color: #6b4b00; }
          .outline .text { color: #1d2430; }
          @media (prefers-color-scheme: dark) {
            body { color: #e3e8ef; background: #1b1f24; }
            h1, h2 { color: #9cc3ff; }
            table { background: #22272e; }
            th, td { border-color: #444c56; }
            th { background: #2d333b; }
            tr:nth-child(even) td { background: #262c33; }
            .empty { color: #9aa5b4; }
            .error { border-color: #e5534b; background: #3b1614; color: #ffd7d2; }
            .outline .name { color: #9cc3ff; }
            .outline .attr { color: #e8c170; }
            .outline .text { color: #e3e8ef; }
          }
        </style>
      </head>
      <body>
        <xsl:choose>
          <xsl:when test="not(*)">
            <p class="empty">The answer is empty.</p>
          </xsl:when>
          <xsl:when test="Response/ResponseError">
            <xsl:apply-templates select="Response/ResponseError"/>
          </xsl:when>
          <xsl:otherwise>
            <xsl:apply-templates select="*" mode="answer"/>
          </xsl:otherwise>
        </xsl:choose>
      </body>
    </html>
  </xsl:template>

  <!-- The error document of the tester, or a service's own error of the same shape. -->
  <xsl:template match="ResponseError">
    <div class="error">
      <div class="code">Error <xsl:value-of select="ErrorCode"/></div>
      <div class="message"><xsl:value-of select="ErrorMessage"/></div>
    </div>
  </xsl:template>

  <!-- The root of an answer: its children are the answer elements of the description. -->
  <xsl:template match="*" mode="answer">
    <xsl:variable name="described" select="*[$tables/response/@name = local-name()]"/>
    <xsl:choose>
      <xsl:when test="$described">
        <xsl:for-each select="$described">
          <xsl:call-template name="described-answer"/>
        </xsl:for-each>
      </xsl:when>
      <xsl:when test="$tables/response/@name = local-name()">
        <xsl:call-template name="described-answer"/>
      </xsl:when>
      <xsl:otherwise>
        <h1><xsl:value-of select="local-name()"/></h1>
        <div class="outline"><xsl:apply-templates select="." mode="outline"/></div>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="described-answer">
    <xsl:variable name="answer" select="."/>
    <xsl:variable name="response" select="$tables/response[@name = local-name(current())][1]"/>
    <div class="answer">
      <h1><xsl:value-of select="normalize-space($response/@title)"/></h1>
      <xsl:for-each select="$response/table">
        <xsl:call-template name="table">
          <xsl:with-param name="answer" select="$answer"/>
        </xsl:call-template>
      </xsl:for-each>
    </div>
  </xsl:template>

  <xsl:template name="table">
    <xsl:param name="answer"/>
    <xsl:variable name="table" select="."/>
    <xsl:choose>
      <!-- Master table: one row of the answer element's simple children. -->
      <xsl:when test="@type = 'master'">
        <table>
          <tr><xsl:for-each select="column"><th><xsl:call-template name="caption"/></th></xsl:for-each></tr>
          <tr>
            <xsl:for-each select="column">
              <td><xsl:value-of select="$answer/*[local-name() = current()/@name][1]"/></td>
            </xsl:for-each>
          </tr>
        </table>
      </xsl:when>
      <!-- A repeated simple element: one row per value. -->
      <xsl:when test="not(column)">
        <xsl:variable name="values" select="$answer/*[local-name() = $table/@name]"/>
        <h2><xsl:value-of select="@title"/></h2>
        <xsl:choose>
          <xsl:when test="$values">
            <table>
              <tr><th><xsl:value-of select="@title"/></th></tr>
              <xsl:for-each select="$values"><tr><td><xsl:value-of select="."/></td></tr></xsl:for-each>
            </table>
          </xsl:when>
          <xsl:otherwise><p class="empty">none</p></xsl:otherwise>
        </xsl:choose>
      </xsl:when>
      <!-- A structured detail: one row per innermost record, with the columns of its parent. -->
      <xsl:otherwise>
        <xsl:variable name="holders" select="$answer/*[local-name() = $table/@name]"/>
        <h2><xsl:value-of select="@title"/></h2>
        <xsl:if test="not($holders)"><p class="empty">none</p></xsl:if>
        <xsl:if test="$holders">
        <table>
          <tr><xsl:for-each select="column"><th><xsl:call-template name="caption"/></th></xsl:for-each></tr>
          <xsl:for-each select="$holders">
            <xsl:variable name="holder" select="."/>
            <xsl:choose>
              <xsl:when test="$table/@type = 'complex'">
                <xsl:for-each select=".//*[local-name() = $table/@detail]">
                  <xsl:variable name="row" select="."/>
                  <tr>
                    <xsl:for-each select="$table/column">
                      <td>
                        <xsl:choose>
                          <xsl:when test="@master = 'true'">
                            <xsl:variable name="name" select="string(@name)"/>
                            <xsl:for-each select="$holder">
                              <xsl:value-of select="key('first-child', concat(generate-id(), ' ', $name))[1]"/>
                            </xsl:for-each>
                          </xsl:when>
                          <xsl:otherwise>
                            <xsl:call-template name="row-value">
                              <xsl:with-param name="at" select="$row/parent::*"/>
                              <xsl:with-param name="name" select="string(@name)"/>
                              <xsl:with-param name="found" select="$row//*[local-name() = current()/@name]"/>
                            </xsl:call-template>
                          </xsl:otherwise>
                        </xsl:choose>
                      </td>
                    </xsl:for-each>
                  </tr>
                </xsl:for-each>
              </xsl:when>
              <xsl:otherwise>
                <tr>
                  <xsl:for-each select="$table/column">
                    <td><xsl:value-of select="$holder//*[local-name() = current()/@name][1]"/></td>
                  </xsl:for-each>
                </tr>
              </xsl:otherwise>
            </xsl:choose>
          </xsl:for-each>
        </table>
        </xsl:if>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The value of a detail cell: of the elements with the column's name inside the row and
       among the children of the row's ancestors, the last one in the answer. The last of them
       all is the last of the last ones of each ancestor, so the walk up keeps one child per
       ancestor and never scans the rows beside the row. -->
  <xsl:template name="row-value">
    <xsl:param name="at"/>
    <xsl:param name="name"/>
    <xsl:param name="found"/>
    <xsl:choose>
      <xsl:when test="$at">
        <!-- key() searches the document of the context node: the answer, not the description. -->
        <xsl:for-each select="$at">
          <xsl:call-template name="row-value">
            <xsl:with-param name="at" select="parent::*"/>
            <xsl:with-param name="name" select="$name"/>
            <xsl:with-param name="found" select="$found | key('last-child', concat(generate-id(), ' ', $name))[last()]"/>
          </xsl:call-template>
        </xsl:for-each>
      </xsl:when>
      <xsl:otherwise>
        <xsl:value-of select="$found[last()]"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="caption">
    <xsl:choose>
      <xsl:when test="normalize-space(@caption)"><xsl:value-of select="@caption"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="@name"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Generic outline of elements, attributes and text. -->
  <xsl:template match="*" mode="outline">
    <div>
      <span class="name"><xsl:value-of select="name()"/></span>
      <xsl:for-each select="@*">
        <xsl:text> </xsl:text>
        <span class="attr"><xsl:value-of select="name()"/>="<xsl:value-of select="."/>"</span>
      </xsl:for-each>
      <xsl:if test="not(*) and normalize-space(.)">
        <xsl:text>: </xsl:text><span class="text"><xsl:value-of select="."/></span>
      </xsl:if>
      <xsl:apply-templates select="*" mode="outline"/>
    </div>
  </xsl:template>
</xsl:stylesheet>
