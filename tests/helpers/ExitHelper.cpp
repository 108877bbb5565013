// A small program for the tests of the end of the background work at exit. It leaves work under way on the
// global queue as its main function ends, ends that work as the test main and the program do (through
// finishBackgroundWork, then the application and the statics go), and prints what happened, one line each:
//   "intact" or "torn down"   what the work found of a static object it uses, once main had begun to end
//   "answered"                 the work's blocking call to the main thread came back
//   "handed back"              the work's result reached the main thread
//   "delayed released"         delayed work that was not yet due let go of what it held, unrun
//   "late released"            work submitted after the end let go of what it held, unrun
//   "finished=<0|1>"           the result of finishBackgroundWork
//   "delayed ran", "late ran"  what must never happen

#include "Forgekit/Util/Dispatch.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

std::mutex outputMutex;

void say(const std::string& line) {
    std::lock_guard lock(outputMutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

/// A static the background work uses, like the tables that the process lookups read.
struct Witness {
    ~Witness() { alive = false; }
    std::atomic<bool> alive{true};
};
Witness witness;

std::atomic<bool> mainEnding{false};

/// Says `line` when the last copy of what a body holds goes.
std::shared_ptr<int> sayingWhenReleased(const char* line) {
    return std::shared_ptr<int>(new int(0), [line](int* value) {
        delete value;
        say(line);
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    forgekit::runInBackground([] {
        while (!mainEnding.load())
            QThread::msleep(1);
        // Still under way some time after main has begun to end.
        QThread::msleep(300);
        say(witness.alive.load() ? "intact" : "torn down");
        const int answer = forgekit::runOnMainSync([] { return 42; });
        if (answer == 42)
            say("answered");
        forgekit::runOnMainAsync([] { say("handed back"); });
    });
    forgekit::runInBackgroundAfterMs(60'000,
                                     [held = sayingWhenReleased("delayed released")] { say("delayed ran"); });

    mainEnding = true;
    const bool finished = forgekit::finishBackgroundWork(10.0, true);
    forgekit::runInBackground([held = sayingWhenReleased("late released")] { say("late ran"); });
    say(std::string("finished=") + (finished ? "1" : "0"));
    return 0;
}
