/* batch_floor JOBS OUTDIR < LIST: the file work of converting every file
 * that LIST names (NUL-separated, as find -print0 writes them; relative
 * names) and no more: open and read it, write as many bytes into a
 * temporary file beside its output, rename that over OUTDIR/NAME.txt, as
 * owconv names a text output. A name's directories are kept, as owconv -r
 * mirrors a tree, each made the first time a file finds it missing. It is
 * what a converter that decoded in no time would still cost, so owconv's
 * files per second are held against it. JOBS threads share the list:
 * file by file, or, when it names files in at least JOBS directories,
 * directory by directory, each thread writing into a directory of its
 * own, which spares them the directory's lock as nothing else can. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kMostJobs = 256, kChunk = 64 * 1024 };

static const char* g_out;
static char** g_names;
static size_t g_count;
static atomic_size_t g_next;
/* Where each directory's run of consecutive names starts, and a last
 * entry at g_count; g_next counts runs when there are at least as many
 * as threads. */
static size_t* g_runs;
static size_t g_run_count;
static int g_by_run;
static atomic_int g_failed;

static void fail(const char* what, const char* path) {
  fprintf(stderr, "batch_floor: %s %s: %s\n", what, path, strerror(errno));
  atomic_store(&g_failed, 1);
}

/* OUTDIR/NAME.txt, NAME being the input's name without its last
 * extension; and the temporary file's template in the same directory. */
static int output_names(const char* input, char* out, char* temp, size_t size) {
  const char* slash = strrchr(input, '/');
  const char* base = slash != NULL ? slash + 1 : input;
  const char* dot = strrchr(base, '.');
  const int stem = dot != NULL && dot != base ? (int)(dot - input) : (int)strlen(input);
  const int dir = (int)(base - input);
  const int n = snprintf(out, size, "%s/%.*s.txt", g_out, stem, input);
  const int t = snprintf(temp, size, "%s/%.*s.floor-XXXXXX", g_out, dir, input);
  return n > 0 && (size_t)n < size && t > 0 && (size_t)t < size;
}

/* The directories of PATH below OUTDIR, for a file about to be made there. */
static void make_parents(const char* path) {
  char dir[PATH_MAX];
  snprintf(dir, sizeof dir, "%s", path);
  for (char* p = dir + strlen(g_out) + 1; (p = strchr(p, '/')) != NULL; ++p) {
    *p = '\0';
    mkdir(dir, 0777);
    *p = '/';
  }
}

static void copy_one(const char* input, char* chunk) {
  char path[PATH_MAX], temp[PATH_MAX];
  if (!output_names(input, path, temp, sizeof path)) {
    errno = ENAMETOOLONG;
    fail("cannot name the output of", input);
    return;
  }
  const int in = open(input, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    fail("cannot open", input);
    return;
  }
  char template[PATH_MAX];
  memcpy(template, temp, sizeof template);
  int out = mkostemp(temp, O_CLOEXEC);
  if (out < 0 && errno == ENOENT) {
    make_parents(path);
    memcpy(temp, template, sizeof template);
    out = mkostemp(temp, O_CLOEXEC);
  }
  if (out < 0) {
    fail("cannot create", temp);
    close(in);
    return;
  }
  int ok = 1;
  for (;;) {
    const ssize_t got = read(in, chunk, kChunk);
    if (got == 0) break;
    if (got < 0 || write(out, chunk, (size_t)got) != got) {
      ok = 0;
      break;
    }
  }
  if (!ok) fail("cannot copy", input);
  close(in);
  if (close(out) != 0 && ok) {
    ok = 0;
    fail("cannot write", temp);
  }
  if (ok && rename(temp, path) != 0) {
    ok = 0;
    fail("cannot rename onto", path);
  }
  if (!ok) unlink(temp);
}

static void* work(void* unused) {
  (void)unused;
  char* chunk = malloc(kChunk);
  if (chunk == NULL) {
    fail("out of memory for", "a buffer");
    return NULL;
  }
  if (g_by_run) {
    for (size_t r; (r = atomic_fetch_add(&g_next, 1)) < g_run_count;) {
      for (size_t i = g_runs[r]; i < g_runs[r + 1]; ++i) copy_one(g_names[i], chunk);
    }
  } else {
    for (size_t i; (i = atomic_fetch_add(&g_next, 1)) < g_count;) copy_one(g_names[i], chunk);
  }
  free(chunk);
  return NULL;
}

static size_t directory_length(const char* name) {
  const char* slash = strrchr(name, '/');
  return slash != NULL ? (size_t)(slash - name) : 0;
}

static int find_runs(void) {
  g_runs = malloc((g_count + 1) * sizeof *g_runs);
  if (g_runs == NULL) return 0;
  for (size_t i = 0; i < g_count; ++i) {
    const size_t n = directory_length(g_names[i]);
    if (i == 0 || n != directory_length(g_names[i - 1]) ||
        memcmp(g_names[i], g_names[i - 1], n) != 0) {
      g_runs[g_run_count++] = i;
    }
  }
  g_runs[g_run_count] = g_count;
  return 1;
}

/* All of standard input, split at its NULs. */
static int read_list(void) {
  size_t size = 0, room = 1 << 20;
  char* all = malloc(room);
  if (all == NULL) return 0;
  for (;;) {
    if (size == room) {
      char* more = realloc(all, room *= 2);
      if (more == NULL) return 0;
      all = more;
    }
    const ssize_t got = read(STDIN_FILENO, all + size, room - size);
    if (got < 0) return 0;
    if (got == 0) break;
    size += (size_t)got;
  }
  size_t count = 0;
  for (size_t i = 0; i < size; ++i) count += all[i] == '\0';
  g_names = malloc((count + 1) * sizeof *g_names);
  if (g_names == NULL) return 0;
  for (size_t i = 0, start = 0; i < size; ++i) {
    if (all[i] == '\0') {
      g_names[g_count++] = all + start;
      start = i + 1;
    }
  }
  return find_runs();
}

int main(int argc, char** argv) {
  char* end = NULL;
  const long jobs = argc == 3 ? strtol(argv[1], &end, 10) : 0;
  if (argc != 3 || *end != '\0' || jobs < 1 || jobs > kMostJobs) {
    fprintf(stderr, "usage: batch_floor JOBS OUTDIR < LIST   (JOBS 1 to %d)\n", kMostJobs);
    return 2;
  }
  g_out = argv[2];
  if (!read_list()) {
    fprintf(stderr, "batch_floor: cannot read the list: %s\n", strerror(errno));
    return 1;
  }
  g_by_run = jobs > 1 && g_run_count >= (size_t)jobs;
  pthread_t threads[kMostJobs];
  long started = 0;
  if (jobs == 1) {
    work(NULL);
  } else {
    for (; started < jobs && pthread_create(&threads[started], NULL, work, NULL) == 0; ++started) {
    }
    if (started == 0) work(NULL);
  }
  for (long t = 0; t < started; ++t) pthread_join(threads[t], NULL);
  return atomic_load(&g_failed) ? 1 : 0;
}
