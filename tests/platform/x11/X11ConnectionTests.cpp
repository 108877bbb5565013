// Everything of ours that talks to the X server shares one connection and one error handler.

#include "Forgekit/Util/X11Display.h"
#include "Forgekit/Util/X11EventSource.h"
#include "TestSupport.h"
#include "platform/linux/X11WindowHider.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xlib.h>

TEST(X11Connection, TheHiderAndTheEventSourceShareOneConnectionAndItsErrorHandler) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        if (testsupport::isCI())
            FAIL() << "CI must provide an X server (DISPLAY is not set)";
        GTEST_SKIP() << "no X server";
    }
    ASSERT_EQ(forgekit::X11Display::openConnectionCount(), 0);
    const auto source = forgekit::X11EventSource::open(nullptr);
    ASSERT_TRUE(source) << source.failure().toStdString();
    const auto iconified = platform::X11WindowHider::iconifyWindowsOf(::getpid());
    ASSERT_TRUE(iconified) << iconified.failure().toStdString();
    EXPECT_EQ(iconified->asked, 0);
    const auto shared = forgekit::X11Display::shared(nullptr);
    ASSERT_TRUE(shared) << shared.failure().toStdString();
    const auto& connection = *shared;
    EXPECT_EQ(forgekit::X11Display::openConnectionCount(), 1);

    // An error on the connection is recorded for it, and the program goes on (Xlib's own handler would end
    // it).
    connection->clearLastError();
    XUnmapWindow(connection->display(), 0x7fffffff);
    XSync(connection->display(), False);
    EXPECT_EQ(connection->lastError(), BadWindow);
}
