/* The launcher that runs a student's program confined.

       jail PROGRAM [ARGUMENT...]

   Started by the test executables (PROGRAMS_LAUNCHER) with the program's
   standard input, output and error already connected. Its settings come from
   the file named by GRADE_JAIL, one "key value" per line:

       kind        bubblewrap, user or none
       bwrap       the bubblewrap executable (kind bubblewrap)
       folder      the folder the program lives in, shown read-only
       work        1: the folder is the program's to write in and its
                   working folder (a compiler's), 0: read-only
       scratch     where each run gets a folder of its own (HOME, TMPDIR),
                   unless GRADE_RUNS names another
       uid, gid    for bubblewrap started by root, the user to start it as
       uid_first, uid_count, uid_locks
                   (kind user) the reserved range of users, one of which
                   each run takes for itself, held by a lock on a file
                   named after it in the folder uid_locks
       cpu         seconds of processor time of each process
       memory      bytes of address space
       file_size   bytes of the largest file written
       open_files  descriptors open at once
       tmp_size    bytes of the private /tmp, and of the run's folder
                   where it is a file system of its own (0: no limit given)
       processes   processes of a run at once (0: no limit)

   As root without bubblewrap (kind user), each run takes a user of its own
   from the reserved range: its processes can signal and look into no
   other run's, the limit on processes counts its own alone, and once it
   ends every process of that user is killed (by a helper that becomes the
   user and kills all it may) before the user is handed to another run.
   Where root may make namespaces, the run also gets its own processes
   (the first one, the launcher's, dies with the launcher and takes the
   others with it), mounts (an empty /tmp, /var/tmp and /dev/shm, and a
   size-limited run folder) and an empty network.

       jail --tether PID COMMAND [ARGUMENT...]

   runs COMMAND so that it is killed when its parent, PID, dies (the
   grader starts each test executable so).

       jail --sweep LOCKS FIRST COUNT

   kills the processes of the reserved users that no run holds (what runs
   of a grader that was killed left behind).

   The launcher is transparent: it exits with the program's status, or dies of
   the signal that ended the program. It clears the environment but for what a
   C program needs, lowers the limits, starts the program in a session of its
   own, and once the program has ended kills whatever it left running and
   removes its folder.

   With bubblewrap the program runs in namespaces of its own (processes,
   network, mounts, IPC, host name, users) that see the system's libraries
   read-only, its own folder read-only, its run folder, an empty /tmp, and
   nothing else. Each run's user namespace is its own, so the limit on
   processes counts the run's alone (a fork bomb stops there, without
   taking the others' processes); root's processes are never counted, so
   root starts bubblewrap as the unprivileged user. Bubblewrap reports a
   program killed by signal N as status 128+N, so inside the sandbox this
   same executable (--inner) starts the program and writes how it ended
   onto a pipe to the outer launcher, which ends the same way. */

#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define SANDBOX_SELF "/.jail"
#define MARK "GRADE_SESSION"
#define SAFE_PATH "/usr/local/bin:/usr/bin:/bin"

struct limits {
    long long cpu, memory, file_size, open_files, processes;
};

struct settings {
    char kind[16];
    char bwrap[PATH_MAX];
    char folder[PATH_MAX];
    char scratch[PATH_MAX];
    char uid_locks[PATH_MAX];
    /* The cgroups under which each run gets one of its own: a cgroup2
       folder, or a v1 memory folder and a v1 pids folder. */
    char cgroup2[PATH_MAX];
    char cgroup_memory[PATH_MAX];
    char cgroup_pids[PATH_MAX];
    long long uid, gid, tmp_size, work, uid_first, uid_count, run_memory, run_processes;
    struct limits limits;
};

