/*
 * Parses the recovery record from strict JSON and maps phases to their names and back. The readers
 * for the record, its observation and its registry values each take an object with members in any
 * order, or an array with the same fields in a fixed order. They call one another down the nesting
 * and share one StrictJson that moves forward as they read, so a false at any depth ends the whole
 * parse. parse_journal then drops the partly filled Journal.
 */
#include "service/taskmgr/journal.h"

#include <array>

#include "service/taskmgr/strict_json.h"

namespace kavri::taskmgr {
namespace {

// Indexed by the numeric value of Phase, so the order must follow the enum: "restoring" sits at 2,
// like Phase::Restoring.
constexpr std::array<const char*, 4> kPhaseNames = {"prepared", "active", "restoring", "restored"};

bool read_bytes(StrictJson& in, std::vector<uint8_t>& out) {
    out.clear();
    if (!in.take('[')) return false;
    // The empty list is settled here. From then on a number must follow each comma, so [1,] is
    // refused.
    if (in.take(']')) return true;
    do {
        uint64_t b;
        // The limit of 255 keeps the cast below from losing bits.
        if (!in.unsigned_integer(255, b)) return false;
        out.push_back(static_cast<uint8_t>(b));
    } while (in.take(','));
    return in.take(']');
}

bool read_value(StrictJson& in, Value& out) {
    // The short form: [1,[65,0]] is kind 1 with the bytes 65 and 0.
    if (in.take('[')) {
        return in.u32(out.kind) && in.take(',') && read_bytes(in, out.bytes) && in.take(']');
    }
    if (!in.take('{')) return false;
    bool kind = false, bytes = false;
    const bool ok = in.members([&](const std::string& name) {
        // Each flag serves twice: it refuses a repeated member, and if still false at the end it
        // shows a missing one.
        if (name == "kind") return first_time(kind) && in.u32(out.kind);
        if (name == "bytes") return first_time(bytes) && read_bytes(in, out.bytes);
        return false;
    });
    return ok && kind && bytes;
}

bool read_debugger(StrictJson& in, std::optional<Value>& out) {
    if (in.next_is('n')) {
        out.reset();
        return in.null();
    }
    // Read into a local, so that out is not left half filled when the value is malformed.
    Value v;
    if (!read_value(in, v)) return false;
    out = std::move(v);
    return true;
}

bool read_observation(StrictJson& in, Observation& out) {
    // The array form has no way to leave the debugger out: {"filtered":false} has to be written
    // [null,false] here.
    if (in.take('[')) {
        return read_debugger(in, out.debugger) && in.take(',') && in.boolean(out.filtered) &&
               in.take(']');
    }
    if (!in.take('{')) return false;
    bool debugger = false, filtered = false;
    out.debugger.reset();  // a missing "debugger" means the value was absent
    const bool ok = in.members([&](const std::string& name) {
        if (name == "debugger") return first_time(debugger) && read_debugger(in, out.debugger);
        if (name == "filtered") return first_time(filtered) && in.boolean(out.filtered);
        return false;
    });
    // Only "filtered" is required; the debugger flag merely catches repeats.
    return ok && filtered;
}

// "active", or an object whose one member is the name with the value null.
bool read_phase(StrictJson& in, Phase& out) {
    std::string name;
    if (in.next_is('"')) {
        if (!in.string(name)) return false;
    } else {
        if (!in.take('{') || !in.next_is('"') || !in.string(name) || !in.take(':') || !in.null() ||
            !in.take('}')) {
            return false;
        }
    }
    const auto phase = phase_from_name(name);
    if (!phase) return false;
    out = *phase;
    return true;
}

bool read_journal(StrictJson& in, Journal& out) {
    if (in.take('[')) {
        // The && chain runs left to right, so the order of these calls is the array's format.
        // Moving one changes which records are accepted.
        return in.u32(out.version) && in.take(',') && in.string(out.owner) && in.take(',') &&
               in.string(out.image) && in.take(',') && read_observation(in, out.before) &&
               in.take(',') && read_value(in, out.replacement) && in.take(',') &&
               read_phase(in, out.phase) && in.take(']');
    }
    if (!in.take('{')) return false;
    bool version = false, owner = false, image = false, before = false, replacement = false,
         phase = false;
    const bool ok = in.members([&](const std::string& name) {
        if (name == "version") return first_time(version) && in.u32(out.version);
        if (name == "owner") return first_time(owner) && in.string(out.owner);
        if (name == "image") return first_time(image) && in.string(out.image);
        if (name == "before") return first_time(before) && read_observation(in, out.before);
        if (name == "replacement") {
            return first_time(replacement) && read_value(in, out.replacement);
        }
        if (name == "phase") return first_time(phase) && read_phase(in, out.phase);
        return false;
    });
    // All six members are required, so a default in Journal, such as version 1, never fills in for
    // a missing one. The version number is read but not compared with anything here.
    return ok && version && owner && image && before && replacement && phase;
}

}  // namespace

std::optional<Journal> parse_journal(std::string_view bytes) {
    StrictJson in(bytes);
    Journal journal;
    if (!read_journal(in, journal) || !in.at_end()) return std::nullopt;
    return journal;
}

// The match is exact: "active" gives Phase::Active, "Active" gives nothing.
std::optional<Phase> phase_from_name(std::string_view name) {
    for (size_t i = 0; i < kPhaseNames.size(); ++i) {
        if (name == kPhaseNames[i]) return static_cast<Phase>(i);
    }
    return std::nullopt;
}

// The value indexes the table directly, so it must be one of the four enumerators.
const char* phase_name(Phase phase) { return kPhaseNames[static_cast<size_t>(phase)]; }

}  // namespace kavri::taskmgr
