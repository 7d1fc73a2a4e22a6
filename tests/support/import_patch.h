#pragma once
// Points this program's imports of one function at a replacement while the patch lives, so a test
// sees, or changes, what a call answers to the code linked into the program, exactly as that code
// makes it. Header only, like the other small helpers the test programs share.
#include <windows.h>

#include <cstring>
#include <utility>
#include <vector>

namespace kavri::test {

class ImportPatch {
public:
    // `dll` is compared without regard to case ("kernel32.dll"), `function` exactly.
    ImportPatch(const char* dll, const char* function, void* replacement) {
        auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
            if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
                original_ = reinterpret_cast<void*>(slots->u1.Function);
                slots_.push_back(&slots->u1.Function);
                write(&slots->u1.Function, reinterpret_cast<ULONG_PTR>(replacement));
            }
        }
    }
    ~ImportPatch() {
        for (ULONG_PTR* slot : slots_) write(slot, reinterpret_cast<ULONG_PTR>(original_));
    }
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    bool active() const { return !slots_.empty(); }
    // The function the imports pointed at before, for a replacement that passes calls on.
    template <typename Function>
    Function* original() const {
        return reinterpret_cast<Function*>(original_);
    }

private:
    static void write(ULONG_PTR* slot, ULONG_PTR value) {
        DWORD old = 0;
        ::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
        *slot = value;
        ::VirtualProtect(slot, sizeof *slot, old, &old);
    }
    void* original_ = nullptr;
    std::vector<ULONG_PTR*> slots_;
};

}  // namespace kavri::test
