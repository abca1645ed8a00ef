/* Start-up time of whole processes, precise enough to compare small
 * changes: each command is fork/exec'd N times, round-robin with the other
 * commands so that load on the machine falls on all of them alike, and the
 * wall time from fork to the end of wait4 is recorded (exec, the loader,
 * the program's work, exit and the teardown of its address space). Output
 * goes to /dev/null.
 *
 *   cc -O2 -o spawn_time bench/spawn_time.c
 *   spawn_time [-n N] [-w WARMUP] CMD [ARG...] [-- CMD [ARG...]]...
 *
 * For each command it prints the median, 10th and 90th percentile of the
 * wall time, the median CPU time (user + system) the child was charged,
 * its median minor page faults and context switches. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

typedef struct {
    char** argv;
    double* wall;
    double* cpu;
    double* faults;
    double* vcsw;
    double* icsw;
} Command;

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static int compare(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double percentile(double* v, int n, double p) {
    qsort(v, (size_t)n, sizeof *v, compare);
    int i = (int)(p * (n - 1) + 0.5);
    return v[i];
}

/* One run; returns 0 when the child ran and exited with status 0. */
static int run_once(char** argv, int devnull, double* wall, struct rusage* use) {
    double start = now_us();
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return -1;
    }
    if (pid == 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        execvp(argv[0], argv);
        perror(argv[0]);
        _exit(127);
    }
    int status;
    if (wait4(pid, &status, 0, use) < 0) {
        perror("wait4");
        return -1;
    }
    *wall = now_us() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s: exit status %d\n", argv[0], WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return -1;
    }
    return 0;
}

int main(int argc, char** argv) {
    int n = 200, warmup = 5, i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1]; i++) {
        if (!strcmp(argv[i], "-n") && i + 1 < argc) n = atoi(argv[++i]);
        else if (!strcmp(argv[i], "-w") && i + 1 < argc) warmup = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--")) { i++; break; }
        else break;
    }
    if (i >= argc || n < 1 || warmup < 0) {
        fprintf(stderr, "usage: spawn_time [-n N] [-w WARMUP] CMD [ARG...] [-- CMD [ARG...]]...\n");
        return 2;
    }
    Command commands[16];
    int count = 0;
    while (i < argc && count < 16) {
        Command* c = &commands[count++];
        c->argv = &argv[i];
        while (i < argc && strcmp(argv[i], "--")) i++;
        if (i < argc) argv[i++] = NULL;  /* ends this command's argv */
        c->wall = calloc((size_t)n, sizeof(double));
        c->cpu = calloc((size_t)n, sizeof(double));
        c->faults = calloc((size_t)n, sizeof(double));
        c->vcsw = calloc((size_t)n, sizeof(double));
        c->icsw = calloc((size_t)n, sizeof(double));
        if (!c->wall || !c->cpu || !c->faults || !c->vcsw || !c->icsw) return 1;
    }
    int devnull = open("/dev/null", O_RDWR);
    if (devnull < 0) {
        perror("/dev/null");
        return 1;
    }
    struct rusage use;
    double wall;
    for (int r = 0; r < warmup; r++)
        for (int k = 0; k < count; k++)
            if (run_once(commands[k].argv, devnull, &wall, &use)) return 1;
    for (int r = 0; r < n; r++) {
        for (int k = 0; k < count; k++) {
            Command* c = &commands[k];
            if (run_once(c->argv, devnull, &wall, &use)) return 1;
            c->wall[r] = wall;
            c->cpu[r] = use.ru_utime.tv_sec * 1e6 + use.ru_utime.tv_usec + use.ru_stime.tv_sec * 1e6 + use.ru_stime.tv_usec;
            c->faults[r] = (double)use.ru_minflt;
            c->vcsw[r] = (double)use.ru_nvcsw;
            c->icsw[r] = (double)use.ru_nivcsw;
        }
    }
    printf("%-40s %9s %9s %9s %9s %7s %5s %5s\n", "command", "median us", "p10", "p90", "cpu us", "faults", "vcsw", "icsw");
    for (int k = 0; k < count; k++) {
        Command* c = &commands[k];
        char name[41];
        name[0] = 0;
        for (char** a = c->argv; *a; a++) {
            size_t used = strlen(name);
            if (used >= sizeof name - 1) break;
            snprintf(name + used, sizeof name - used, "%s%s", used ? " " : "", *a);
        }
        double p10 = percentile(c->wall, n, 0.1), p90 = percentile(c->wall, n, 0.9);
        double median = percentile(c->wall, n, 0.5);
        printf("%-40s %9.0f %9.0f %9.0f %9.0f %7.0f %5.0f %5.0f\n", name, median, p10, p90,
               percentile(c->cpu, n, 0.5), percentile(c->faults, n, 0.5),
               percentile(c->vcsw, n, 0.5), percentile(c->icsw, n, 0.5));
    }
    return 0;
}
