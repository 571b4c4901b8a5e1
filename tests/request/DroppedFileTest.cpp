/*
 * Checks how useOfDroppedFile picks an action from a path's suffix, ignoring case, and from the
 * current page: .xsd loads a schema on either kind of page, .xml opens a request only on the
 * custom page, and other paths, the empty one included, are ignored.
 */
#include <gtest/gtest.h>

#include "request/DroppedFile.h"

using qpt::request::DroppedFileUse;
using qpt::request::useOfDroppedFile;

namespace {

struct DropCase {
    const char* path;
    bool onCustomPage;
    DroppedFileUse use;
};

class DroppedFile : public testing::TestWithParam<DropCase> {};

TEST_P(DroppedFile, SchemasAnywhereRequestsOnlyOnTheCustomPage) {
    const DropCase& c = GetParam();
    // DropCase has no PrintTo, so the path is added to the message to show which row failed.
    EXPECT_EQ(useOfDroppedFile(c.path, c.onCustomPage), c.use) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Drops, DroppedFile,
    testing::Values(DropCase{"/data/OrderRequest.xsd", false, DroppedFileUse::LoadSchema},
                    DropCase{"/data/OrderRequest.XSD", true, DroppedFileUse::LoadSchema},
                    DropCase{"/data/order.xml", true, DroppedFileUse::OpenRequest},
                    DropCase{"/data/order.Xml", true, DroppedFileUse::OpenRequest},
                    DropCase{"/data/order.xml", false, DroppedFileUse::Ignore},
                    // Only the last suffix of the name counts, never one of a directory.
                    DropCase{"/data/OrderRequest.xsd.bak", false, DroppedFileUse::Ignore},
                    DropCase{"/data/schemas.xsd/readme", true, DroppedFileUse::Ignore},
                    DropCase{"/data/.xsd", false, DroppedFileUse::LoadSchema},
                    DropCase{"", true, DroppedFileUse::Ignore}));

}  // namespace