static void complain(const char* format, ...)
{
    char text[PATH_MAX + 256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    dprintf(STDERR_FILENO, "jail: %s\n", text);
}

/* A failure of the launcher itself, before the program could start: status
   127, as a shell gives for a program it cannot run. */
_Noreturn static void give_up(const char* format, ...)
{
    char text[PATH_MAX + 256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    dprintf(STDERR_FILENO, "jail: %s\n", text);
    _exit(127);
}

static int read_settings(const char* path, struct settings* s)
{
    FILE* file = fopen(path, "re");
    if (file == NULL)
        return -1;
    memset(s, 0, sizeof *s);
    s->uid = s->gid = -1;
    static char line[PATH_MAX + 64];
    while (fgets(line, sizeof line, file) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        char* value = strchr(line, ' ');
        if (value == NULL)
            continue;
        *value++ = '\0';
        struct {
            const char* key;
            char* text;
            size_t size;
            long long* number;
        } fields[] = {
            {"kind", s->kind, sizeof s->kind, NULL},
            {"bwrap", s->bwrap, sizeof s->bwrap, NULL},
            {"folder", s->folder, sizeof s->folder, NULL},
            {"scratch", s->scratch, sizeof s->scratch, NULL},
            {"uid_locks", s->uid_locks, sizeof s->uid_locks, NULL},
            {"cgroup2", s->cgroup2, sizeof s->cgroup2, NULL},
            {"cgroup_memory", s->cgroup_memory, sizeof s->cgroup_memory, NULL},
            {"cgroup_pids", s->cgroup_pids, sizeof s->cgroup_pids, NULL},
            {"run_memory", NULL, 0, &s->run_memory},
            {"run_processes", NULL, 0, &s->run_processes},
            {"work", NULL, 0, &s->work},
            {"uid_first", NULL, 0, &s->uid_first},
            {"uid_count", NULL, 0, &s->uid_count},
            {"uid", NULL, 0, &s->uid},
            {"gid", NULL, 0, &s->gid},
            {"tmp_size", NULL, 0, &s->tmp_size},
            {"cpu", NULL, 0, &s->limits.cpu},
            {"memory", NULL, 0, &s->limits.memory},
            {"file_size", NULL, 0, &s->limits.file_size},
            {"open_files", NULL, 0, &s->limits.open_files},
            {"processes", NULL, 0, &s->limits.processes},
        };
        for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
            if (strcmp(line, fields[i].key) != 0)
                continue;
            if (fields[i].text != NULL)
                snprintf(fields[i].text, fields[i].size, "%s", value);
            else
                *fields[i].number = strtoll(value, NULL, 10);
        }
    }
    fclose(file);
    return 0;
}

/* Lowers one limit to at most soft, its hard limit to at most hard (0:
   leave it); a limit is never raised. */
static void lower(int resource, long long soft, long long hard)
{
    struct rlimit now;
    if (soft <= 0 || getrlimit(resource, &now) != 0)
        return;
    struct rlimit lowered = {(rlim_t)soft, (rlim_t)hard};
    if (now.rlim_max != RLIM_INFINITY && now.rlim_max < lowered.rlim_max)
        lowered.rlim_max = now.rlim_max;
    if (lowered.rlim_cur > lowered.rlim_max)
        lowered.rlim_cur = lowered.rlim_max;
    if (now.rlim_cur != RLIM_INFINITY && now.rlim_cur < lowered.rlim_cur)
        lowered.rlim_cur = now.rlim_cur;
    setrlimit(resource, &lowered);
}

static void apply_limits(const struct limits* l)
{
    /* The processor's hard limit a second beyond: the soft limit's SIGXCPU,
       which says the program was still computing, comes first; SIGKILL only
       if it is ignored. */
    lower(RLIMIT_CPU, l->cpu, l->cpu + 1);
    lower(RLIMIT_AS, l->memory, l->memory);
    lower(RLIMIT_FSIZE, l->file_size, l->file_size);
    lower(RLIMIT_NOFILE, l->open_files, l->open_files);
    lower(RLIMIT_NPROC, l->processes, l->processes);
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

/* The signals ignored when the launcher started, as a mask of bits 1 to 63:
   the program starts with the same ones ignored (SIGPIPE, say). */
static unsigned long long ignored_signals(void)
{
    unsigned long long mask = 0;
    for (int sig = 1; sig < 64 && sig < NSIG; ++sig) {
        struct sigaction now;
        if (sig != SIGKILL && sig != SIGSTOP && sigaction(sig, NULL, &now) == 0 && now.sa_handler == SIG_IGN)
            mask |= 1ULL << sig;
    }
    return mask;
}

/* Every disposition back to its default but the ignored ones, nothing
   blocked: the program starts as it would from a shell. */
static void restore_signals(unsigned long long ignored)
{
    for (int sig = 1; sig < 64 && sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        signal(sig, (ignored >> sig) & 1 ? SIG_IGN : SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, NULL);
}

/* The signals that would end the launcher before it could report: the inner
   helper and the outer launcher outlive them (the program gets its own copy
   of a signal sent to the process group). */
static const int held[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ};

static volatile pid_t forward_to = 0;

static void forward(int sig)
{
    if (forward_to > 0)
        kill(forward_to, sig);
}

static void hold_signals(int forwarding)
{
    for (size_t i = 0; i < sizeof held / sizeof held[0]; ++i) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        int sig = held[i];
        action.sa_handler = forwarding && sig != SIGPIPE && sig != SIGXCPU && sig != SIGXFSZ ? forward : SIG_IGN;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, NULL);
    }
}

/* A descriptor of the launcher's own moved above the standard three, which
   the program may have been given closed and must find closed. */
static int high(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

/* Forks with every signal blocked, so that none reaches the child before it
   has set its own dispositions, nor the parent before it forwards them;
   before gets the mask to go back to. */
static pid_t fork_holding_signals(sigset_t* before)
{
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, before);
    pid_t child = fork();
    if (child < 0)
        give_up("fork: %s", strerror(errno));
    return child;
}

static pid_t wait_for(pid_t pid, int* status)
{
    for (;;) {
        pid_t done = waitpid(pid, status, 0);
        if (done >= 0 || errno != EINTR)
            return done;
    }
}

/* Ends the launcher as the program ended: the same status, or the same
   signal (without a core file). */
_Noreturn static void end_like(int status)
{
    if (WIFEXITED(status))
        _exit(WEXITSTATUS(status));
    int sig = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    prctl(PR_SET_DUMPABLE, 0);
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, NULL);
    raise(sig);
    /* A signal whose default is to be ignored or to stop ends nothing. */
    signal(SIGKILL, SIG_DFL);
    raise(SIGKILL);
    _exit(128 + sig);
}

/* Appends to list the children of pid, read from the kernel's list of each
   of its threads; -1 when the kernel keeps no such lists. */
static int add_children(pid_t pid, pid_t** list, size_t* count, size_t* room)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* tasks = opendir(path);
    if (tasks == NULL)
        return 0; /* gone already */
    int kept = 0;
    struct dirent* task;
    while ((task = readdir(tasks)) != NULL) {
        if (atoi(task->d_name) <= 0)
            continue;
        char children[320];
        snprintf(children, sizeof children, "/proc/%d/task/%s/children", (int)pid, task->d_name);
        FILE* file = fopen(children, "re");
        if (file == NULL) {
            if (errno == ENOENT && kept == 0) {
                closedir(tasks);
                return -1;
            }
            continue;
        }
        kept = 1;
        int child;
        while (fscanf(file, "%d", &child) == 1) {
            if (*count == *room) {
                *room = *room ? *room * 2 : 64;
                *list = realloc(*list, *room * sizeof **list);
                if (*list == NULL)
                    _exit(127);
            }
            (*list)[(*count)++] = (pid_t)child;
        }
        fclose(file);
    }
    closedir(tasks);
    return 0;
}

/* The parent of pid, read from /proc; -1 when it has gone. */
static pid_t parent_of(pid_t pid)
{
    char path[64], text[512];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    char* end = strrchr(text, ')'); /* the name in parentheses may hold anything */
    int ppid = -1;
    if (end == NULL || sscanf(end + 1, " %*c %d", &ppid) != 1)
        return -1;
    return ppid;
}

/* Every process below this one, from the children's lists, or else from a
   table of every process's parent. */
static size_t descendants(pid_t** list)
{
    size_t count = 0, room = 0;
    const pid_t self = getpid();
    if (add_children(self, list, &count, &room) == 0) {
        for (size_t at = 0; at < count; ++at)
            add_children((*list)[at], list, &count, &room);
        return count;
    }
    count = 0;
    pid_t* parents = NULL; /* pairs: pid, parent */
    size_t pairs = 0, pair_room = 0;
    DIR* proc = opendir("/proc");
    struct dirent* entry;
    while (proc != NULL && (entry = readdir(proc)) != NULL) {
        pid_t pid = (pid_t)atoi(entry->d_name);
        pid_t parent = pid > 0 ? parent_of(pid) : -1;
        if (parent < 0)
            continue;
        if (pairs == pair_room) {
            pair_room = pair_room ? pair_room * 2 : 1024;
            parents = realloc(parents, pair_room * 2 * sizeof *parents);
            if (parents == NULL)
                _exit(127);
        }
        parents[2 * pairs] = pid;
        parents[2 * pairs + 1] = parent;
        ++pairs;
    }
    if (proc != NULL)
        closedir(proc);
    /* Breadth first from this process. */
    pid_t below = self;
    for (size_t at = 0;; ++at) {
        for (size_t i = 0; i < pairs; ++i) {
            if (parents[2 * i + 1] != below)
                continue;
            if (count == room) {
                room = room ? room * 2 : 64;
                *list = realloc(*list, room * sizeof **list);
                if (*list == NULL)
                    _exit(127);
            }
            (*list)[count++] = parents[2 * i];
        }
        if (at >= count)
            break;
        below = (*list)[at];
    }
    free(parents);
    return count;
}

