/* A qemu-user TCG plug-in (qemu 7.x, plug-in API 1) that counts the guest instructions of each
 * thread on its own and, every time the main thread makes the marker system call, notes the main
 * thread's count so far. The host program brackets each audio block with two markers, so the
 * difference of a pair is that block's own work, whatever other threads (a loader designing at
 * the same time) execute meanwhile. Prints one count per line at exit.
 *
 *   qemu-aarch64 -plugin ./insn_blocks.so,out=FILE,marker=NUM PROGRAM ...
 *
 * NUM is the guest's number of the marker call (getppid: 173 on aarch64, 64 on 32-bit ARM, 110
 * on x86_64). The API is declared here by hand, as qemu's own header is not packaged. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
typedef struct {
    const char *target_name;
    struct { int min, cur; } version;
} qemu_info_t;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS };
typedef void (*tb_trans_cb)(qemu_plugin_id_t, struct qemu_plugin_tb *);
typedef void (*vcpu_udata_cb)(unsigned int vcpu_index, void *userdata);
typedef void (*syscall_cb)(qemu_plugin_id_t, unsigned int vcpu_index, int64_t num, uint64_t a1,
                           uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                           uint64_t a7, uint64_t a8);
typedef void (*udata_cb)(qemu_plugin_id_t, void *);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t, tb_trans_cb);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb *, vcpu_udata_cb,
                                          enum qemu_plugin_cb_flags, void *);
void qemu_plugin_register_vcpu_syscall_cb(qemu_plugin_id_t, syscall_cb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t, udata_cb, void *);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

/* Threads reuse the indexes of threads that ended; the main thread keeps 0 throughout. */
#define MAX_VCPUS 256
static uint64_t executed[MAX_VCPUS];
static uint64_t *marks;
static size_t markCount, markCapacity;
static int64_t marker = -1;
static char outPath[512];

static void onExec(unsigned int vcpu, void *userdata) {
    if (vcpu < MAX_VCPUS) executed[vcpu] += (uint64_t)(uintptr_t)userdata;
}

static void onTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
    (void)id;
    qemu_plugin_register_vcpu_tb_exec_cb(tb, onExec, QEMU_PLUGIN_CB_NO_REGS,
                                         (void *)(uintptr_t)qemu_plugin_tb_n_insns(tb));
}

static void onSyscall(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, uint64_t a1,
                      uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                      uint64_t a7, uint64_t a8) {
    (void)id; (void)a1; (void)a2; (void)a3; (void)a4; (void)a5; (void)a6; (void)a7; (void)a8;
    if (vcpu != 0 || num != marker) return;
    if (markCount == markCapacity) {
        size_t capacity = markCapacity ? 2 * markCapacity : 4096;
        uint64_t *grown = realloc(marks, capacity * sizeof *marks);
        if (grown == NULL) return;
        marks = grown;
        markCapacity = capacity;
    }
    marks[markCount++] = executed[0];
}

static void onExit(qemu_plugin_id_t id, void *p) {
    (void)id; (void)p;
    FILE *f = outPath[0] ? fopen(outPath, "w") : stderr;
    if (f == NULL) f = stderr;
    for (size_t i = 0; i < markCount; ++i) fprintf(f, "%llu\n", (unsigned long long)marks[i]);
    if (f != stderr) fclose(f);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id,
                                                              const qemu_info_t *info, int argc,
                                                              char **argv) {
    (void)info;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "out=", 4) == 0) snprintf(outPath, sizeof outPath, "%s", argv[i] + 4);
        if (strncmp(argv[i], "marker=", 7) == 0) marker = strtoll(argv[i] + 7, NULL, 10);
    }
    if (marker < 0) {
        fprintf(stderr, "insn_blocks: marker=NUM is required\n");
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, onTranslate);
    qemu_plugin_register_vcpu_syscall_cb(id, onSyscall);
    qemu_plugin_register_atexit_cb(id, onExit, NULL);
    return 0;
}
