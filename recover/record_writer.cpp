/*
 * Serialises a Journal as indented JSON and puts it in the place of a folder's recovery record.
 * write_recovery_record builds the text, inspects an existing record and picks a temporary name;
 * replace_record_through then stages the file and moves it over the record. Only that last move
 * changes the record's path, so an earlier failure leaves the old content as it was. The put
 * functions append to one shared string, and a nested value is given the level at which its
 * closing brace will stand.
 */
#include "recover/record_writer.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "core/diagnostics/error_text.h"
#include "core/path_safety.h"
#include "core/win/guid.h"
#include "core/win/security.h"
#include "core/win/text.h"
#include "core/win/unique.h"
#include "recover/file_metadata.h"
#include "service/taskmgr/record_reader.h"

namespace kavri::recover {
namespace {

using taskmgr::Journal;
using taskmgr::Observation;
using taskmgr::Value;

// ---- The pretty layout: two spaces a level, one member or element a line ----

void indent(std::string& out, int level) { out.append(static_cast<size_t>(level) * 2, ' '); }

void put_string(std::string& out, std::string_view s) {
    out += '"';
    for (const char ch : s) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be -61, fall under the 0x20 test
        // and be escaped by mistake.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;  // non-ASCII stays as its UTF-8 bytes
                }
        }
    }
    out += '"';
}

// Opens a member at `level`: separator, line break, indentation, name, colon and blank.
class ObjectWriter {
public:
    // Keeps a reference to the string, which must outlive the writer. The closing brace comes from
    // close(), not from a destructor, so each user has to call it.
    ObjectWriter(std::string& out, int level) : out_(out), level_(level) { out_ += '{'; }
    std::string& member(std::string_view name) {
        // The comma is written ahead of the next member, so none trails after the last one.
        out_ += first_ ? "\n" : ",\n";
        first_ = false;
        indent(out_, level_ + 1);
        put_string(out_, name);
        out_ += ": ";
        // The caller appends the value to the returned string and must finish it before opening
        // another member.
        return out_;
    }
    // The level to pass for a nested object, so that its closing brace lines up with the member's
    // name.
    int inner() const { return level_ + 1; }
    void close() {
        out_ += '\n';
        indent(out_, level_);
        out_ += '}';
    }

private:
    std::string& out_;
    int level_;
    bool first_ = true;
};

// At level 1 the member names are indented by 4 spaces, the byte lines by 6 and the closing
// bracket by 4. An empty value stays "[]" on one line.
void put_value(std::string& out, const Value& v, int level) {
    ObjectWriter o(out, level);
    o.member("kind") += std::to_string(v.kind);
    std::string& bytes = o.member("bytes");
    bytes += '[';
    if (!v.bytes.empty()) {
        for (size_t i = 0; i < v.bytes.size(); ++i) {
            bytes += i == 0 ? "\n" : ",\n";
            indent(bytes, level + 2);
            bytes += std::to_string(v.bytes[i]);
        }
        bytes += '\n';
        indent(bytes, level + 1);
    }
    bytes += ']';
    o.close();
}

void put_observation(std::string& out, const Observation& obs, int level) {
    ObjectWriter o(out, level);
    std::string& debugger = o.member("debugger");
    // An absent debugger is still written, as null, so the object has both members in either case.
    if (obs.debugger) put_value(debugger, *obs.debugger, o.inner());
    else debugger += "null";
    o.member("filtered") += obs.filtered ? "true" : "false";
    o.close();
}

// ---- Writing ----

// Removes the temporary file this writer made; its outcome is of no interest.
void discard(const std::wstring& temp) { ::DeleteFileW(temp.c_str()); }

Result<void, Message> write_all(HANDLE file, std::string_view text) {
    while (!text.empty()) {
        // WriteFile counts in a DWORD, which a size_t can exceed, so one call is given at most 1
        // GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, text.data(), chunk, &written, nullptr))
            return err(os_error_text(static_cast<int32_t>(::GetLastError())));
        // Success with nothing written would repeat this loop forever, so it counts as a failure.
        if (written == 0) return err(std::string(kWriteZeroText));
        // A call may write only part of the chunk; the next one starts at the first unwritten
        // byte.
        text.remove_prefix(written);
    }
    return {};
}