/* Kills every process below this one. As a child subreaper, the launcher
   inherits what the program's processes leave orphaned, a double-forked
   daemon included; it kills what it finds and reaps until it has no child. */
static void kill_descendants(void)
{
    pid_t* list = NULL;
    for (int round = 0;; ++round) {
        size_t count = descendants(&list);
        for (size_t i = 0; i < count; ++i)
            kill(list[i], SIGKILL);
        int status;
        pid_t done = waitpid(-1, &status, round < 1000 ? WNOHANG : 0);
        if (done < 0 && errno == ECHILD)
            break;
        if (done <= 0)
            usleep(1000);
    }
    free(list);
}

/* Removes a folder and what it holds, following no link; a folder the
   program made unreadable is opened up first. */
static void remove_tree(int parent, const char* name)
{
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        fchmodat(parent, name, 0700, 0);
        fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        unlinkat(parent, name, 0);
        return;
    }
    fchmod(fd, 0700);
    DIR* dir = fdopendir(fd);
    if (dir == NULL) {
        close(fd);
        return;
    }
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        if (unlinkat(fd, entry->d_name, 0) != 0)
            remove_tree(fd, entry->d_name);
    }
    closedir(dir);
    unlinkat(parent, name, AT_REMOVEDIR);
}

/* Kills every process of uid: a child becomes the user and kills all it
   may (kill(-1) reaches the processes of its own user alone, itself
   excepted), again until it is the user's only process: with a limit of
   two processes (itself and a probe), a fork fails while another one is
   left (or a zombie that its parent has not reaped yet). While it works, the caller reaps its own
   children, to which the killed processes' orphans may come. A bounded
   while: a zombie whose parent never reaps it would hold it for ever. */
static void sweep_uid(long long uid)
{
    pid_t sweeper = fork();
    if (sweeper < 0)
        return;
    if (sweeper == 0) {
        gid_t gid = (gid_t)uid;
        if (setgroups(1, &gid) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid((uid_t)uid, (uid_t)uid, (uid_t)uid) != 0)
            _exit(1);
        struct rlimit two = {2, 2}; /* itself and the probe */
        for (int round = 0; round < 3000; ++round) {
            kill(-1, SIGKILL);
            setrlimit(RLIMIT_NPROC, &two);
            pid_t probe = fork();
            if (probe == 0)
                _exit(0);
            if (probe > 0) {
                waitpid(probe, NULL, 0);
                _exit(0);
            }
            if (round >= 20)
                usleep(1000);
        }
        _exit(2);
    }
    for (;;) {
        int status;
        pid_t done = waitpid(-1, &status, 0);
        if (done == sweeper || (done < 0 && errno != EINTR))
            return;
    }
}

/* The places every user may write into: what a run of a reserved user
   leaves there goes with it. */
static const char* shared_folders[] = {"/tmp", "/var/tmp", "/dev/shm"};

static void remove_files_of(long long uid, const char* folder)
{
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = fdopendir(fd);
    if (dir == NULL) {
        close(fd);
        return;
    }
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        struct stat info;
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0 ||
            fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != (uid_t)uid)
            continue;
        if (S_ISDIR(info.st_mode))
            remove_tree(fd, entry->d_name);
        else
            unlinkat(fd, entry->d_name, 0);
    }
    closedir(dir);
}

/* Everything of a reserved user's gone: its processes, then its files in
   the shared folders. */
static void clear_uid(long long uid)
{
    sweep_uid(uid);
    for (size_t i = 0; i < sizeof shared_folders / sizeof shared_folders[0]; ++i)
        remove_files_of(uid, shared_folders[i]);
}

/* The folder of the reserved users' locks, which must be root's alone. */
static int open_locks(const char* path)
{
    int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (dir < 0 || fstat(dir, &info) != 0 || info.st_uid != 0 || (info.st_mode & 022) != 0) {
        if (dir >= 0)
            close(dir);
        return -1;
    }
    return dir;
}

