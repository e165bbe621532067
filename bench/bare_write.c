/* The least a start of the program costs: a bare program that writes the
 * bytes of FILE to standard output, the terminal, as the program draws its
 * first screen, and ends.
 *
 *     kestrune_bare_write FILE
 */

/* O_CLOEXEC and fsync are POSIX, beyond the C standard. */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

enum { MaxBytes = 64 * 1024 };

static char bytes[MaxBytes];

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: kestrune_bare_write FILE\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : read(fd, bytes, sizeof bytes);
    if (got < 0) {
        perror(argv[1]);
        return 1;
    }
    ssize_t done = 0;
    while (done < got) {
        const ssize_t put = write(STDOUT_FILENO, bytes + done, (size_t)(got - done));
        if (put <= 0) {
            return 1;
        }
        done += put;
    }
    return 0;
}
