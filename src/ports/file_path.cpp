// File paths: resolving a file! against a base directory and cleaning "."
// and ".." components. A file! path is a POSIX path; ":" and "\" are
// ordinary name characters, so the local form is the cleaned path itself.

#include "ports/file_path.h"

#include <cstring>
#include <vector>

#include "eval/error.h"
#include "natives/natives.h"
#include "platform/env.h"
#include "ports/port_internal.h"
#include "values/series.h"
#include "values/system.h"

namespace {

[[noreturn]] void bad_path(const std::string& text) {
    ValueCell v;
    make_text_value(&v, TypeFile, text.data(), text.size());
    ValueSave keep(&v);
    raise1(ErrorCode::InvalidPathAccess, &v);
}

}  // namespace

std::string script_dir() {
    if (system_ready()) {
        const ValueCell* p = system_field(SysScript, "path");
        if (p && p->type == TypeFile) {
            std::string t = value_text(p);
            if (!t.empty() && t.front() == '/' && t.back() == '/') return t;
        }
    }
    std::string cwd = plat_current_dir();
    if (cwd.empty() || cwd.back() != '/') cwd.push_back('/');
    return cwd;
}

std::string clean_path(const std::string& text) {
    if (text.find('\0') != std::string::npos) bad_path(text);
    std::string in = text;
    if (in.size() >= 2 && in[0] == '/' && in[1] == '/') {
        // Each "/" beyond the first takes the next component of the current directory.
        size_t extra = 0;
        while (extra + 1 < in.size() && in[extra + 1] == '/') ++extra;
        const std::string cur = script_dir();
        std::string prefix = "/";
        size_t at = 1;
        for (size_t i = 0; i < extra; ++i) {
            const size_t next = cur.find('/', at);
            if (next == std::string::npos || next == at) bad_path(text);
            prefix += cur.substr(at, next - at + 1);
            at = next + 1;
        }
        in = prefix + in.substr(extra + 1);
    }
    const bool absolute = !in.empty() && in[0] == '/';
    std::string out = absolute ? "/" : "";
    std::vector<size_t> marks;  // where each written component starts
    size_t i = absolute ? 1 : 0;
    while (i < in.size()) {
        size_t j = in.find('/', i);
        const bool last = j == std::string::npos;
        if (last) j = in.size();
        const std::string comp = in.substr(i, j - i);
        if (comp.empty()) bad_path(text);
        if (comp == ".") {
        } else if (comp == "..") {
            if (marks.empty()) bad_path(text);
            out.resize(marks.back());
            marks.pop_back();
        } else {
            marks.push_back(out.size());
            out += comp;
            if (!last) out.push_back('/');
        }
        i = j + 1;
    }
    return out;
}

std::string make_full_path(const ValueCell* base, const std::string& file) {
    if (!file.empty() && file[0] == '/') {
        if (base && base->type != TypeNone) bad_path(file);
        return clean_path(file);
    }
    std::string b;
    if (base && base->type != TypeNone) {
        if (base->type != TypeFile) bad_path(file);
        b = value_text(base);
        if (b.empty() || b.front() != '/' || b.back() != '/') bad_path(b);
    } else {
        b = script_dir();
    }
    return clean_path(b + file);
}

namespace {

// File paths are POSIX paths on this platform, so both conversions give
// the cleaned text back as a new file! ("." and ".." resolved).
ValueCell* same_path(Frame frame) {
    const ValueCell path = *frame_arg(frame, 0);
    Series* s = cell_series(&path);
    const uint32_t at = cell_index(&path) < s->tail ? cell_index(&path) : s->tail;
    const std::string text(reinterpret_cast<const char*>(series_unit(s, at)), s->tail - at);
    const std::string clean = text.empty() ? text : clean_path(text);
    ValueCell* r = make_string_value(nullptr, clean.data(), clean.size());
    r->type = TypeFile;
    return r;
}

}  // namespace

ValueCell* native_to_local_file(Frame frame, EvalPos*) { return same_path(frame); }
ValueCell* native_to_kesto_file(Frame frame, EvalPos*) { return same_path(frame); }