/* The lock of one reserved user, taken (its descriptor), or -1. */
static int try_lock_uid(int locks, long long uid)
{
    char name[32];
    snprintf(name, sizeof name, "%lld", uid);
    int fd = openat(locks, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* A user of the reserved range that no other run holds, from a place in
   the range that differs from run to run; the lock is held as long as the
   descriptor is open. Waits for one at most a minute. */
static int take_uid(struct settings* s)
{
    if (s->uid_count <= 0 || s->uid_first <= 0)
        give_up("no range of users to run as");
    int locks = open_locks(s->uid_locks);
    if (locks < 0)
        give_up("cannot use the users' locks in %s", s->uid_locks);
    const long long start = (long long)getpid() % s->uid_count;
    for (int attempt = 0; attempt < 6000; ++attempt) {
        for (long long i = 0; i < s->uid_count; ++i) {
            long long uid = s->uid_first + (start + i) % s->uid_count;
            int fd = try_lock_uid(locks, uid);
            if (fd >= 0) {
                close(locks);
                s->uid = s->gid = uid;
                return fd;
            }
        }
        usleep(10000);
    }
    give_up("every user from %lld to %lld is taken", s->uid_first, s->uid_first + s->uid_count - 1);
}

/* The warden of a reserved user: a process of its own session, out of
   reach of the signals sent to the launcher's group, that holds the
   user's lock and clears the user once the launcher closes its end of the
   pipe, or dies. Nothing of a run outlives its launcher, and no run gets a
   user before its last one is cleared. */
static int start_warden(long long uid, int lock_fd)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        give_up("pipe: %s", strerror(errno));
    ends[0] = high(ends[0]);
    ends[1] = high(ends[1]);
    static char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        give_up("cannot find the launcher itself: %s", strerror(errno));
    self[n] = '\0';
    /* Twice forked, so that the launcher's sweep of its own processes does
       not take it; started afresh, with an empty environment, so that the
       grader does not take it for one of the programs'. */
    pid_t middle = fork();
    if (middle < 0)
        give_up("fork: %s", strerror(errno));
    if (middle == 0) {
        if (fork() != 0)
            _exit(0);
        setsid();
        char words[3][32];
        snprintf(words[0], sizeof words[0], "%d", ends[0]);
        snprintf(words[1], sizeof words[1], "%d", lock_fd);
        snprintf(words[2], sizeof words[2], "%lld", uid);
        fcntl(ends[0], F_SETFD, 0);
        fcntl(lock_fd, F_SETFD, 0);
        char* argv[] = {self, "--warden", words[0], words[1], words[2], NULL};
        char* none[] = {NULL};
        execve(self, argv, none);
        _exit(127);
    }
    int status;
    waitpid(middle, &status, 0);
    close(ends[0]);
    return ends[1];
}

static int warden(int argc, char** argv)
{
    if (argc < 5)
        return 127;
    int pipe_end = atoi(argv[2]), lock_fd = atoi(argv[3]);
    for (int sig = 1; sig < 64 && sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP && sig != SIGCHLD)
            signal(sig, SIG_IGN);
    char byte;
    while (read(pipe_end, &byte, 1) < 0 && errno == EINTR) {
    }
    clear_uid(atoll(argv[4]));
    close(lock_fd);
    return 0;
}

/* Clears the reserved users that have processes but no run: what the runs
   of a grader that was killed left. */
static int sweep_range(int argc, char** argv)
{
    if (argc < 5)
        give_up("usage: jail --sweep LOCKS FIRST COUNT");
    int locks = open_locks(argv[2]);
    long long first = atoll(argv[3]), count = atoll(argv[4]);
    if (locks < 0 || first <= 0 || count <= 0 || count > (1 << 20))
        return 0;
    unsigned char* seen = calloc((size_t)count, 1);
    DIR* proc = opendir("/proc");
    struct dirent* entry;
    while (seen != NULL && proc != NULL && (entry = readdir(proc)) != NULL) {
        if (atoi(entry->d_name) <= 0)
            continue;
        char path[300];
        struct stat info;
        snprintf(path, sizeof path, "/proc/%s", entry->d_name);
        if (stat(path, &info) == 0 && info.st_uid >= (uid_t)first && info.st_uid < (uid_t)(first + count))
            seen[info.st_uid - first] = 1;
    }
    if (proc != NULL)
        closedir(proc);
    for (long long i = 0; seen != NULL && i < count; ++i) {
        int fd = seen[i] ? try_lock_uid(locks, first + i) : -1;
        if (fd >= 0) {
            clear_uid(first + i);
            close(fd);
        }
    }
    free(seen);
    return 0;
}

/* A run's own cgroups, which bound its memory and its processes as a
   whole: one cgroup2 folder, or one in each v1 hierarchy (memory, pids).
   Each is named jail-XXXXXX, and its launcher holds a lock on it while it
   lives: a folder whose lock nobody holds is a dead run's. */
#define CGROUP_PREFIX "jail-"
static char cgroups[2][PATH_MAX];
static int cgroup_locks[2] = {-1, -1};
static int cgroup_count = 0;

/* Writes text into a cgroup's file; missing_ok for a file that a kernel
   may not have (v1's memsw, without swap accounting). */
static int put(const char* folder, const char* file, long long value, int missing_ok)
{
    char path[PATH_MAX + 64];
    snprintf(path, sizeof path, "%s/%s", folder, file);
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return missing_ok && errno == ENOENT ? 0 : -1;
    char text[32];
    int length = snprintf(text, sizeof text, "%lld", value);
    int done = write(fd, text, (size_t)length) == length ? 0 : -1;
    int saved = errno;
    close(fd);
    errno = saved;
    return done;
}

/* Kills every process of a cgroup folder and removes it, once they are
   gone; waits at most ten seconds by the clock. */
static int clear_cgroup(const char* folder)
{
    char path[PATH_MAX + 64];
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        /* cgroup2's own kill, where the kernel has it. */
        put(folder, "cgroup.kill", 1, 1);
        snprintf(path, sizeof path, "%s/cgroup.procs", folder);
        FILE* procs = fopen(path, "re");
        long long pid;
        while (procs != NULL && fscanf(procs, "%lld", &pid) == 1)
            if (pid > 0)
                kill((pid_t)pid, SIGKILL);
        if (procs != NULL)
            fclose(procs);
        if (rmdir(folder) == 0 || errno == ENOENT)
            return 0;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec > 10)
            return -1;
        usleep(5000);
    }
}

/* Makes the run's cgroups and sets their bounds: memory (without swap)
   and processes for the run as a whole. */
static void make_cgroups(const struct settings* s)
{
    const char* parents[2] = {s->cgroup2[0] ? s->cgroup2 : s->cgroup_memory, s->cgroup2[0] ? "" : s->cgroup_pids};
    for (int i = 0; i < 2; ++i) {
        if (parents[i][0] == '\0')
            continue;
        char* folder = cgroups[cgroup_count];
        /* A sweep may remove the folder between its making and its lock:
           then another. */
        int fd = -1;
        for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
            snprintf(folder, PATH_MAX, "%s/" CGROUP_PREFIX "XXXXXX", parents[i]);
            if (mkdtemp(folder) == NULL)
                give_up("cannot make a cgroup in %s: %s", parents[i], strerror(errno));
            fd = high(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            /* Held, and still there (not removed by a sweep that held it
               first). */
            if (fd >= 0 && (flock(fd, LOCK_EX | LOCK_NB) != 0 || faccessat(fd, "cgroup.procs", F_OK, 0) != 0)) {
                close(fd);
                fd = -1;
            }
        }
        if (fd < 0)
            give_up("cannot hold the cgroup %s: %s", folder, strerror(errno));
        cgroup_locks[cgroup_count++] = fd;
        int failed = 0;
        if (s->cgroup2[0])
            failed = put(folder, "memory.max", s->run_memory, 0) != 0 ||
                     put(folder, "memory.swap.max", 0, 1) != 0 || put(folder, "pids.max", s->run_processes, 0) != 0;
        else if (i == 0)
            /* memsw bounds memory and swap together, so the same figure. */
            failed = put(folder, "memory.limit_in_bytes", s->run_memory, 0) != 0 ||
                     put(folder, "memory.memsw.limit_in_bytes", s->run_memory, 1) != 0;
        else
            failed = put(folder, "pids.max", s->run_processes, 0) != 0;
        if (failed)
            give_up("cannot bound the cgroup %s: %s", folder, strerror(errno));
    }
}

/* In the launcher's child, before it starts bubblewrap or the program:
   every process of the run is then inside. */
