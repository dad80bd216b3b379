/* A small offline VST 2.4 host in plain C, and the two file operations the packaging tests need.
 * Plain C, so that it builds against any C library alone: the tests build it against Debian 11's
 * libc from a sysroot (its headers, crt files and libc) to load the plug-in the way a program of
 * that system does.
 *
 *   mini_vst_host render PLUGIN.so CHUNK IN.wav OUT.wav
 *       Loads the plug-in, gives it the state chunk, switches it on at the file's rate and renders
 *       the file in blocks of 512 frames, the plug-in's latency compensated (the output is aligned
 *       with the input and as long as it), into a 32-bit float WAV file. Prints the version of
 *       the C library it runs on ("libc 2.31").
 *   mini_vst_host first-sound FILE.wav
 *       Prints the first frame in which any channel is not zero (-1 when none is).
 *   mini_vst_host cut IN.wav OUT.wav START FRAMES
 *       Writes FRAMES frames of IN from frame START on (zeros past its end).
 *
 * Files are 32-bit float WAV, as the renderer, lv2apply and pw-record write them here. Exit
 * status 0 on success, 1 on any failure, with the reason on standard error. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The record as the interface lays it out (natural alignment: the same C declaration gives the
 * 64-bit and the 32-bit offsets). */
typedef intptr_t VstIntPtr;
struct AEffect;
typedef VstIntPtr (*Dispatcher)(struct AEffect*, int32_t, int32_t, VstIntPtr, void*, float);
typedef void (*Process)(struct AEffect*, float**, float**, int32_t);
struct AEffect {
    int32_t magic;
    Dispatcher dispatcher;
    Process process;
    void (*setParameter)(struct AEffect*, int32_t, float);
    float (*getParameter)(struct AEffect*, int32_t);
    int32_t numPrograms, numParams, numInputs, numOutputs, flags;
    VstIntPtr resvd1, resvd2;
    int32_t initialDelay, realQualities, offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID, version;
    Process processReplacing;
    void* processDoubleReplacing;
    char future[56];
};
typedef struct AEffect* (*EntryPoint)(Dispatcher);

enum {
    kEffectMagic = 0x56737450,
    effOpen = 0,
    effClose = 1,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effSetChunk = 24,
    effStartProcess = 71,
    effStopProcess = 72,
    audioMasterVersion = 1,
    kBlock = 512
};

