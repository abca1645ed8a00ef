/* The least a reader of a whole file into memory can do: one fresh buffer
 * of the file's size, filled by read(). file_bench.sh compares read/binary
 * with it. Usage: read_fresh FILE */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: read_fresh FILE\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        perror(argv[1]);
        return 1;
    }
    char* buffer = malloc((size_t)st.st_size + 1);
    if (!buffer) return 1;
    size_t got = 0;
    while (got < (size_t)st.st_size) {
        ssize_t n = read(fd, buffer + got, (size_t)st.st_size - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    /* Touch the result so the reads cannot be dropped. */
    unsigned sum = 0;
    for (size_t i = 0; i < got; i += 4096) sum += (unsigned char)buffer[i];
    printf("%zu %u\n", got, sum);
    free(buffer);
    return got == (size_t)st.st_size ? 0 : 1;
}