static void enter_cgroups(void)
{
    for (int i = 0; i < cgroup_count; ++i)
        if (put(cgroups[i], "cgroup.procs", (long long)getpid(), 0) != 0)
            give_up("cannot enter the cgroup %s: %s", cgroups[i], strerror(errno));
}

static void remove_cgroups(void)
{
    for (int i = 0; i < cgroup_count; ++i) {
        if (clear_cgroup(cgroups[i]) != 0)
            complain("cannot remove the cgroup %s: %s", cgroups[i], strerror(errno));
        close(cgroup_locks[i]);
    }
    cgroup_count = 0;
}

/* Removes the cgroups that dead runs left in each folder given. */
static int sweep_cgroups(int argc, char** argv)
{
    for (int i = 2; i < argc; ++i) {
        DIR* folder = opendir(argv[i]);
        struct dirent* entry;
        while (folder != NULL && (entry = readdir(folder)) != NULL) {
            if (strncmp(entry->d_name, CGROUP_PREFIX, strlen(CGROUP_PREFIX)) != 0 || entry->d_type != DT_DIR)
                continue;
            char path[PATH_MAX + 300];
            snprintf(path, sizeof path, "%s/%s", argv[i], entry->d_name);
            int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0)
                clear_cgroup(path);
            if (fd >= 0)
                close(fd);
        }
        if (folder != NULL)
            closedir(folder);
    }
    return 0;
}

/* Runs a command that dies with its parent. */
static int tether(int argc, char** argv)
{
    if (argc < 4)
        give_up("usage: jail --tether PID COMMAND [ARGUMENT...]");
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != (pid_t)atoi(argv[2]))
        _exit(127);
    execv(argv[3], argv + 3);
    give_up("cannot run %s: %s", argv[3], strerror(errno));
}

/* What a C program needs of an environment, and no more; outside the
   sandbox, the grader's mark too, by which it finds a process that left
   even the launcher. */
static void clear_environment(const char* home, const char* tmp, const char* mark)
{
    clearenv();
    if (mark != NULL)
        setenv(MARK, mark, 1);
    setenv("PATH", SAFE_PATH, 1);
    setenv("LANG", "C", 1);
    setenv("LC_ALL", "C", 1);
    setenv("HOME", home, 1);
    setenv("TMPDIR", tmp, 1);
}

static int inner(int argc, char** argv);

struct args {
    char** words;
    int count, room;
};

static void add(struct args* a, const char* word)
{
    if (a->count + 2 > a->room) {
        a->room = a->room ? a->room * 2 : 64;
        a->words = realloc(a->words, (size_t)a->room * sizeof *a->words);
        if (a->words == NULL)
            give_up("out of memory");
    }
    a->words[a->count++] = strdup(word);
    a->words[a->count] = NULL;
}

static void add_number(struct args* a, long long value)
{
    char text[32];
    snprintf(text, sizeof text, "%lld", value);
    add(a, text);
}

/* The system's folders seen from the sandbox: a link stays a link (merged
   /usr), a folder is bound read-only. */
static void add_system(struct args* a, const char* path)
{
    struct stat info;
    if (lstat(path, &info) != 0)
        return;
    if (S_ISLNK(info.st_mode)) {
        static char target[PATH_MAX];
        ssize_t n = readlink(path, target, sizeof target - 1);
        if (n <= 0)
            return;
        target[n] = '\0';
        add(a, "--symlink");
        add(a, target);
        add(a, path);
    } else if (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) {
        add(a, "--ro-bind");
        add(a, path);
        add(a, path);
    }
}

/* Root starts bubblewrap as the unprivileged user, whose processes the
   limit counts, once the run's folders are the user's (the grader has made
   the way to them and to the launcher searchable by that user). */
