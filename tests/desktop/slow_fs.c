/* A slow file system for tests: mirrors the folder BACKING at MOUNTPOINT
 * (FUSE), with every read and write of file content taking as long as it
 * would at BYTES_PER_SECOND, as a USB stick or a network share would.
 * Runs until unmounted (fusermount3 -u MOUNTPOINT).
 *
 *   slow_fs BACKING MOUNTPOINT BYTES_PER_SECOND */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

/* Made absolute by realpath in main, so it does not depend on the working directory. */
static char backing[PATH_MAX];
static double rate;

/* FUSE paths start with a slash, so joining is enough: "/tmp/b" and "/d/f" give "/tmp/b/d/f".
   Returns buffer, of PATH_MAX bytes, so that the call can stand as an argument. */
static const char* Real(const char* path, char* buffer) {
  snprintf(buffer, PATH_MAX, "%s%s", backing, path);
  return buffer;
}

/* FUSE wants failures as negative errno values; other values, such as byte counts, pass unchanged.
   The system call has to be the argument itself, so that nothing changes errno in between. */
static int Result(int value) {
  return value < 0 ? -errno : value;
}

/* Sleeps as long as the bytes take: 1500000 bytes at 1000000 a second give 1 s and 500000000 ns. */
static void Slow(size_t bytes) {
  const double seconds = (double)bytes / rate;
  struct timespec pause = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
  /* nanosleep puts the time left into pause, so a sleep broken by a signal goes on instead of
     starting over. */
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  char real[PATH_MAX];
  /* The handle still reaches a file that was renamed or removed after it was opened. */
  if (fi != NULL) return Result(fstat((int)fi->fh, st));
  return Result(lstat(Real(path, real), st));
}

static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                   struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)offset, (void)fi, (void)flags;
  char real[PATH_MAX];
  DIR* dir = opendir(Real(path, real));
  if (dir == NULL) return -errno;
  for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
    /* Offset 0 tells FUSE that the whole folder is listed in one call, which is why the offset
       parameter can be ignored. */
    if (fill(buffer, entry->d_name, NULL, 0, 0) != 0) break;
  }
  closedir(dir);
  return 0;
}

/* The descriptor kept in fh serves the later calls on this handle until Release closes it.
   O_DIRECT is dropped because it asks for aligned buffers and sizes, which the requests passed on
   here need not have. */
static int Open(const char* path, struct fuse_file_info* fi) {
  char real[PATH_MAX];
  const int fd = open(Real(path, real), fi->flags & ~O_DIRECT);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int Create(const char* path, mode_t mode, struct fuse_file_info* fi) {
  char real[PATH_MAX];
  const int fd = open(Real(path, real), (fi->flags & ~O_DIRECT) | O_CREAT, mode);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int Read(const char* path, char* buffer, size_t size, off_t offset,
                struct fuse_file_info* fi) {
  (void)path;
  /* The time is that of the bytes asked for, even when the end of the file gives fewer. */
  Slow(size);
  return Result((int)pread((int)fi->fh, buffer, size, offset));
}

static int Write(const char* path, const char* buffer, size_t size, off_t offset,
                 struct fuse_file_info* fi) {
  (void)path;
  /* The wait comes first, so the backing file changes only after it. */
  Slow(size);
  return Result((int)pwrite((int)fi->fh, buffer, size, offset));
}

static int Release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  close((int)fi->fh);
  return 0;
}

/* A nonzero data asks for the content only, without metadata such as times that reading it back
   does not need. */
static int Fsync(const char* path, int data, struct fuse_file_info* fi) {
  (void)path;
  return Result(data ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

/* Reports success without syncing; folders are opened only within ReadDir, so there is no
   descriptor to sync. */
static int FsyncDir(const char* path, int data, struct fuse_file_info* fi) {
  (void)path, (void)data, (void)fi;
  return 0;
}

static int Unlink(const char* path) {
  char real[PATH_MAX];
  return Result(unlink(Real(path, real)));
}

static int Rename(const char* from, const char* to, unsigned int flags) {
  char a[PATH_MAX], b[PATH_MAX];
  /* The flags go through, so RENAME_NOREPLACE and RENAME_EXCHANGE keep their meaning. Both paths
     are in use at once and need a buffer each. */
  return Result(renameat2(AT_FDCWD, Real(from, a), AT_FDCWD, Real(to, b), flags));
}

static int Link(const char* from, const char* to) {
  char a[PATH_MAX], b[PATH_MAX];
  return Result(link(Real(from, a), Real(to, b)));
}

static int Mkdir(const char* path, mode_t mode) {
  char real[PATH_MAX];
  return Result(mkdir(Real(path, real), mode));
}

static int Rmdir(const char* path) {
  char real[PATH_MAX];
  return Result(rmdir(Real(path, real)));
}

static int Chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
  char real[PATH_MAX];
  if (fi != NULL) return Result(fchmod((int)fi->fh, mode));
  return Result(chmod(Real(path, real), mode));
}

static int Chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
  char real[PATH_MAX];
  if (fi != NULL) return Result(fchown((int)fi->fh, uid, gid));
  /* lchown changes a symbolic link itself, in line with the lstat in GetAttr. */
  return Result(lchown(Real(path, real), uid, gid));
}

static int Truncate(const char* path, off_t size, struct fuse_file_info* fi) {
  char real[PATH_MAX];
  if (fi != NULL) return Result(ftruncate((int)fi->fh, size));
  return Result(truncate(Real(path, real), size));
}

static int Utimens(const char* path, const struct timespec times[2], struct fuse_file_info* fi) {
  char real[PATH_MAX];
  if (fi != NULL) return Result(futimens((int)fi->fh, times));
  /* Special times such as UTIME_NOW and UTIME_OMIT mean the same to utimensat, so they need no
     handling. */
  return Result(utimensat(AT_FDCWD, Real(path, real), times, AT_SYMLINK_NOFOLLOW));
}

static int StatFs(const char* path, struct statvfs* st) {
  char real[PATH_MAX];
  return Result(statvfs(Real(path, real), st));
}

static int Access(const char* path, int mask) {
  char real[PATH_MAX];
  return Result(access(Real(path, real), mask));
}

static const struct fuse_operations kOperations = {
    .getattr = GetAttr,
    .readdir = ReadDir,
    .open = Open,
    .create = Create,
    .read = Read,
    .write = Write,
    .release = Release,
    .fsync = Fsync,
    .fsyncdir = FsyncDir,
    .unlink = Unlink,
    .rename = Rename,
    .link = Link,
    .mkdir = Mkdir,
    .rmdir = Rmdir,
    .chmod = Chmod,
    .chown = Chown,
    .truncate = Truncate,
    .utimens = Utimens,
    .statfs = StatFs,
    .access = Access,
};

int main(int argc, char** argv) {
  /* atof gives 0 for text that is no number, so that is refused too. A rate above 0 is what Slow
     needs for its division. */
  if (argc != 4 || realpath(argv[1], backing) == NULL || (rate = atof(argv[3])) <= 0) {
    fprintf(stderr, "usage: slow_fs BACKING MOUNTPOINT BYTES_PER_SECOND\n");
    return 2;
  }
  /* In the foreground, on one thread: the requests come one after another,
   * each as slow as its size. */
  char* args[] = {argv[0], "-f", "-s", "-o", "default_permissions", argv[2], NULL};
  /* The count leaves out the closing NULL. With default_permissions the kernel checks access by
     the modes and owners that GetAttr reports. */
  return fuse_main(6, args, &kOperations, NULL);
}
