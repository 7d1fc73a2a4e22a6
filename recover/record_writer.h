#pragma once
// Replaces taskmgr-recovery.json of a folder atomically: a fresh temporary file with a fixed
// descriptor, written whole, flushed and moved over the record; or the record stays as it was.
#include <string>
#include <string_view>

#include "core/message.h"
#include "core/result.h"
#include "service/taskmgr/journal.h"

namespace kavri::recover {

inline constexpr char kRecordDescriptorSddl[] =
    "O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";

// The record's bytes: two-space pretty JSON, members in field order, no final line break.
std::string journal_pretty_text(const taskmgr::Journal& journal);

// "taskmgr-stage-{guid}.tmp"
std::wstring stage_file_name(const std::string& guid_text);

// The replacement itself, once the existing record passed and the temporary name is chosen:
// create the temporary file new, write it whole, flush, close and move it over the record.
Result<void, Message> replace_record_through(const std::wstring& folder, std::string_view text,
                                             const std::wstring& stage_name);

Result<void, Message> write_recovery_record(const std::wstring& folder,
                                            const taskmgr::Journal& journal);

}  // namespace kavri::recover
