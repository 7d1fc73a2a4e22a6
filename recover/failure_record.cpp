#include "recover/failure_record.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "core/win/text.h"

namespace kavri::recover {
namespace {

// A strict reader of one JSON document into a small tree. Unlike a forgiving parser it refuses a
// byte order mark, a name twice in one object, raw control characters, unpaired surrogates and
// anything after the document.
struct Node {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    std::string text;  // String: the unescaped UTF-8; Number: the literal as written
    std::vector<Node> elements;
    std::vector<std::pair<std::string, Node>> members;
};

constexpr int kMaxDepth = 32;  // the record itself nests four deep

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}

    std::optional<Node> document() {
        skip_space();
        if (at_end() || (peek() != '{' && peek() != '[')) return std::nullopt;
        Node root;
        if (!value(root, 0)) return std::nullopt;
        skip_space();
        if (!at_end()) return std::nullopt;
        return root;
    }

private:
    bool at_end() const { return pos_ >= in_.size(); }
    char peek() const { return in_[pos_]; }
    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++pos_;
    }
    bool literal(std::string_view word) {
        if (in_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    bool value(Node& out, int depth) {
        if (depth > kMaxDepth || at_end()) return false;
        switch (peek()) {
            case '{': return object(out, depth);
            case '[': return array(out, depth);
            case '"': out.kind = Node::Kind::String; return string(out.text);
            case 't': out.kind = Node::Kind::Bool; return literal("true");
            case 'f': out.kind = Node::Kind::Bool; return literal("false");
            case 'n': out.kind = Node::Kind::Null; return literal("null");
            default: out.kind = Node::Kind::Number; return number(out.text);
        }
    }

    bool object(Node& out, int depth) {
        out.kind = Node::Kind::Object;
        ++pos_;  // {
        skip_space();
        if (!at_end() && peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skip_space();
            if (at_end() || peek() != '"') return false;
            std::string name;
            if (!string(name)) return false;
            for (const auto& m : out.members)
                if (m.first == name) return false;
            skip_space();
            if (at_end() || peek() != ':') return false;
            ++pos_;
            skip_space();
            Node v;
            if (!value(v, depth + 1)) return false;
            out.members.emplace_back(std::move(name), std::move(v));
            skip_space();
            if (at_end()) return false;
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            return false;
        }
    }

    bool array(Node& out, int depth) {
        out.kind = Node::Kind::Array;
        ++pos_;  // [
        skip_space();
        if (!at_end() && peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skip_space();
            Node v;
            if (!value(v, depth + 1)) return false;
            out.elements.push_back(std::move(v));
            skip_space();
            if (at_end()) return false;
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                return true;
            }
            return false;
        }
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool number(std::string& out) {
        const size_t start = pos_;
        if (!at_end() && peek() == '-') ++pos_;
        if (at_end()) return false;
        if (peek() == '0') {
            ++pos_;
        } else if (digit(peek())) {
            while (!at_end() && digit(peek())) ++pos_;
        } else {
            return false;
        }
        if (!at_end() && peek() == '.') {
            ++pos_;
            if (at_end() || !digit(peek())) return false;
            while (!at_end() && digit(peek())) ++pos_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (at_end() || !digit(peek())) return false;
            while (!at_end() && digit(peek())) ++pos_;
        }
        out.assign(in_.substr(start, pos_ - start));
        return true;
    }

    bool hex4(uint32_t& out) {
        if (in_.size() - pos_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = in_[pos_++];
            out <<= 4;
            if (c >= '0' && c <= '9') out |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // The raw bytes were checked as UTF-8 before reading began.
    bool string(std::string& out) {
        ++pos_;  // opening quote
        for (;;) {
            if (at_end()) return false;
            const unsigned char c = static_cast<unsigned char>(in_[pos_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_end()) return false;
            const char e = in_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t unit = 0;
                    if (!hex4(unit)) return false;
                    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        uint32_t low = 0;
                        if (!literal("\\u") || !hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return false;
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    win::append_utf8(out, unit);
                    break;
                }
                default: return false;
            }
        }
    }

    std::string_view in_;
    size_t pos_ = 0;
};

// ---- From the tree to a Failure ----

constexpr std::array<const char*, 14> kStepNames = {
    "check",       "prepare",    "probeLeftover", "probeFiles", "probeCreate",
    "probeWrite",  "probeRedirect", "probeStart", "probeBypass", "probeCleanup",
    "interface",   "commit",     "restore",       "helper"};
constexpr std::array<const char*, 2> kCauseNames = {"blocked", "permissions"};
constexpr std::array<const char*, 10> kCallNames = {
    "open",     "create",      "queryValue", "enumerate", "queryInfo",
    "setValue", "deleteValue", "flush",      "deleteKey", "readSecurity"};

bool is_null(const Node& n) { return n.kind == Node::Kind::Null; }

template <size_t N>
std::optional<size_t> index_of(const std::array<const char*, N>& names, std::string_view name) {
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return i;
    return std::nullopt;
}

// An enumeration value: its name as a string, or {"name": null}.
template <size_t N>
std::optional<size_t> unit_enum(const Node& n, const std::array<const char*, N>& names) {
    if (n.kind == Node::Kind::String) return index_of(names, n.text);
    if (n.kind == Node::Kind::Object && n.members.size() == 1 && is_null(n.members[0].second))
        return index_of(names, n.members[0].first);
    return std::nullopt;
}

// 0 to 4294967295, digits only: no sign, fraction or exponent.
std::optional<uint32_t> u32(const Node& n) {
    if (n.kind != Node::Kind::Number || n.text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (const char c : n.text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

std::optional<RegistryCall> registry_call(const Node& n) {
    if (n.kind == Node::Kind::String) {
        const auto i = index_of(kCallNames, n.text);
        if (!i) return std::nullopt;
        const auto f = static_cast<RegistryFunction>(*i);
        if (carries_access(f)) return std::nullopt;  // "open" and "create" need their mask
        return RegistryCall::of(f);
    }
    if (n.kind != Node::Kind::Object || n.members.size() != 1) return std::nullopt;
    const auto i = index_of(kCallNames, n.members[0].first);
    if (!i) return std::nullopt;
    const auto f = static_cast<RegistryFunction>(*i);
    const Node& v = n.members[0].second;
    if (!carries_access(f)) {
        if (!is_null(v)) return std::nullopt;
        return RegistryCall::of(f);
    }
    const auto mask = u32(v);
    if (!mask) return std::nullopt;
    return RegistryCall{f, *mask};
}

std::optional<OsError> os_error(const Node& n) {
    const Node* call = nullptr;
    const Node* code = nullptr;
    if (n.kind == Node::Kind::Array) {
        if (n.elements.size() != 2) return std::nullopt;
        call = &n.elements[0];
        code = &n.elements[1];
    } else if (n.kind == Node::Kind::Object) {
        for (const auto& [name, v] : n.members) {
            if (name == "call") call = &v;
            else if (name == "code") code = &v;
            else return std::nullopt;
        }
        if (!call || !code) return std::nullopt;
    } else {
        return std::nullopt;
    }
    const auto c = registry_call(*call);
    const auto v = u32(*code);
    if (!c || !v) return std::nullopt;
    return OsError{*c, *v};
}

std::optional<std::string> text(const Node& n) {
    if (n.kind != Node::Kind::String) return std::nullopt;
    return n.text;
}

// Field decoders: false refuses the record. A null optional field stays empty.
bool set_step(Failure& f, const Node& n) {
    const auto i = unit_enum(n, kStepNames);
    if (!i) return false;
    f.step = static_cast<FailureStep>(*i);
    return true;
}

bool set_text(std::string& out, const Node& n) {
    auto t = text(n);
    if (!t) return false;
    out = std::move(*t);
    return true;
}

bool set_optional_text(std::optional<std::string>& out, const Node& n) {
    if (is_null(n)) return true;
    out = text(n);
    return out.has_value();
}

bool set_cause(std::optional<RefusalCause>& out, const Node& n) {
    if (is_null(n)) return true;
    const auto i = unit_enum(n, kCauseNames);
    if (!i) return false;
    out = static_cast<RefusalCause>(*i);
    return true;
}

bool set_os_error(std::optional<OsError>& out, const Node& n) {
    if (is_null(n)) return true;
    out = os_error(n);
    return out.has_value();
}

constexpr std::array<const char*, 8> kFieldNames = {
    "step", "message", "reason", "cause", "registry", "kept", "keptRegistry", "keptCause"};
constexpr size_t kRequiredFields = 3;  // step, message, reason

bool set_field(Failure& f, size_t index, const Node& n) {
    if (index < kRequiredFields && is_null(n)) return false;
    switch (index) {
        case 0: return set_step(f, n);
        case 1: return set_text(f.message, n);
        case 2: return set_text(f.reason, n);
        case 3: return set_cause(f.cause, n);
        case 4: return set_os_error(f.registry, n);
        case 5: return set_optional_text(f.kept, n);
        case 6: return set_os_error(f.keptRegistry, n);
        case 7: return set_cause(f.keptCause, n);
        default: return false;
    }
}

std::optional<Failure> from_object(const Node& n) {
    Failure f;
    std::array<bool, 8> seen{};
    for (const auto& [name, v] : n.members) {
        const auto i = index_of(kFieldNames, name);
        if (!i || !set_field(f, *i, v)) return std::nullopt;
        seen[*i] = true;
    }
    for (size_t i = 0; i < kRequiredFields; ++i)
        if (!seen[i]) return std::nullopt;
    return f;
}

std::optional<Failure> from_array(const Node& n) {
    if (n.elements.size() < 6 || n.elements.size() > 8) return std::nullopt;
    Failure f;
    for (size_t i = 0; i < n.elements.size(); ++i)
        if (!set_field(f, i, n.elements[i])) return std::nullopt;
    return f;
}

}  // namespace

std::optional<Failure> parse_failure_record(std::string_view bytes) {
    if (!win::is_valid_utf8(bytes)) return std::nullopt;
    auto root = Reader(bytes).document();
    if (!root) return std::nullopt;
    if (root->kind == Node::Kind::Object) return from_object(*root);
    return from_array(*root);
}

Message failure_message(Failure failure) { return std::move(failure.message); }

const char* failure_step_name(FailureStep step) { return kStepNames[static_cast<size_t>(step)]; }
const char* refusal_cause_name(RefusalCause cause) {
    return kCauseNames[static_cast<size_t>(cause)];
}
const char* registry_function_name(RegistryFunction function) {
    return kCallNames[static_cast<size_t>(function)];
}

}  // namespace kavri::recover
