#include <windows.h>

#include "core/fs/remove_file.h"
#include "core/win/text.h"
#include "core/win/unique.h"
#include "recover/restore.h"
#include "service/taskmgr/journal.h"
#include "service/taskmgr/record_reader.h"

namespace kavri::recover {

bool is_stale_ui_copy(std::string_view name, const std::optional<std::string>& kept) {
    if (!taskmgr::is_ui_image_name(name)) return false;
    return !(kept && name == *kept);
}

void remove_ui_copies(const std::wstring& folder) {
    auto record = taskmgr::read_recovery_record(folder);
    if (!record) return;  // an unreadable record: keep everything
    std::optional<std::string> kept;
    if (record->has_value() && (*record)->phase != taskmgr::Phase::Restored) kept = (*record)->image;

    WIN32_FIND_DATAW entry{};
    win::UniqueFind find(::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0));
    if (!find) return;  // empty (ERROR_FILE_NOT_FOUND) or not listable: nothing to do either way
    do {
        std::wstring_view wide(entry.cFileName);
        if (wide == L"." || wide == L"..") continue;
        auto name = win::to_utf8(wide);
        if (!name || !is_stale_ui_copy(*name, kept)) continue;
        (void)remove_file(folder + L"\\" + std::wstring(wide));
    } while (::FindNextFileW(find.get(), &entry));
    // Any error but ERROR_NO_MORE_FILES ends the listing too; what was removed stays removed.
}

}  // namespace kavri::recover