// Creates, fills and flushes the new temporary file; the handle is closed on return.
Result<void, Message> write_stage_file(const std::wstring& temp, std::string_view text,
                                       bool& created) {
    auto descriptor = win::sddl_to_descriptor(kRecordDescriptorSddl);
    if (!descriptor) return err(error_message(descriptor.error()));

    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.lpSecurityDescriptor = descriptor->get();
    sa.bInheritHandle = FALSE;
    // CREATE_NEW fails on a name that exists, which leaves created false and the other file alone.
    // Others may read the file while it is open, but not write or delete it.
    win::UniqueHandle file(::CreateFileW(temp.c_str(), FILE_GENERIC_WRITE, FILE_SHARE_READ, &sa,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return err(error_message(last_failure()));
    // Set as soon as the file exists, so that a failed write or flush below still lets the caller
    // remove it.
    created = true;
    // The system has applied the descriptor to the file by now; sa must not be used after this.
    descriptor->reset();

    auto written = write_all(file.get(), text);
    if (!written) return written;
    // Flushed before the move, since otherwise the new name could reach the disk ahead of the
    // content and a power loss leave a damaged record.
    if (!::FlushFileBuffers(file.get()))
        return err(os_error_text(static_cast<int32_t>(::GetLastError())));
    return {};
}

}  // namespace

// The order of these calls is the order in the file. member() runs while the arguments are
// evaluated, so each name stands in the string before its value is appended.
std::string journal_pretty_text(const Journal& journal) {
    std::string out;
    ObjectWriter o(out, 0);
    o.member("version") += std::to_string(journal.version);
    put_string(o.member("owner"), journal.owner);
    put_string(o.member("image"), journal.image);
    put_observation(o.member("before"), journal.before, o.inner());
    put_value(o.member("replacement"), journal.replacement, o.inner());
    put_string(o.member("phase"), taskmgr::phase_name(journal.phase));
    o.close();
    return out;
}

// A fresh GUID keeps a temporary file left by an earlier run from colliding with CREATE_NEW.
std::wstring stage_file_name(const std::string& guid_text) {
    return L"taskmgr-stage-" + win::widen(guid_text) + L".tmp";
}

Result<void, Message> write_recovery_record(const std::wstring& folder, const Journal& journal) {
    const std::string text = journal_pretty_text(journal);
    const std::wstring record = folder + L"\\" + taskmgr::kRecordFileName;

    // An existing record must be trusted before it is replaced; an absent one needs nothing.
    if (query_metadata(record)) {
        // Only the verdict is wanted. The result is local to this block, so its handle is closed
        // before the move, which an open handle could block.
        auto inspected = inspect_path(record);
        if (!inspected) return err(error_message(inspected.error()));
    }

    auto guid = win::fresh_guid_text();
    if (!guid) return err(windows_error_text_hr(guid.error()));
    return replace_record_through(folder, text, stage_file_name(*guid));
}

Result<void, Message> replace_record_through(const std::wstring& folder, std::string_view text,
                                             const std::wstring& stage_name) {
    const std::wstring record = folder + L"\\" + taskmgr::kRecordFileName;
    const std::wstring temp = folder + L"\\" + stage_name;

    // Only a file this call created is removed after a failure: a name that already existed
    // belongs to somebody else.
    bool created = false;
    // The staged file's handle is closed by the time this returns; as it does not share deletion,
    // the move would fail while it was open.
    auto staged = write_stage_file(temp, text, created);
    if (!staged) {
        if (created) discard(temp);
        return staged;
    }

    // Both paths lie in one folder, so this is a rename and not a copy. The write-through flag
    // holds the return back until the move is on disk.
    if (!::MoveFileExW(temp.c_str(), record.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Saved before discard, whose DeleteFileW may overwrite the last error.
        const DWORD code = ::GetLastError();
        discard(temp);
        return err(windows_error_text(code));
    }
    return {};
}

}  // namespace kavri::recover
