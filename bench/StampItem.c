// The cheapest honest item for the launch benchmarks: a static program that notes the moment it began
// (CLOCK_MONOTONIC, in nanoseconds) in one write to a file named after itself in the folder that
// $FIRST_ITEM_STAMPS names, then waits until it is killed, as an item that runs on.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char* folder = getenv("FIRST_ITEM_STAMPS");
    if (argc < 1 || !folder)
        return 2;
    const char* name = strrchr(argv[0], '/');
    name = name ? name + 1 : argv[0];
    char path[4096];
    char line[32];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    const int length =
        snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (write(fd, line, (size_t)length) != length)
            return 1;
        close(fd);
    }
    for (;;)
        pause();
}
