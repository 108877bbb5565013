// Fills the machine's process table for the idle benchmarks: starts N processes that sleep (forks of this
// one, which share its few pages), prints "ready" once they all run, and sleeps itself until it is ended.
// The sleepers end with it (a parent-death signal). Usage: Sleepers N
// With "wake MS" instead it is the idle benchmark's peer: one process that wakes every MS milliseconds and
// does nothing else, what a wake-up alone costs on the machine.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc > 2 && strcmp(argv[1], "wake") == 0) {
        const long milliseconds = atol(argv[2]);
        const struct timespec interval = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
        for (;;)
            nanosleep(&interval, NULL);
    }
    const int count = argc > 1 ? atoi(argv[1]) : 0;
    const pid_t parent = getpid();
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid < 0) {
            perror("fork");
            return 1;
        }
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(0);
            for (;;)
                pause();
        }
    }
    printf("ready\n");
    fflush(stdout);
    for (;;)
        pause();
}