static void drop_to_user(const struct settings* s, const char* run)
{
    static char tmp[PATH_MAX];
    if (snprintf(tmp, sizeof tmp, "%s/tmp", run) >= (int)sizeof tmp)
        give_up("a folder name too long: %s", run);
    gid_t gid = (gid_t)s->gid;
    if (chown(run, (uid_t)s->uid, gid) != 0 || chown(tmp, (uid_t)s->uid, gid) != 0 ||
        (s->work && chown(s->folder, (uid_t)s->uid, gid) != 0) || setgroups(1, &gid) != 0 ||
        setresgid(gid, gid, gid) != 0 || setresuid((uid_t)s->uid, (uid_t)s->uid, (uid_t)s->uid) != 0)
        give_up("cannot become user %lld: %s", s->uid, strerror(errno));
    /* A change of user clears the parent-death signal. */
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

_Noreturn static void run_in_bubblewrap(const struct settings* s, const char* run, int status_fd,
                                        unsigned long long ignored, char** program)
{
    static char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        give_up("cannot find the launcher itself: %s", strerror(errno));
    self[n] = '\0';
    pid_t parent = getppid();
    if (geteuid() == 0 && s->uid >= 0)
        drop_to_user(s, run);
    if (getppid() != parent)
        _exit(127);

    struct args a = {0};
    add(&a, s->bwrap);
    add(&a, "--unshare-all");
    add(&a, "--unshare-user");
    add(&a, "--uid");
    add(&a, "65534");
    add(&a, "--gid");
    add(&a, "65534");
    /* Run as root, bubblewrap would leave the program every capability
       inside its namespaces, enough to make its read-only binds writable. */
    add(&a, "--cap-drop");
    add(&a, "ALL");
    add(&a, "--die-with-parent");
    add(&a, "--hostname");
    add(&a, "jail");
    static const char* system_paths[] = {"/usr",
                                         "/bin",
                                         "/sbin",
                                         "/lib",
                                         "/lib32",
                                         "/lib64",
                                         "/libx32",
                                         "/etc/ld.so.cache",
                                         "/etc/ld.so.conf",
                                         "/etc/ld.so.conf.d"};
    for (size_t i = 0; i < sizeof system_paths / sizeof system_paths[0]; ++i)
        add_system(&a, system_paths[i]);
    add(&a, "--proc");
    add(&a, "/proc");
    add(&a, "--dev");
    add(&a, "/dev");
    if (s->tmp_size > 0) {
        add(&a, "--size");
        add_number(&a, s->tmp_size);
    }
    add(&a, "--tmpfs");
    add(&a, "/tmp");
    add(&a, s->work ? "--bind" : "--ro-bind");
    add(&a, s->folder);
    add(&a, s->folder);
    /* The run's folder a file system of its own, of a bounded size, where
       bubblewrap can size one: what the program writes never reaches the
       disk. */
    if (s->tmp_size > 0) {
        add(&a, "--size");
        add_number(&a, s->tmp_size);
        add(&a, "--tmpfs");
    } else {
        add(&a, "--bind");
        add(&a, run);
    }
    add(&a, run);
    add(&a, "--ro-bind");
    add(&a, self);
    add(&a, SANDBOX_SELF);
    add(&a, "--chdir");
    add(&a, s->work ? s->folder : run);
    add(&a, "--clearenv");
    const char* environment[][2] = {
        {"PATH", SAFE_PATH}, {"LANG", "C"}, {"LC_ALL", "C"}, {"HOME", run}, {"TMPDIR", "/tmp"}};
    for (size_t i = 0; i < sizeof environment / sizeof environment[0]; ++i) {
        add(&a, "--setenv");
        add(&a, environment[i][0]);
        add(&a, environment[i][1]);
    }
    add(&a, "--");
    add(&a, SANDBOX_SELF);
    add(&a, "--inner");
    add_number(&a, status_fd);
    add_number(&a, (long long)ignored);
    add_number(&a, s->limits.cpu);
    add_number(&a, s->limits.memory);
    add_number(&a, s->limits.file_size);
    add_number(&a, s->limits.open_files);
    add_number(&a, s->limits.processes);
    for (char** word = program; *word != NULL; ++word)
        add(&a, *word);

    restore_signals(0);
    clearenv();
    setenv("PATH", SAFE_PATH, 1);
    execv(s->bwrap, a.words);
    give_up("cannot start %s: %s", s->bwrap, strerror(errno));
}

/* Binds a folder kept open (fd) at path inside the new /tmp, making the
   folders on the way; read-only when asked. */
static void bind_back(int fd, const char* path, int read_only)
{
    static char partial[PATH_MAX];
    snprintf(partial, sizeof partial, "%s", path);
    for (char* slash = strchr(partial + 1, '/'); slash != NULL; slash = strchr(slash + 1, '/')) {
        *slash = '\0';
        mkdir(partial, 0755);
        *slash = '/';
    }
    mkdir(partial, 0755);
    char source[64];
    snprintf(source, sizeof source, "/proc/self/fd/%d", fd);
    if (mount(source, path, NULL, MS_BIND | MS_REC, NULL) == 0 && read_only)
        mount(NULL, path, NULL, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV, NULL);
}

static int under_tmp(const char* path)
{
    return strncmp(path, "/tmp/", 5) == 0;
}

/* Without bubblewrap, as root: a mount namespace where /tmp, /var/tmp and
   /dev/shm are empty (the program's folder and its run folder, if they lie
   in /tmp, bound again) and the run's folder is a file system of its own
   of a bounded size, and a network namespace with nothing in it, where the
   system allows them. Whether /tmp is private. */
static int isolate(const struct settings* s, const char* run)
{
    int folder_fd = -1, run_fd = -1, private_tmp = 0;
    uid_t uid = (uid_t)s->uid;
    gid_t gid = (gid_t)s->gid;
    if (s->work && chown(s->folder, uid, gid) != 0)
        give_up("cannot give %s to user %lld: %s", s->folder, s->uid, strerror(errno));
    if (unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC) == 0 && mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) == 0) {
        char options[128];
        snprintf(options, sizeof options, "mode=0700,uid=%u,gid=%u%s%lld", (unsigned)uid, (unsigned)gid,
                 s->tmp_size > 0 ? ",size=" : "", s->tmp_size > 0 ? s->tmp_size : 0LL);
        if (s->tmp_size <= 0)
            options[strlen(options) - 1] = '\0'; /* no size: drop the "0" */
        if (mount("tmpfs", run, "tmpfs", MS_NOSUID | MS_NODEV, options) == 0) {
            static char tmp[PATH_MAX];
            snprintf(tmp, sizeof tmp, "%s/tmp", run);
            if (mkdir(tmp, 0700) != 0 || chown(tmp, uid, gid) != 0)
                give_up("cannot make %s: %s", tmp, strerror(errno));
        }
        /* Opened in the new namespace, whose mounts they can be bound from. */
        folder_fd = high(open(s->folder, O_PATH | O_DIRECTORY | O_CLOEXEC));
        run_fd = high(open(run, O_PATH | O_DIRECTORY | O_CLOEXEC));
        snprintf(options, sizeof options, "mode=1777%s%lld", s->tmp_size > 0 ? ",size=" : "",
                 s->tmp_size > 0 ? s->tmp_size : 0LL);
        if (s->tmp_size <= 0)
            options[strlen(options) - 1] = '\0';
        if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, options) == 0) {
            private_tmp = 1;
            if (folder_fd >= 0 && under_tmp(s->folder))
                bind_back(folder_fd, s->folder, !s->work);
            if (run_fd >= 0 && under_tmp(run))
                bind_back(run_fd, run, 0);
        }
        for (size_t i = 1; i < sizeof shared_folders / sizeof shared_folders[0]; ++i)
            mount("tmpfs", shared_folders[i], "tmpfs", MS_NOSUID | MS_NODEV, options);
    } else {
        unshare(CLONE_NEWNET);
    }
    if (folder_fd >= 0)
        close(folder_fd);
    if (run_fd >= 0)
        close(run_fd);
    return private_tmp;
}

static void become_user(const struct settings* s)
{
    gid_t gid = (gid_t)s->gid;
    if (setgroups(1, &gid) != 0 || setresgid(gid, gid, gid) != 0 ||
        setresuid((uid_t)s->uid, (uid_t)s->uid, (uid_t)s->uid) != 0)
        give_up("cannot become user %lld: %s", s->uid, strerror(errno));
}

/* A program that the unprivileged user may not run (compiled under a
   strict umask, say) is run from a copy in its run folder that it may. */