static int fail(const char* what, const char* detail) {
    fprintf(stderr, "mini_vst_host: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    return 1;
}

/* The host answers only the version query; the plug-in needs nothing else offline. */
static VstIntPtr hostCallback(struct AEffect* e, int32_t opcode, int32_t index, VstIntPtr value,
                              void* ptr, float opt) {
    (void)e, (void)index, (void)value, (void)ptr, (void)opt;
    return opcode == audioMasterVersion ? 2400 : 0;
}

typedef struct {
    int channels;
    int rate;
    long frames;
    float* samples; /* interleaved */
} Audio;

static uint32_t le32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint16_t le16(const unsigned char* p) { return (uint16_t)(p[0] | p[1] << 8); }

static unsigned char* readFile(const char* path, long* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* data = malloc(*size > 0 ? (size_t)*size : 1);
    if (data && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
        free(data);
        data = NULL;
    }
    fclose(f);
    return data;
}

/* A 32-bit float WAV file: plain (format 3) or extensible with the float sub-format. */
static int readWav(const char* path, Audio* a) {
    long size = 0;
    unsigned char* d = readFile(path, &size);
    if (!d) return fail("cannot read", path);
    if (size < 12 || memcmp(d, "RIFF", 4) != 0 || memcmp(d + 8, "WAVE", 4) != 0) {
        free(d);
        return fail("not a WAV file", path);
    }
    int format = 0, bits = 0;
    a->channels = 0;
    a->samples = NULL;
    for (long at = 12; at + 8 <= size;) {
        uint32_t len = le32(d + at + 4);
        const unsigned char* body = d + at + 8;
        if (at + 8 + (long)len > size) len = (uint32_t)(size - at - 8);
        if (memcmp(d + at, "fmt ", 4) == 0 && len >= 16) {
            format = le16(body);
            a->channels = le16(body + 2);
            a->rate = (int)le32(body + 4);
            bits = le16(body + 14);
            if (format == 0xFFFE && len >= 26) format = le16(body + 24);
        } else if (memcmp(d + at, "data", 4) == 0 && a->channels > 0) {
            if (format != 3 || bits != 32) {
                free(d);
                return fail("not 32-bit float samples", path);
            }
            a->frames = (long)len / (4L * a->channels);
            a->samples = malloc((size_t)(a->frames * a->channels + 1) * sizeof(float));
            memcpy(a->samples, body, (size_t)(a->frames * a->channels) * sizeof(float));
            break;
        }
        at += 8 + (long)len + (len & 1);
    }
    free(d);
    return a->samples ? 0 : fail("no sample data", path);
}

static void put32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v, p[1] = (unsigned char)(v >> 8), p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

static int writeWav(const char* path, const Audio* a) {
    uint32_t bytes = (uint32_t)(a->frames * a->channels * 4);
    unsigned char h[44] = "RIFF____WAVEfmt ____________________data____";
    put32(h + 4, 36 + bytes);
    put32(h + 16, 16);
    h[20] = 3, h[21] = 0; /* IEEE float */
    h[22] = (unsigned char)a->channels, h[23] = 0;
    put32(h + 24, (uint32_t)a->rate);
    put32(h + 28, (uint32_t)(a->rate * a->channels * 4));
    h[32] = (unsigned char)(a->channels * 4), h[33] = 0;
    h[34] = 32, h[35] = 0;
    put32(h + 40, bytes);
    FILE* f = fopen(path, "wb");
    if (!f) return fail("cannot write", path);
    int ok = fwrite(h, 1, 44, f) == 44 && fwrite(a->samples, 4, (size_t)(a->frames * a->channels),
                                                 f) == (size_t)(a->frames * a->channels);
    return fclose(f) == 0 && ok ? 0 : fail("cannot write", path);
}

static int render(const char* pluginPath, const char* chunkPath, const char* in, const char* out) {
    Audio a;
    if (readWav(in, &a)) return 1;
    if (a.channels != 2) return fail("the input is not stereo", in);
    long chunkSize = 0;
    unsigned char* chunk = readFile(chunkPath, &chunkSize);
    if (!chunk) return fail("cannot read", chunkPath);

    void* lib = dlopen(pluginPath, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return fail("cannot load the plug-in", dlerror());
    EntryPoint entry = (EntryPoint)(uintptr_t)dlsym(lib, "VSTPluginMain");
    if (!entry) return fail("no VSTPluginMain in", pluginPath);
    struct AEffect* e = entry(hostCallback);
    if (!e || e->magic != kEffectMagic) return fail("no effect record from", pluginPath);
    if (e->numInputs != 2 || e->numOutputs != 2 || !e->processReplacing)
        return fail("not a stereo effect with processReplacing", pluginPath);

    printf("libc %s\n", gnu_get_libc_version());
    e->dispatcher(e, effOpen, 0, 0, NULL, 0.0f);
    e->dispatcher(e, effSetSampleRate, 0, 0, NULL, (float)a.rate);
    e->dispatcher(e, effSetBlockSize, 0, kBlock, NULL, 0.0f);
    if (e->dispatcher(e, effSetChunk, 0, (VstIntPtr)chunkSize, chunk, 0.0f) == 0)
        return fail("the plug-in refused the chunk", chunkPath);
    e->dispatcher(e, effMainsChanged, 0, 1, NULL, 0.0f);
    e->dispatcher(e, effStartProcess, 0, 0, NULL, 0.0f);
    long latency = e->initialDelay > 0 ? e->initialDelay : 0;

    /* The input, then as many zeros as the latency; the first `latency` output frames dropped. */
    static float inL[kBlock], inR[kBlock], outL[kBlock], outR[kBlock];
    float* ins[2] = {inL, inR};
    float* outs[2] = {outL, outR};
    float* result = calloc((size_t)(a.frames * 2 + 1), sizeof(float));
    for (long pos = 0; pos < a.frames + latency; pos += kBlock) {
        long n = a.frames + latency - pos < kBlock ? a.frames + latency - pos : kBlock;
        for (long i = 0; i < n; ++i) {
            long f = pos + i;
            inL[i] = f < a.frames ? a.samples[2 * f] : 0.0f;
            inR[i] = f < a.frames ? a.samples[2 * f + 1] : 0.0f;
        }
        e->processReplacing(e, ins, outs, (int32_t)n);
        for (long i = 0; i < n; ++i) {
            long f = pos + i - latency;
            if (f < 0) continue;
            result[2 * f] = outL[i];
            result[2 * f + 1] = outR[i];
        }
    }
    e->dispatcher(e, effStopProcess, 0, 0, NULL, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 0, NULL, 0.0f);
    e->dispatcher(e, effClose, 0, 0, NULL, 0.0f);
    dlclose(lib);
    free(a.samples);
    a.samples = result;
    return writeWav(out, &a);
}

static int firstSound(const char* path) {
    Audio a;
    if (readWav(path, &a)) return 1;
    long found = -1;
    for (long i = 0; i < a.frames * a.channels && found < 0; ++i)
        if (a.samples[i] != 0.0f) found = i / a.channels;
    printf("%ld\n", found);
    return 0;
}

static int cut(const char* in, const char* out, long start, long frames) {
    Audio a;
    if (readWav(in, &a)) return 1;
    if (start < 0 || frames <= 0) return fail("bad range", NULL);
    float* part = calloc((size_t)(frames * a.channels), sizeof(float));
    for (long f = start; f < start + frames && f < a.frames; ++f)
        memcpy(part + (f - start) * a.channels, a.samples + f * a.channels,
               (size_t)a.channels * sizeof(float));
    free(a.samples);
    a.samples = part;
    a.frames = frames;
    return writeWav(out, &a);
}

int main(int argc, char** argv) {
    if (argc == 6 && strcmp(argv[1], "render") == 0)
        return render(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 3 && strcmp(argv[1], "first-sound") == 0) return firstSound(argv[2]);
    if (argc == 6 && strcmp(argv[1], "cut") == 0)
        return cut(argv[2], argv[3], atol(argv[4]), atol(argv[5]));
    fprintf(stderr,
            "usage: mini_vst_host render PLUGIN.so CHUNK IN.wav OUT.wav\n"
            "       mini_vst_host first-sound FILE.wav\n"
            "       mini_vst_host cut IN.wav OUT.wav START FRAMES\n");
    return 2;
}
