#include "platform/linux/SystemProxies.h"
#include "support/core/Printing.h"

#include <gtest/gtest.h>

namespace velmo {

TEST(SystemProxies, TheFirstThatCanBeUsedIsTaken)
{
    EXPECT_EQ(SystemProxies::firstUsable({"http://proxy:3128", "direct://"}), "http://proxy:3128");
    EXPECT_EQ(SystemProxies::firstUsable({"wpad://", "pac+http://host/file", "http://proxy:3128"}),
              "http://proxy:3128");
    EXPECT_EQ(SystemProxies::firstUsable({"HTTP://me:secret@proxy:3128"}), "HTTP://me:secret@proxy:3128");
}

TEST(SystemProxies, AProxyBehindADirectWayIsNotUsed)
{
    EXPECT_EQ(SystemProxies::firstUsable({"direct://", "http://proxy:3128"}), "");
}

TEST(SystemProxies, SocksProxiesLookNamesUpThemselves)
{
    EXPECT_EQ(SystemProxies::firstUsable({"socks5://proxy:1080"}), "socks5h://proxy:1080");
    EXPECT_EQ(SystemProxies::firstUsable({"socks://proxy:1080"}), "socks5h://proxy:1080");
    EXPECT_EQ(SystemProxies::firstUsable({"socks4://proxy:1080"}), "socks4a://proxy:1080");
}

TEST(SystemProxies, NothingUsableMeansNone)
{
    EXPECT_EQ(SystemProxies::firstUsable({}), "");
    EXPECT_EQ(SystemProxies::firstUsable({"", "://", "proxy:3128", "ftp://proxy:21"}), "");
}

} // namespace velmo