static int runnable_by_user(int program_fd, const char* program, const char* run, const struct settings* s)
{
    struct stat info;
    if (program_fd < 0 || fstat(program_fd, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXOTH))
        return program_fd;
    static char copy[PATH_MAX];
    if (snprintf(copy, sizeof copy, "%s/.program", run) >= (int)sizeof copy)
        return program_fd;
    int from = open(program, O_RDONLY | O_CLOEXEC);
    int to = open(copy, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    int copied = from >= 0 && to >= 0;
    static char block[65536];
    ssize_t n;
    while (copied && (n = read(from, block, sizeof block)) != 0)
        copied = n > 0 && write(to, block, (size_t)n) == n;
    if (from >= 0)
        close(from);
    if (to >= 0 && (close(to) != 0 || chown(copy, (uid_t)s->uid, (gid_t)s->gid) != 0))
        copied = 0;
    if (!copied)
        return program_fd;
    close(program_fd);
    return high(open(copy, O_PATH | O_CLOEXEC));
}

static int wake_fd = -1;

static void on_child(int sig)
{
    (void)sig;
    int saved = errno;
    if (write(wake_fd, "", 1) < 0) {
        /* Full: a wake-up is pending already. */
    }
    errno = saved;
}

/* Makes the pipe that on_child writes to and installs it for SIGCHLD, so
   that a poll on wake[0] ends when a child ends; -1 where no pipe can be
   made. */
static int wake_on_child(int wake[2])
{
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    wake_fd = wake[1];
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_child;
    action.sa_flags = SA_NOCLDSTOP | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, NULL);
    return 0;
}

/* Reads whatever the wake pipe holds. */
static void drain(int fd)
{
    char drained[64];
    while (read(fd, drained, sizeof drained) > 0) {
    }
}

/* The bytes that uid's files take in folder: all of them, or, in a folder
   every user shares (top), those of its own entries. */
static long long usage_of(long long uid, int parent, const char* name, int top, int depth)
{
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* dir = fdopendir(fd);
    if (dir == NULL) {
        close(fd);
        return 0;
    }
    long long total = 0;
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        struct stat info;
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0 ||
            fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || (top && info.st_uid != (uid_t)uid))
            continue;
        total += (long long)info.st_blocks * 512;
        if (S_ISDIR(info.st_mode) && depth < 64)
            total += usage_of(uid, fd, entry->d_name, 0, depth + 1);
    }
    closedir(dir);
    return total;
}

/* Waits for the child; where the run's folders are the disk's, not a
   file system of a bounded size of its own, looks every 20 ms at what the
   run's user has written into its folder (its HOME and TMPDIR) and every
   200 ms into the shared folders, and ends the run (as SIGXFSZ would)
   beyond twice the bound: a writer gets past it by what it writes in such
   a while at most. */
static void wait_watching_disk(pid_t child, const struct settings* s, const char* run, int* status)
{
    int wake[2];
    if (wake_on_child(wake) != 0) {
        wait_for(child, status);
        return;
    }
    int over = 0;
    long long shared = 0;
    for (int round = 0;; ++round) {
        pid_t done = waitpid(child, status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR))
            break;
        struct pollfd watch = {wake[0], POLLIN, 0};
        if (poll(&watch, 1, 20) > 0) {
            drain(wake[0]);
            continue;
        }
        if (round % 10 == 0) {
            shared = 0;
            for (size_t i = 0; i < sizeof shared_folders / sizeof shared_folders[0]; ++i)
                shared += usage_of(s->uid, AT_FDCWD, shared_folders[i], 1, 0);
        }
        if (usage_of(s->uid, AT_FDCWD, run, 0, 0) + shared > 2 * s->tmp_size) {
            over = 1;
            kill(child, SIGKILL);
        }
    }
    signal(SIGCHLD, SIG_DFL);
    close(wake[0]);
    close(wake[1]);
    if (over)
        *status = SIGXFSZ;
}

