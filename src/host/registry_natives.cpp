// The registry natives and create-zivu. The registry is a store of our own
// (platform/registry_store.h); the current user's root is the writable
// one, the others read what exists and refuse every write.

#include <string>
#include <vector>

#include "eval/error.h"
#include "eval/frame.h"
#include "host/host_services.h"
#include "natives/natives.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/registry_store.h"
#include "ports/file_path.h"
#include "security/security.h"
#include "values/series.h"

namespace {

// Windows' limits, kept because scripts may rely on them: a value longer
// than this reads as none, an expanded text longer than the next as none.
constexpr size_t MaxValueBytes = 256;
constexpr size_t MaxExpandedBytes = 1023;

// The root refinements in order of precedence, from frame slot [first].
const char* root_of(Frame frame, uint32_t first) {
    static const char* const roots[] = {"hkcr", "hkcu", "hklm", "hku", "hkcc", "hkdd"};
    for (uint32_t i = 0; i < 6; ++i)
        if (arg_given(frame, first + i)) return roots[i];
    return "hkcu";
}

bool writable(const char* root) { return std::string(root) == "hkcu"; }

std::string text_of(const ValueCell* v) {
    if (!is_string_kind(v->type)) return std::string();
    Series* s = cell_series(v);
    const uint32_t at = cell_index(v) < s->tail ? cell_index(v) : s->tail;
    return std::string(reinterpret_cast<const char*>(series_unit(s, at)), s->tail - at);
}

std::string shown_key(const char* root, const std::string& key) {
    std::string r = root;
    for (char& c : r) c = static_cast<char>(c - 32 * (c >= 'a' && c <= 'z'));
    return key.empty() ? r : r + "\\" + key;
}

void check_write(const char* root, const std::string& key) {
    security_check(SecurityAccess::Registry, SecurityCategory::Library, shown_key(root, key).c_str());
}

// %NAME% replaced by the variable's value; an unset name and a lone "%"
// stay as they are. False when the result passes [limit] bytes.
bool expand_variables(const std::string& in, std::string* out, size_t limit) {
    out->clear();
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] == '%') {
            const size_t end = in.find('%', i + 1);
            if (end != std::string::npos && end > i + 1) {
                const std::string name = in.substr(i + 1, end - i - 1);
                const char* value = name.find('\0') == std::string::npos ? plat_getenv(name.c_str()) : nullptr;
                if (value) {
                    *out += value;
                    i = end + 1;
                    if (out->size() > limit) return false;
                    continue;
                }
            }
        }
        *out += in[i++];
        if (out->size() > limit) return false;
    }
    return true;
}

// A text as one value of a desktop entry: escapes keep a line end or a
// backslash from starting another key or changing this one.
std::string entry_value(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

// A program path as the Exec key wants it: quoted, with the characters
// that are special inside quotes escaped and "%" doubled (field codes).
std::string exec_argument(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return entry_value(quoted);
}

}  // namespace

ValueCell* native_create_key(Frame frame, EvalPos*) {
    const std::string key = text_of(frame_arg(frame, 0));
    const char* root = root_of(frame, 1);
    if (!writable(root)) return logic_cell(false);
    check_write(root, key);
    return logic_cell(plat_registry_create_key(root, key));
}

ValueCell* native_exists_key_q(Frame frame, EvalPos*) {
    return logic_cell(plat_registry_key_exists(root_of(frame, 1), text_of(frame_arg(frame, 0))));
}

ValueCell* native_enum_key(Frame frame, EvalPos*) {
    std::vector<std::string> names;
    if (!plat_registry_sub_keys(root_of(frame, 1), text_of(frame_arg(frame, 0)), &names)) return none_cell();
    Series* block = make_block(names.size());
    SeriesGuard keep(block);
    for (const std::string& name : names) make_string_value(append_value(block), name.data(), name.size());
    ValueCell* r = result_cell();
    set_series(r, TypeBlock, block, 0);
    return r;
}

ValueCell* native_delete_key(Frame frame, EvalPos*) {
    const std::string key = text_of(frame_arg(frame, 0));
    const char* root = root_of(frame, 1);
    if (!writable(root)) return logic_cell(false);
    check_write(root, key);
    return logic_cell(plat_registry_delete_key(root, key));
}

ValueCell* native_get_value(Frame frame, EvalPos*) {
    RegistryValue value;
    if (!plat_registry_get_value(root_of(frame, 2), text_of(frame_arg(frame, 0)), text_of(frame_arg(frame, 1)),
                                 &value) ||
        value.data.size() > MaxValueBytes)
        return none_cell();
    std::string expanded;
    if (!expand_variables(value.data, &expanded, MaxExpandedBytes)) return none_cell();
    return make_string_value(nullptr, expanded.data(), expanded.size());
}

ValueCell* native_set_value(Frame frame, EvalPos*) {
    const std::string key = text_of(frame_arg(frame, 0));
    const std::string name = text_of(frame_arg(frame, 1));
    const ValueCell* data = frame_arg(frame, 2);
    const char* root = root_of(frame, 3);
    if (!writable(root)) return logic_cell(false);
    RegistryValue value;
    value.data = text_of(data);
    value.type = arg_given(frame, 9)            ? RegistryType::Binary
                 : (!value.data.empty() && value.data[0] == '%') ? RegistryType::ExpandString
                                                                 : RegistryType::String;
    check_write(root, key);
    return logic_cell(plat_registry_set_value(root, key, name, value));
}

ValueCell* native_create_zivu(Frame frame, EvalPos*) {
    const std::string source = text_of(frame_arg(frame, 0));
    const ValueCell* dest_arg = frame_arg(frame, 1);
    const std::string work_dir = text_of(frame_arg(frame, 2));
    const std::string desc = text_of(frame_arg(frame, 3));
    const std::string dest = make_full_path(nullptr, text_of(dest_arg));
    if (source.find('\0') != std::string::npos || work_dir.find('\0') != std::string::npos ||
        desc.find('\0') != std::string::npos)
        return logic_cell(false);
    // A shortcut is a file too: it needs the file level as well.
    security_check(SecurityAccess::Shortcut, SecurityCategory::Library, dest.c_str());
    security_check(SecurityAccess::ReadWrite, SecurityCategory::File, dest.c_str());
    const size_t slash = source.find_last_of('/');
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + entry_value(name.empty() ? source : name) + "\n";
    text += "Exec=" + exec_argument(source) + "\n";
    text += "Path=" + entry_value(work_dir) + "\n";
    text += "Comment=" + entry_value(desc) + "\n";
    return logic_cell(plat_write_file_atomically(dest, text, 0755));
}
