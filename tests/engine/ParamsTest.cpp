#include "engine/Params.h"
#include "engine/Processor.h"
#include "engine/RotaryParam.h"

#include <gtest/gtest.h>

using namespace trv;

TEST(Params, HostSeesTwentyOneParameters)
{
    Processor processor;
    EXPECT_EQ(processor.getParameters().size(), numHostParams);
    EXPECT_EQ(processor.getTree().getParameter("lp"), nullptr);
    EXPECT_EQ(processor.getTree().getParameter("trim"), nullptr);
}
