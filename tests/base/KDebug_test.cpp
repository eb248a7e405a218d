// The debug device as the viewer sees it: chunks of at most 128 characters through atoms.
#include <gtest/gtest.h>

#include "DebugCapture.h"
#include "KDebug.h"
#include "KWriteln.h"

using testing_support::DebugCapture;

namespace {

TEST(KDebug, LongLineArrivesInChunksOf128)
{
    DebugCapture viewer;
    WritelnText(std::string(300, 'x'));
    const auto chunks = viewer.Chunks();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 128u);
    EXPECT_EQ(chunks[1].size(), 128u);
    EXPECT_EQ(chunks[2], std::string(44, 'x') + "\r\n");
}

} // namespace
