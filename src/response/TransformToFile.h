#pragma once

#include <string>

#include "xml/Handles.h"

namespace qpt::response {

// Applies the stylesheet to the source and writes the result into the file at path. The file is
// created or emptied first and held exclusively while it is written; it is closed also when the
// transformation fails, keeping whatever was written. Raises "Cannot create file "%s". %s" when
// the file cannot be created, and the XSLT engine's description when the transformation fails.
void transformToFile(const xmlDoc* source, const xmlDoc* stylesheet, const std::string& path);

}  // namespace qpt::response
