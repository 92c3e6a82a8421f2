/*
 * Checks that documents are read and saved through the resource manager and that errors and nodes
 * name the resolved path. Each test has its own temporary directory as the write directory; files
 * are prepared and inspected there directly, while the document code uses paths relative to it.
 */
#include <gtest/gtest.h>

#include "framework/core/resource_manager.h"
#include "framework/core/temp_dir_helpers.h"
#include "framework/ksml/ksml_exception.h"
#include "ksml_test_helpers.h"

namespace {

class KSMLDocumentFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_resources.init("zaret");
        ASSERT_TRUE(g_resources.setWriteDir(dir.path()));
    }
    void TearDown() override { g_resources.terminate(); }
    TempDir dir;
};

} // namespace

TEST_F(KSMLDocumentFiles, ParseNamesTheResolvedFileAndSaveRenamesIntoPlace)
{
    dir.write("data/setup.ksml", "a: 1\nb\n   c\n");
    try {
        KSMLDocument::parse("data/setup.ksml");
        ADD_FAILURE();
    } catch (const KSMLException& e) {
        EXPECT_STREQ(e.what(), "KSML error in '/data/setup.ksml' at line 3: must indent every 2 spaces");
    }

    // An empty file exists but still fails, with a message that has no line number.
    dir.write("data/empty.ksml", "");
    try {
        KSMLDocument::parse("/data/empty.ksml");
        ADD_FAILURE();
    } catch (const KSMLException& e) {
        EXPECT_STREQ(e.what(), "KSML error in '/data/empty.ksml': cannot read from input stream");
    }
    EXPECT_THROW(KSMLDocument::parse("/data/absent.ksml"), stdext::exception);

    dir.write("data/ok.ksml", "&v: 2\na: $v\n");
    const auto doc = KSMLDocument::parse("/data/ok.ksml");
    EXPECT_EQ(doc->source(), "/data/ok.ksml");
    EXPECT_EQ(doc->at("a")->source(), "/data/ok.ksml:2");
    doc->writeAt("b", "3");
    ASSERT_TRUE(doc->save("/data/saved.ksml"));
    EXPECT_EQ(doc->source(), "/data/saved.ksml");
    // The reference $v is saved as its value, while the variable's own line is kept.
    EXPECT_EQ(dir.read("data/saved.ksml"), "&v: 2\na: 2\nb: 3\n");
    EXPECT_EQ(doc->globalVariables().at("v"), "2");
    EXPECT_FALSE(dir.exists("data/saved.ksml.saving"));
}
