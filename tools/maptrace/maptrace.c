// A preload library that logs a process's anonymous mappings with the call stack that made them,
// for finding what holds a web process's memory. Not part of the product.
//
//   cc -O2 -shared -fPIC -o maptrace.so maptrace.c -ldl
//   MAPTRACE_DIR=/tmp/trace MAPTRACE_EXE=WebKitWebProcess LD_PRELOAD=$PWD/maptrace.so kestrovan
//
// Only a process whose executable's name is MAPTRACE_EXE logs (every process without it). Each
// mmap of anonymous memory, munmap, mremap, mprotect and madvise is appended to
// MAPTRACE_DIR/<pid>.bin as a fixed record with up to kFrames return addresses; the process's
// /proc/<pid>/maps at the moment of reading names the libraries. maptrace.py reads the log
// beside /proc/<pid>/smaps.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { kFrames = 48 };
enum { kMmap = 1, kMunmap = 2, kMremap = 3, kMprotect = 4, kMadvise = 5 };

struct record {
  uint32_t type;
  uint32_t frames;
  uint64_t addr;
  uint64_t len;
  uint64_t arg;   // mmap: flags << 32 | prot; mremap: new address; mprotect: prot; madvise: advice
  uint64_t arg2;  // mremap: new length
  uint64_t stack[kFrames];
};

static int log_fd = -1;
static __thread int inside;

typedef void* (*mmap_fn)(void*, size_t, int, int, int, off_t);
typedef int (*munmap_fn)(void*, size_t);
typedef void* (*mremap_fn)(void*, size_t, size_t, int, ...);
typedef int (*mprotect_fn)(void*, size_t, int);
typedef int (*madvise_fn)(void*, size_t, int);

static mmap_fn real_mmap;
static munmap_fn real_munmap;
static mremap_fn real_mremap;
static mprotect_fn real_mprotect;
static madvise_fn real_madvise;

static void resolve(void) {
  if (real_mmap) return;
  real_mmap = (mmap_fn)dlsym(RTLD_NEXT, "mmap");
  real_munmap = (munmap_fn)dlsym(RTLD_NEXT, "munmap");
  real_mremap = (mremap_fn)dlsym(RTLD_NEXT, "mremap");
  real_mprotect = (mprotect_fn)dlsym(RTLD_NEXT, "mprotect");
  real_madvise = (madvise_fn)dlsym(RTLD_NEXT, "madvise");
}

static void note(uint32_t type, const void* addr, size_t len, uint64_t arg, uint64_t arg2) {
  if (log_fd < 0 || inside) return;
  inside = 1;
  struct record r;
  memset(&r, 0, sizeof r);
  r.type = type;
  r.addr = (uint64_t)(uintptr_t)addr;
  r.len = len;
  r.arg = arg;
  r.arg2 = arg2;
  void* frames[kFrames + 2];
  int n = backtrace(frames, kFrames + 2);
  // The first two frames are note() and the wrapper.
  for (int i = 2; i < n; ++i) r.stack[i - 2] = (uint64_t)(uintptr_t)frames[i];
  r.frames = n > 2 ? (uint32_t)(n - 2) : 0;
  ssize_t ignored = write(log_fd, &r, sizeof r);
  (void)ignored;
  inside = 0;
}

__attribute__((constructor)) static void start(void) {
  resolve();
  const char* dir = getenv("MAPTRACE_DIR");
  const char* exe = getenv("MAPTRACE_EXE");
  if (dir == NULL) return;
  if (exe != NULL) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return;
    path[n] = '\0';
    const char* base = strrchr(path, '/');
    if (strcmp(base ? base + 1 : path, exe) != 0) return;
  }
  // The unwinder loads on its first use, which maps memory of its own.
  void* warm[4];
  inside = 1;
  backtrace(warm, 4);
  inside = 0;
  char file[4096];
  snprintf(file, sizeof file, "%s/%d.bin", dir, (int)getpid());
  log_fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
}

void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t off) {
  resolve();
  void* p = real_mmap(addr, len, prot, flags, fd, off);
  if (p != MAP_FAILED && (flags & MAP_ANONYMOUS))
    note(kMmap, p, len, ((uint64_t)(uint32_t)flags << 32) | (uint32_t)prot, 0);
  return p;
}

void* mmap64(void* addr, size_t len, int prot, int flags, int fd, off_t off)
    __attribute__((alias("mmap")));

int munmap(void* addr, size_t len) {
  resolve();
  int r = real_munmap(addr, len);
  if (r == 0) note(kMunmap, addr, len, 0, 0);
  return r;
}

void* mremap(void* addr, size_t old_len, size_t new_len, int flags, ...) {
  resolve();
  void* p;
  if (flags & MREMAP_FIXED) {
    __builtin_va_list ap;
    __builtin_va_start(ap, flags);
    void* target = __builtin_va_arg(ap, void*);
    __builtin_va_end(ap);
    p = real_mremap(addr, old_len, new_len, flags, target);
  } else {
    p = real_mremap(addr, old_len, new_len, flags);
  }
  if (p != MAP_FAILED) note(kMremap, addr, old_len, (uint64_t)(uintptr_t)p, new_len);
  return p;
}

int mprotect(void* addr, size_t len, int prot) {
  resolve();
  int r = real_mprotect(addr, len, prot);
  if (r == 0) note(kMprotect, addr, len, (uint64_t)prot, 0);
  return r;
}

int madvise(void* addr, size_t len, int advice) {
  resolve();
  int r = real_madvise(addr, len, advice);
  if (r == 0) note(kMadvise, addr, len, (uint64_t)advice, 0);
  return r;
}
