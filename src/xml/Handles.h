#pragma once

// The XML engine's handle types by name only. Headers that pass documents and nodes along
// without looking inside them include this instead of the engine's headers, which stay inside
// the adapter (src/xml).

// The engine declares each handle type as a typedef of a tagged struct; repeating its spelling
// exactly declares the same types. The tags begin with an underscore because the engine named
// them so; they are not ours to choose.
// NOLINTBEGIN(bugprone-reserved-identifier)
typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;
typedef struct _xmlNs xmlNs;
typedef struct _xmlParserCtxt xmlParserCtxt;
typedef struct _xmlBuffer xmlBuffer;
typedef struct _xmlSaveCtxt xmlSaveCtxt;
typedef struct _xsltStylesheet xsltStylesheet;
typedef struct _xsltTransformContext xsltTransformContext;
typedef struct _xsltSecurityPrefs xsltSecurityPrefs;
typedef struct _xmlXPathCompExpr xmlXPathCompExpr;
typedef struct _xmlXPathContext xmlXPathContext;
typedef struct _xmlXPathObject xmlXPathObject;
// NOLINTEND(bugprone-reserved-identifier)
typedef unsigned char xmlChar;
