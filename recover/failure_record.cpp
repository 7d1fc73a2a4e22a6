/*
 * Turns the bytes of a failure record into a Failure, and enumeration values back into their JSON
 * names. parse_failure_record tells the object form from the array form by the first token; both
 * hand each field by index to read_field, whose readers consume one shared StrictJson cursor. A
 * reader that returns false ends the whole parse, so a half-filled Failure is never returned. The
 * name tables serve both directions and are tied to the enumerations by position alone.
 */
#include "recover/failure_record.h"

#include <array>
#include <utility>

#include "service/taskmgr/strict_json.h"

namespace kavri::recover {
namespace {

using taskmgr::first_time;
using taskmgr::StrictJson;

// A name's position is its enumeration value: "commit" sits at index 11 and so reads as
// FailureStep::Commit. Reordering one side alone would still compile and quietly swap meanings.
constexpr std::array<const char*, 14> kStepNames = {
    "check",       "prepare",    "probeLeftover", "probeFiles", "probeCreate",
    "probeWrite",  "probeRedirect", "probeStart", "probeBypass", "probeCleanup",
    "interface",   "commit",     "restore",       "helper"};
constexpr std::array<const char*, 2> kCauseNames = {"blocked", "permissions"};
constexpr std::array<const char*, 10> kCallNames = {
    "open",     "create",      "queryValue", "enumerate", "queryInfo",
    "setValue", "deleteValue", "flush",      "deleteKey", "readSecurity"};
// The index is both the case number in read_field and the place in the array form. The required
// names must stay in front, since read_object checks just the first kRequiredFields flags.
constexpr std::array<const char*, 8> kFieldNames = {
    "step", "message", "reason", "cause", "registry", "kept", "keptRegistry", "keptCause"};
constexpr size_t kRequiredFields = 3;  // step, message, reason
constexpr size_t kArrayFields = 6;     // keptRegistry and keptCause may be left out

template <size_t N>
std::optional<size_t> index_of(const std::array<const char*, N>& names, std::string_view name) {
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return i;
    return std::nullopt;
}

// An enumeration value: its name as a string, or {"name": null}.
template <class E, size_t N>
bool read_enum(StrictJson& in, const std::array<const char*, N>& names, E& out) {
    std::string name;
    if (in.next_is('"')) {
        if (!in.string(name)) return false;
    } else if (!in.take('{') || !in.string(name) || !in.take(':') || !in.null() || !in.take('}')) {
        return false;
    }
    const auto i = index_of(names, name);
    if (!i) return false;
    out = static_cast<E>(*i);
    return true;
}

bool read_step(StrictJson& in, FailureStep& out) { return read_enum(in, kStepNames, out); }
bool read_cause(StrictJson& in, RefusalCause& out) { return read_enum(in, kCauseNames, out); }

// As read_enum, but "open" and "create" only as {"open": mask}: they need their mask.
bool read_call(StrictJson& in, RegistryCall& out) {
    std::string name;
    if (in.next_is('"')) {
        if (!in.string(name)) return false;
        const auto i = index_of(kCallNames, name);
        // A bare "open" is refused here, while a bare "flush" passes with access 0.
        if (!i || carries_access(static_cast<RegistryFunction>(*i))) return false;
        out = RegistryCall::of(static_cast<RegistryFunction>(*i));
        return true;
    }
    if (!in.take('{') || !in.string(name) || !in.take(':')) return false;
    const auto i = index_of(kCallNames, name);
    if (!i) return false;
    out = RegistryCall::of(static_cast<RegistryFunction>(*i));
    // For the other functions the value must be null, so {"flush": null} equals "flush" and
    // {"flush": 5} is refused.
    const bool value = carries_access(out.function) ? in.u32(out.access) : in.null();
    return value && in.take('}');
}

bool read_os_error(StrictJson& in, OsError& out) {
    // The short form is [call, code] in that order; the object form takes the two members in
    // either order.
    if (in.take('[')) {
        return read_call(in, out.call) && in.take(',') && in.u32(out.code) && in.take(']');
    }
    if (!in.take('{')) return false;
    // The flags do double duty: they refuse a repeated member and show at the end that both were
    // present.
    bool call = false, code = false;
    const bool ok = in.members([&](const std::string& name) {
        if (name == "call") return first_time(call) && read_call(in, out.call);
        if (name == "code") return first_time(code) && in.u32(out.code);
        return false;
    });
    return ok && call && code;
}

bool read_text(StrictJson& in, std::string& out) { return in.string(out); }

// A field that may be null; null leaves it empty.
template <class T, class Read>
bool read_optional(StrictJson& in, std::optional<T>& out, Read read) {
    if (in.next_is('n')) return in.null();
    // Filled apart from out, so a failed read does not leave the optional holding a partial value.
    T value{};
    if (!read(in, value)) return false;
    out = std::move(value);
    return true;
}

// The field of the given index; none of the required ones may be null.
bool read_field(StrictJson& in, size_t index, Failure& f) {
    switch (index) {
        case 0: return read_step(in, f.step);
        case 1: return read_text(in, f.message);
        case 2: return read_text(in, f.reason);
        case 3: return read_optional(in, f.cause, read_cause);
        case 4: return read_optional(in, f.registry, read_os_error);
        case 5: return read_optional(in, f.kept, read_text);
        case 6: return read_optional(in, f.keptRegistry, read_os_error);
        case 7: return read_optional(in, f.keptCause, read_cause);
        default: return false;
    }
}

// After "{".
bool read_object(StrictJson& in, Failure& f) {
    std::array<bool, kFieldNames.size()> seen{};
    const bool ok = in.members([&](const std::string& name) {
        const auto i = index_of(kFieldNames, name);
        // The test of i must come first, as an unknown name gives an empty optional. An unknown
        // name, a repeated one or a bad value stops the reading.
        return i && first_time(seen[*i]) && read_field(in, *i, f);
    });
    if (!ok) return false;
    // An optional field may be left out or be null; both leave it empty.
    for (size_t i = 0; i < kRequiredFields; ++i)
        if (!seen[i]) return false;
    return true;
}

// After "[": the fields in their order, the last two optional.
bool read_array(StrictJson& in, Failure& f) {
    // Six places must be filled, so an absent cause, registry or kept is written as null here.
    for (size_t i = 0; i < kArrayFields; ++i)
        if ((i > 0 && !in.take(',')) || !read_field(in, i, f)) return false;
    // After six fields a missing comma ends the loop and "]" must follow. A ninth field fails
    // there too, as its comma is not "]".
    for (size_t i = kArrayFields; i < kFieldNames.size() && in.take(','); ++i)
        if (!read_field(in, i, f)) return false;
    return in.take(']');
}

}  // namespace

std::optional<Failure> parse_failure_record(std::string_view bytes) {
    StrictJson in(bytes);
    Failure f;
    const bool ok = in.take('{') ? read_object(in, f) : in.take('[') && read_array(in, f);
    // Anything the cursor still finds after the closing bracket voids the record.
    if (!ok || !in.at_end()) return std::nullopt;
    return f;
}

Message failure_message(Failure failure) { return std::move(failure.message); }

// The value is used as an index unchecked here and in the two functions below, so it must be a
// declared enumerator.
const char* failure_step_name(FailureStep step) { return kStepNames[static_cast<size_t>(step)]; }
const char* refusal_cause_name(RefusalCause cause) {
    return kCauseNames[static_cast<size_t>(cause)];
}
const char* registry_function_name(RegistryFunction function) {
    return kCallNames[static_cast<size_t>(function)];
}

}  // namespace kavri::recover
