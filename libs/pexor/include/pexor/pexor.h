/*
** pexor: a snapshot of the running processes.
**
** A snapshot is one picture of the processes that were running when it was
** made: a list of entries, each with a process id, the id of its parent and
** a process name. A
** process that starts after the snapshot is not in it; a process that ends
** after the snapshot stays in it until the snapshot is released.
**
** Typical use:
**
**     PxrSnapshot* snapshot = PxrCreateRunningProcessSnapshot();
**     if (snapshot) {
**         PxrProcess* process;
**         for (int32_t i = 0; (process = PxrEnumRunningProcess(snapshot, i)) != NULL; ++i) {
**             use(PxrGetProcessName(process), PxrGetProcessPID(process));
**         }
**         PxrReleaseSnapshot(snapshot);
**     }
**
** All functions may be called from any thread; one snapshot must not be
** released by one thread while another is still reading it.
**
** Errors. Only the two functions that make a snapshot can fail. They return
** NULL and set errno to say why; every other function cannot fail, never
** sets errno, and answers a NULL argument with the value its comment names.
** No C++ exception ever leaves a function of this library.
*/
#ifndef PEXOR_PEXOR_H
#define PEXOR_PEXOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
** Opaque handles.
**
** PxrSnapshot is one picture of the running processes. It is owned by the
** caller from PxrCreateRunningProcessSnapshot() until PxrReleaseSnapshot().
**
** PxrProcess is one entry of a snapshot. It belongs to its snapshot: it is
** valid until that snapshot is released, and it is never released on its own.
*/
typedef struct PxrSnapshot PxrSnapshot;
typedef struct PxrProcess PxrProcess;

/*
** Takes a snapshot of the processes running now.
**
** Returns a new snapshot that the caller must pass to PxrReleaseSnapshot()
** exactly once, or NULL, which needs no release, with errno set when no
** snapshot could be made:
**   ENOMEM           memory ran out;
**   other            as set by opening the process list (/proc on Linux):
**                    ENOENT when it is not mounted, EACCES when it may not
**                    be read, EMFILE or ENFILE when no descriptor is left.
**
** Processes that have exited but not yet been reaped by their parent
** (zombies) are not running and are not listed. A process whose first thread
** has exited while other threads run on is running and is listed. A process that ends while
** the snapshot is being made is either listed or left out; it never makes
** the call fail.
*/
PxrSnapshot* PxrCreateRunningProcessSnapshot(void);

/*
** Takes a snapshot of the one process `pid`, named by the same rule as in
** PxrCreateRunningProcessSnapshot(): a caller that holds the process (for
** instance by a process descriptor) can check that it still carries the
** name it was listed under before acting on it.
**
** Returns a new snapshot that the caller must pass to PxrReleaseSnapshot()
** exactly once: with one entry when `pid` is running, with none when no such
** process runs or it has exited (a zombie). NULL, which needs no release,
** with errno set as by PxrCreateRunningProcessSnapshot() when no snapshot
** could be made; a `pid` that is not running is no failure.
*/
PxrSnapshot* PxrCreateSingleProcessSnapshot(int64_t pid);

/*
** Returns the entry at position `index` of `snapshot`.
**
** Entries are numbered from 0 without gaps. Returns NULL when `index` is
** negative or past the last entry, and when `snapshot` is NULL. The entry is
** valid until the snapshot is released. Constant time.
*/
PxrProcess* PxrEnumRunningProcess(PxrSnapshot* snapshot, int32_t index);

/*
** Returns the name of the process of `process`: the file name of its
** executable, as a user types it to start the program, without directory.
**
** The kernel keeps the first 15 bytes of that file name. When it holds 15
** bytes, the full name is the first of these that begins with them: the file
** name of argv[0]; for a script, the file name of the script path that its
** interpreter was given (the argument after argv[0], or after the one option
** that a "#!" line may pass); the file name of the executable itself. When
** none does, the name is those 15 bytes.
**
** The text is NUL-terminated, never NULL, and owned by the snapshot: it stays
** valid, unchanged, until the snapshot is released. A NULL `process` gives
** the empty text.
*/
const char* PxrGetProcessName(PxrProcess* process);

/*
** Returns the process id of `process`, greater than 0 for every listed
** process. A NULL `process` gives 0.
*/
int64_t PxrGetProcessPID(PxrProcess* process);

/*
** Returns the process id of the parent of `process` when the snapshot was
** made: 0 for a process that has no parent in its PID namespace (the first
** process of the namespace, and processes whose parent lies outside it). A
** process whose parent has ended has been given to a new parent by the
** system, and reports that one. A NULL `process` gives 0.
*/
int64_t PxrGetProcessParentPID(PxrProcess* process);

/*
** Releases `snapshot` with all its entries and names; none of them may be
** used afterwards. Releasing NULL is a harmless no-op.
*/
void PxrReleaseSnapshot(PxrSnapshot* snapshot);

#ifdef __cplusplus
}
#endif

#endif /* PEXOR_PEXOR_H */
