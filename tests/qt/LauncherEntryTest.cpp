// Without a session bus no launcher hears of a run: the run neither fails
// nor waits for one. (With a bus, the desktop tests listen to the signals.)
#include "WindowFixture.h"

#include "forms/TaskbarProgress.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QtGlobal>

using namespace test;

TEST_F(WindowTest, WithoutASessionBusARunNeitherFailsNorWaits)
{
    // The test program points the bus at a socket that is not there.
    ASSERT_TRUE(qgetenv("DBUS_SESSION_BUS_ADDRESS").startsWith("unix:path=/nonexistent/"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(forms::TaskbarButtonOf(*form), nullptr);
    // A bus call that waits gives up after 25 s; finding no socket takes
    // microseconds, and even a busy machine stays far below the wait.
    EXPECT_LT(clock.elapsed(), 10000) << "looking for the bus took " << clock.elapsed() << " ms";

    const std::string path = dir("target.bin");
    const Bytes original = Pattern(3 * 65536 + 5);
    WriteFile(path, original);
    form->TargetPath = path;
    RunToCompletion(form->Button2, std::int64_t(original.size()));
    EXPECT_EQ(ReadFile(path), RefInvert(original));
}
