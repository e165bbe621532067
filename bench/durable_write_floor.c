/* The least a conversion must cost: the configuration read once in 64 KiB
 * reads, then each output written as that many bytes in 64 KiB writes to a
 * file beside its name, made durable with one fsync and renamed into place,
 * and the directory synced once after the renames, so that the new names
 * are durable too, as a durable replacement must make them. The outputs are
 * named relative to the working directory. No text is looked at and nothing
 * else is linked in but the C library, so a conversion measured against it
 * is measured against the disk and the process start alone.
 *
 *     kestrune_durable_write_floor CONFIG NAME BYTES [NAME BYTES]...
 */

/* O_CLOEXEC, O_DIRECTORY and fsync are POSIX, beyond the C standard. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { BlockSize = 64 * 1024 };

static char block[BlockSize];

static int Fail(const char* what, const char* name) {
    fprintf(stderr, "kestrune_durable_write_floor: %s %s: %s\n", what, name, strerror(errno));
    return 1;
}

static int ReadAll(const char* name) {
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Fail("opening", name);
    }
    ssize_t got = 0;
    while ((got = read(fd, block, sizeof block)) > 0) {
    }
    close(fd);
    return got < 0 ? Fail("reading", name) : 0;
}

static int WriteDurably(const char* name, unsigned long long bytes) {
    char temporary[4096];
    if (snprintf(temporary, sizeof temporary, "%s.floor", name) >= (int)sizeof temporary) {
        errno = ENAMETOOLONG;
        return Fail("naming", name);
    }
    const int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Fail("creating", temporary);
    }
    memset(block, ';', sizeof block);
    while (bytes > 0) {
        const size_t size = bytes < sizeof block ? (size_t)bytes : sizeof block;
        const ssize_t put = write(fd, block, size);
        if (put <= 0) {
            close(fd);
            return Fail("writing", temporary);
        }
        bytes -= (unsigned long long)put;
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        return Fail("syncing", temporary);
    }
    return rename(temporary, name) == 0 ? 0 : Fail("renaming", temporary);
}

/* The directory entries of the renamed files are durable once it is. */
static int SyncDirectory(void) {
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return Fail("opening", ".");
    }
    const int synced = fsync(fd);
    close(fd);
    return synced == 0 ? 0 : Fail("syncing", ".");
}

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) {
        fprintf(stderr, "usage: kestrune_durable_write_floor CONFIG NAME BYTES [NAME BYTES]...\n");
        return 2;
    }
    if (ReadAll(argv[1]) != 0) {
        return 1;
    }
    for (int i = 2; i < argc; i += 2) {
        char* end = NULL;
        const unsigned long long bytes = strtoull(argv[i + 1], &end, 10);
        if (*end != '\0' || WriteDurably(argv[i], bytes) != 0) {
            return 1;
        }
    }
    return SyncDirectory();
}
