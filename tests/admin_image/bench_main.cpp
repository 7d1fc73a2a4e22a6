// Freshness of an administrator copy against its source, timed: the first question (versions,
// sizes and both digests), then the same question again after the source's content changed
// with its size and last-write time put back, which only the kept verdict can answer unchanged.
// Usage: admin-image-bench <runtime folder> <copy file name> <source path>
#include <windows.h>

#include <cstdio>
#include <string>

#include "service/admin/image.h"

namespace {

double now() {
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

bool flip_first_byte_keeping_time(const std::wstring& path) {
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    FILETIME written{};
    ::GetFileTime(f, nullptr, nullptr, &written);
    unsigned char b = 0;
    DWORD n = 0;
    bool ok = ::ReadFile(f, &b, 1, &n, nullptr) && n == 1;
    b ^= 0x20;
    ok = ok && ::SetFilePointer(f, 0, nullptr, FILE_BEGIN) == 0 && ::WriteFile(f, &b, 1, &n, nullptr) &&
         n == 1 && ::SetFileTime(f, nullptr, nullptr, &written);
    ::CloseHandle(f);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: admin-image-bench <folder> <copy name> <source>\n");
        return 87;
    }
    const std::wstring folder = argv[1];
    const std::wstring name = argv[2];
    kavri::admin::Grant grant{std::string(name.begin(), name.end()), argv[3]};

    const double t0 = now();
    const bool first = kavri::admin::admin_copy_outdated(folder, grant);
    const double t1 = now();
    std::printf("first question: outdated=%s in %.3f s\n", first ? "true" : "false", t1 - t0);

    if (!flip_first_byte_keeping_time(grant.source)) {
        std::fprintf(stderr, "cannot change the source\n");
        return 1;
    }
    const double t2 = now();
    const bool again = kavri::admin::admin_copy_outdated(folder, grant);
    const double t3 = now();
    flip_first_byte_keeping_time(grant.source);
    std::printf("repeated question, source changed with size and time kept: outdated=%s in %.6f s\n",
                again ? "true" : "false", t3 - t2);
    std::printf("SECONDS_FIRST=%.6f\nSECONDS_REPEAT=%.6f\nREPEAT_SAME=%d\n", t1 - t0, t3 - t2,
                first == again ? 1 : 0);
    return 0;
}