static int outer(int argc, char** argv)
{
    if (argc < 2)
        give_up("usage: jail PROGRAM [ARGUMENT...]");
    /* The launcher dies with its parent, the test executable. */
    pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    const char* settings_path = getenv("GRADE_JAIL");
    /* Out of the stack, which a test may have left as small as 64 KiB. */
    static struct settings s;
    if (settings_path == NULL || *settings_path == '\0')
        give_up("GRADE_JAIL names no settings");
    if (read_settings(settings_path, &s) != 0)
        give_up("cannot read %s: %s", settings_path, strerror(errno));
    /* Where the grader names it, a case's own folder for its runs' folders
       (the settings being a student's, shared by the student's cases): what
       a run whose launcher was killed leaves there goes with its case. */
    const char* runs = getenv("GRADE_RUNS");
    if (runs != NULL && runs[0] == '/' && strlen(runs) < sizeof s.scratch)
        strcpy(s.scratch, runs);
    const int bubblewrap = strcmp(s.kind, "bubblewrap") == 0;
    const int as_user = strcmp(s.kind, "user") == 0;
    if (!bubblewrap && !as_user && strcmp(s.kind, "none") != 0)
        give_up("no confinement named \"%s\"", s.kind);

    const char* given_mark = getenv(MARK);
    char* mark = given_mark != NULL ? strdup(given_mark) : NULL;
    /* The program by an absolute path, as the sandbox's folder is not this one. */
    static char absolute[PATH_MAX];
    static char here[PATH_MAX];
    if (argv[1][0] != '/' && getcwd(here, sizeof here) != NULL &&
        snprintf(absolute, sizeof absolute, "%s/%s", here, argv[1]) < (int)sizeof absolute)
        argv[1] = absolute;
    const unsigned long long ignored = ignored_signals();
    setsid(); /* fails, harmlessly, when the launcher leads its group already */
    int warden_fd = -1, lock_fd = -1;
    if (as_user) {
        /* Held by the launcher too until its run is cleared, whatever
           becomes of the warden. */
        lock_fd = take_uid(&s);
        /* What an earlier holder of the user may have left. */
        clear_uid(s.uid);
        warden_fd = start_warden(s.uid, lock_fd);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    make_cgroups(&s);

    /* The run's own folder: HOME, and TMPDIR outside the sandbox. */
    static char run[PATH_MAX], tmp[PATH_MAX];
    if (snprintf(run, sizeof run, "%s/run-XXXXXX", s.scratch) >= (int)sizeof run || mkdtemp(run) == NULL)
        give_up("cannot make a folder in %s: %s", s.scratch, strerror(errno));
    if (snprintf(tmp, sizeof tmp, "%s/tmp", run) >= (int)sizeof tmp || mkdir(tmp, 0700) != 0)
        give_up("cannot make a folder in %s: %s", run, strerror(errno));
    if (as_user && (chown(run, (uid_t)s.uid, (gid_t)s.gid) != 0 || chown(tmp, (uid_t)s.uid, (gid_t)s.gid) != 0)) {
        complain("cannot give %s to user %lld: %s", run, s.uid, strerror(errno));
        remove_tree(AT_FDCWD, run);
        _exit(127);
    }

    int status_pipe[2] = {-1, -1};
    if (bubblewrap && pipe2(status_pipe, O_CLOEXEC) != 0)
        give_up("pipe: %s", strerror(errno));
    status_pipe[0] = high(status_pipe[0]);
    status_pipe[1] = high(status_pipe[1]);

    /* The child says whether the run's folders are its own file systems. */
    int isolated_pipe[2] = {-1, -1};
    if (as_user && pipe2(isolated_pipe, O_CLOEXEC) != 0)
        give_up("pipe: %s", strerror(errno));
    isolated_pipe[0] = high(isolated_pipe[0]);
    isolated_pipe[1] = high(isolated_pipe[1]);

    sigset_t before;
    pid_t child = fork_holding_signals(&before);
    if (child == 0) {
        enter_cgroups();
        if (bubblewrap) {
            close(status_pipe[0]);
            fcntl(status_pipe[1], F_SETFD, 0); /* passed on through bubblewrap */
            run_in_bubblewrap(&s, run, status_pipe[1], ignored, argv + 1);
        }
        /* Run as the teacher, the limit on processes would count every
           process of the teacher's; a reserved user is the run's alone. */
        if (!as_user)
            s.limits.processes = 0;
        /* Opened before any change of user, which may not see the way to
           them: the program starts from its file and in its folder (once
           the run's mounts are made, which may cover it). */
        int program_fd = high(open(argv[1], O_PATH | O_CLOEXEC));
        const int private_tmp = as_user && isolate(&s, run);
        if (as_user) {
            close(isolated_pipe[0]);
            if (write(isolated_pipe[1], private_tmp ? "1" : "0", 1) != 1 || close(isolated_pipe[1]) != 0)
                give_up("cannot tell the launcher: %s", strerror(errno));
        }
        int run_fd = high(open(s.work ? s.folder : run, O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (as_user) {
            program_fd = runnable_by_user(program_fd, argv[1], run, &s);
            become_user(&s);
        }
        /* After any change of user, which would have cleared it. */
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        apply_limits(&s.limits);
        clear_environment(run, private_tmp ? "/tmp" : tmp, mark);
        if (run_fd < 0 || fchdir(run_fd) != 0)
            give_up("cannot enter %s: %s", run, strerror(errno));
        restore_signals(ignored);
        if (program_fd >= 0)
            syscall(SYS_execveat, program_fd, "", argv + 1, environ, AT_EMPTY_PATH);
        execv(argv[1], argv + 1);
        give_up("cannot run %s: %s", argv[1], strerror(errno));
    }
    forward_to = child;
    hold_signals(1);
    sigprocmask(SIG_SETMASK, &before, NULL);
    if (bubblewrap)
        close(status_pipe[1]);

    int status = 0;
    char isolated = '1';
    if (as_user) {
        close(isolated_pipe[1]);
        if (read(isolated_pipe[0], &isolated, 1) != 1)
            isolated = '0';
        close(isolated_pipe[0]);
    }
    if (as_user && isolated != '1' && s.tmp_size > 0)
        wait_watching_disk(child, &s, run, &status);
    else
        wait_for(child, &status);
    kill_descendants();
    remove_cgroups();
    if (as_user) {
        clear_uid(s.uid);
        close(warden_fd);
        close(lock_fd);
    }

    if (bubblewrap) {
        /* The inner helper's word, when it could say it: "exit N" or "signal N". */
        char word[64] = "";
        ssize_t n = read(status_pipe[0], word, sizeof word - 1);
        int value;
        if (n > 0) {
            word[n] = '\0';
            if (sscanf(word, "exit %d", &value) == 1)
                status = (value & 0xff) << 8;
            else if (sscanf(word, "signal %d", &value) == 1)
                status = value & 0x7f;
        } else if (WIFEXITED(status) && WEXITSTATUS(status) > 128) {
            /* The inner helper was killed before it could say (by the
               program, say): bubblewrap's 128+N is the signal N. */
            status = (WEXITSTATUS(status) - 128) & 0x7f;
        }
        close(status_pipe[0]);
    }
    remove_tree(AT_FDCWD, run);
    end_like(status);
}

/* Waits for the child, unless the outer launcher dies first (the status
   pipe's reader gone), which bubblewrap's own tie to it may miss (a
   sandbox caught in the making): then every process of the sandbox that
   the helper may kill is killed, and the helper ends too. */
static void wait_or_follow(pid_t child, int status_fd, int* status)
{
    int wake[2];
    if (wake_on_child(wake) != 0) {
        wait_for(child, status);
        return;
    }
    for (;;) {
        pid_t done = waitpid(child, status, WNOHANG);
        if (done == child || (done < 0 && errno == ECHILD))
            return;
        struct pollfd watch[2] = {{status_fd, 0, 0}, {wake[0], POLLIN, 0}};
        if (poll(watch, 2, -1) < 0 && errno != EINTR)
            continue;
        if (watch[0].revents & (POLLERR | POLLHUP)) {
            kill(-1, SIGKILL);
            _exit(127);
        }
        drain(wake[0]);
    }
}

/* Inside the sandbox: starts the program with its limits, waits for it and
   says how it ended. */
static int inner(int argc, char** argv)
{
    if (argc < 10)
        give_up("the inner launcher needs its settings");
    int status_fd = atoi(argv[2]);
    unsigned long long ignored = strtoull(argv[3], NULL, 10);
    struct limits l = {atoll(argv[4]), atoll(argv[5]), atoll(argv[6]), atoll(argv[7]), atoll(argv[8])};
    char** program = argv + 9;
    fcntl(status_fd, F_SETFD, FD_CLOEXEC);

    /* Besides bubblewrap's own tie to the launcher, in case it is cut. */
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigset_t before;
    pid_t child = fork_holding_signals(&before);
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        apply_limits(&l);
        restore_signals(ignored);
        execv(program[0], program);
        give_up("cannot run %s: %s", program[0], strerror(errno));
    }
    hold_signals(0);
    sigprocmask(SIG_SETMASK, &before, NULL);
    int status = 0;
    wait_or_follow(child, status_fd, &status);
    char word[64];
    int length = WIFSIGNALED(status) ? snprintf(word, sizeof word, "signal %d", WTERMSIG(status))
                                     : snprintf(word, sizeof word, "exit %d", WEXITSTATUS(status));
    if (write(status_fd, word, (size_t)length) < 0) {
        /* The outer launcher has gone: nobody is left to tell. */
    }
    end_like(status);
}

int main(int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "--inner") == 0)
        return inner(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "--tether") == 0)
        return tether(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "--sweep") == 0)
        return sweep_range(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "--sweep-cgroups") == 0)
        return sweep_cgroups(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "--warden") == 0)
        return warden(argc, argv);
    return outer(argc, argv);
}
