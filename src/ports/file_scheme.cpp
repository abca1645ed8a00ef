// The file and directory schemes.

#include <cstring>
#include <string>
#include <vector>

#include "eval/error.h"
#include "eval/function.h"
#include "natives/native_util.h"
#include "platform/file.h"
#include "ports/file_path.h"
#include "ports/port_internal.h"
#include "security/security.h"
#include "types/calendar.h"
#include "values/action_list.h"
#include "values/context.h"
#include "values/symbols.h"

namespace {

// The misc record: [descriptor flags full-path]; descriptor -1 = none.
constexpr uint32_t MiscFd = 0;
constexpr uint32_t MiscFlags = 1;
constexpr uint32_t MiscPath = 2;

Series* misc_block(Context* state) {
    ValueCell* m = state_field(state, StMisc);
    if (m->type != TypeBlock || cell_series(m)->tail < 3 || block_at(cell_series(m), MiscFd)->type != TypeInteger ||
        block_at(cell_series(m), MiscFlags)->type != TypeInteger ||
        block_at(cell_series(m), MiscPath)->type != TypeString)
        raise1(ErrorCode::InvalidSpec, m);
    return cell_series(m);
}

int misc_fd(Context* state) { return cell_int(block_at(misc_block(state), MiscFd)); }
void set_misc_fd(Context* state, int fd) { set_integer(block_at(misc_block(state), MiscFd), fd); }
std::string full_path(Context* state) { return value_text(block_at(misc_block(state), MiscPath)); }

ValueCell* frame_port(Context* frame) { return frame_arg(frame, 0); }

[[noreturn]] void raise_with_text(ErrorCode code, const std::string& text, uint8_t type = TypeFile) {
    ValueCell v;
    make_text_value(&v, type, text.data(), text.size());
    ValueSave keep(&v);
    raise1(code, &v);
}

// --- init: the full path, target and path fields, the misc record ----------

void init_paths(const ValueCell* port) {
    ValueCell target = *port_field(port, PortTarget);
    if (target.type != TypeFile && !is_string_kind(target.type)) raise1(ErrorCode::InvalidSpec, &target);
    ValueCell base = *port_field(port, PortPath);
    const std::string full = make_full_path(&base, value_text(&target));
    const size_t slash = full.find_last_of('/');
    ValueCell v;
    make_text_value(&v, TypeFile, full.data() + slash + 1, full.size() - slash - 1);
    *port_field(port, PortTarget) = v;
    make_text_value(&v, TypeFile, full.data(), slash + 1);
    *port_field(port, PortPath) = v;
    Series* misc = make_block(3);
    ValueCell mv;
    set_series(&mv, TypeBlock, misc, 0);
    ValueSave keep(&mv);
    set_integer(append_value(misc), -1);
    set_integer(append_value(cell_series(&mv)), static_cast<int32_t>(state_flags(port_state(port))));
    make_text_value(&v, TypeString, full.data(), full.size());
    ValueSave keep_path(&v);
    *append_value(cell_series(&mv)) = v;
    *state_field(port_state(port), StMisc) = mv;
}

void set_date_field(const ValueCell* port, int64_t seconds, int32_t nanos) {
    ValueCell d;
    date_from_calendar(&d, seconds, nanos);
    *port_field(port, PortDate) = d;
}

void set_word_field(const ValueCell* port, uint32_t slot, const char* word) {
    set_unbound_word(port_field(port, slot), TypeWord, intern(word));
}

// --- query -----------------------------------------------------------------------

void query_path(const ValueCell* port) {
    Context* state = port_state(port);
    const std::string path = full_path(state);
    FileInfo info{};
    if (!plat_file_info(path.empty() ? "/" : path.c_str(), &info)) return;
    set_date_field(port, info.modify_seconds, info.modify_nanos);
    ValueCell* target = port_field(port, PortTarget);
    std::string t = value_text(target);
    if (info.directory) {
        set_word_field(port, PortStatus, "directory");
        const ValueCell* listing = state_field(state, StInBuffer);
        set_integer(port_field(port, PortSize),
                    listing->type == TypeBlock ? static_cast<int32_t>(cell_series(listing)->tail) : 0);
        if (!t.empty() && t.back() != '/') {
            t.push_back('/');
            ValueCell v;
            make_text_value(&v, TypeFile, t.data(), t.size());
            *port_field(port, PortTarget) = v;
        }
    } else {
        set_word_field(port, PortStatus, "file");
        if (info.size > INT32_MAX) {
            set_decimal(port_field(port, PortSize), static_cast<double>(info.size));
        } else {
            set_integer(port_field(port, PortSize), static_cast<int32_t>(info.size));
        }
        if (!t.empty() && t.back() == '/') {
            t.pop_back();
            ValueCell v;
            make_text_value(&v, TypeFile, t.data(), t.size());
            *port_field(port, PortTarget) = v;
        }
    }
}

// --- modes -------------------------------------------------------------------------

enum FileMode { ModeCreation, ModeAccess, ModeModification, ModeOwnerWrite, ModeArchived, ModeHidden, ModeSystem,
                ModeFullPath, ModeFileModes, ModeCopyModes, ModeForks, ModeUnknown };
const char* const k_mode_words[] = {"creation-date", "access-date", "modification-date", "owner-write", "archived",
                                    "hidden", "system", "full-path", "file-modes", "copy-modes", "forks"};

FileMode file_mode(uint32_t symbol) {
    const uint32_t c = canonical(symbol);
    for (int i = 0; i < ModeUnknown; ++i)
        if (canonical(intern(k_mode_words[i])) == c) return static_cast<FileMode>(i);
    return ModeUnknown;
}

bool hidden_name(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

void file_get_modes(const ValueCell* port, ValueCell* pairs_cell) {
    Context* state = port_state(port);
    const std::string path = full_path(state);
    ValueCell pairs = *pairs_cell;
    ValueSave keep(&pairs);
    bool have_info = false;
    FileInfo info{};
    for (uint32_t i = 0; i + 1 < cell_series(&pairs)->tail; i += 2) {
        if (block_at(cell_series(&pairs), i + 1)->type != TypeUnset) continue;
        ValueCell w = *block_at(cell_series(&pairs), i);
        const FileMode m = file_mode(w.d1);
        if (m == ModeUnknown) {
            w.type = TypeWord;
            raise1(ErrorCode::InvalidArg, &w);
        }
        if (m != ModeFullPath && !have_info) {
            security_check(SecurityAccess::Read, SecurityCategory::File, path.c_str());
            if (!plat_file_info(path.c_str(), &info)) raise_with_text(ErrorCode::CannotOpen, path);
            have_info = true;
        }
        ValueCell v;
        set_none(&v);
        switch (m) {
        case ModeCreation: date_from_calendar(&v, info.birth_seconds, info.birth_nanos); break;
        case ModeAccess: date_from_calendar(&v, info.access_seconds, info.access_nanos); break;
        case ModeModification: date_from_calendar(&v, info.modify_seconds, info.modify_nanos); break;
        case ModeOwnerWrite: set_logic(&v, (info.mode & PermOwnerWrite) != 0); break;
        case ModeArchived:
        case ModeSystem: set_logic(&v, false); break;
        case ModeHidden: set_logic(&v, hidden_name(path)); break;
        case ModeFullPath: make_text_value(&v, TypeFile, path.data(), path.size()); break;
        case ModeFileModes:
        case ModeCopyModes: {
            Series* b = make_block(7);
            set_series(&v, TypeBlock, b, 0);
            ValueSave kv(&v);
            for (int k = 0; k < 7; ++k) {
                ValueCell word;
                set_unbound_word(&word, TypeWord, intern(k_mode_words[k]));
                *append_value(cell_series(&v)) = word;
            }
            break;
        }
        case ModeForks: {
            Series* b = make_block(1);
            set_series(&v, TypeBlock, b, 0);
            ValueSave kv(&v);
            ValueCell s;
            make_text_value(&s, TypeString, "data", 4);
            ValueSave ks(&s);
            *append_value(cell_series(&v)) = s;
            break;
        }
        default: break;
        }
        *block_at(cell_series(&pairs), i + 1) = v;
    }
}

void file_set_modes(const ValueCell* port, const ValueCell* pairs_cell) {
    Context* state = port_state(port);
    const std::string path = full_path(state);
    security_check(SecurityAccess::ReadWrite, SecurityCategory::File, path.c_str());
    FileInfo info{};
    if (!plat_file_info(path.c_str(), &info)) raise_with_text(ErrorCode::CannotOpen, path);
    ValueCell pairs = *pairs_cell;
    ValueSave keep(&pairs);
    bool set_access = false, set_modify = false;
    int64_t as = 0, ms = 0;
    int32_t an = 0, mn = 0;
    for (uint32_t i = 0; i + 1 < cell_series(&pairs)->tail; i += 2) {
        ValueCell w = *block_at(cell_series(&pairs), i);
        w.type = TypeWord;
        const ValueCell v = *block_at(cell_series(&pairs), i + 1);
        const FileMode m = file_mode(w.d1);
        if (m == ModeUnknown || m >= ModeFullPath) raise1(ErrorCode::InvalidArg, &w);
        if (m <= ModeModification) {
            if (v.type != TypeDate) raise1(ErrorCode::InvalidArg, &v);
            const int64_t secs = date_to_calendar(&v);
            const int32_t nanos = v.d1 == DateNoTime ? 0 : static_cast<int32_t>(v.d2);
            if (m == ModeCreation) raise_with_text(ErrorCode::CannotOpen, path);  // birth times cannot be set
            if (m == ModeAccess) {
                set_access = true;
                as = secs;
                an = nanos;
            } else {
                set_modify = true;
                ms = secs;
                mn = nanos;
            }
            continue;
        }
        if (v.type != TypeLogic) raise1(ErrorCode::InvalidArg, &v);
        const bool on = v.d1 != 0;
        if (m == ModeOwnerWrite) {
            const unsigned mode = on ? (info.mode | PermOwnerWrite) : (info.mode & ~static_cast<unsigned>(PermOwnerWrite));
            if (!plat_set_permissions(path.c_str(), mode)) raise_with_text(ErrorCode::CannotOpen, path);
            info.mode = mode;
        } else if (m == ModeHidden) {
            if (on != hidden_name(path)) raise_with_text(ErrorCode::CannotOpen, path);  // it is the name
        } else if (on) {
            raise_with_text(ErrorCode::CannotOpen, path);  // no archive or system attribute here
        }
    }
    if ((set_access || set_modify) &&
        !plat_set_times(path.c_str(), set_access ? &as : nullptr, set_access ? &an : nullptr,
                        set_modify ? &ms : nullptr, set_modify ? &mn : nullptr))
        raise_with_text(ErrorCode::CannotOpen, path);
}

// --- file operations ---------------------------------------------------------------

void file_close(Context* state);

unsigned allow_bits(uint32_t flags) {
    if (!(flags & PfAllow)) return 0666;
    unsigned bits = 0;
    if (flags & PfAllowRead) bits |= 0444;
    if (flags & PfAllowWrite) bits |= 0222;
    if (flags & PfAllowExecute) bits |= 0111;
    return bits;
}

void check_fork(Context* state) {
    const ValueCell* custom = state_field(state, StCustom);
    if (custom->type != TypeBlock) return;
    Series* b = cell_series(custom);
    const uint32_t fork = canonical(intern("fork"));
    for (uint32_t i = cell_index(custom); i + 1 < b->tail; ++i) {
        const ValueCell* c = block_at(b, i);
        if (is_word_kind(c->type) && canonical(c->d1) == fork && is_string_kind(block_at(b, i + 1)->type)) {
            std::string name = value_text(block_at(b, i + 1));
            for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (name != "data") raise_with_text(ErrorCode::CannotOpen, full_path(state));
        }
    }
}

void file_open(const ValueCell* port) {
    Context* state = port_state(port);
    const uint32_t flags = state_flags(state);
    // The name checked is the name opened: links are resolved first, and the
    // open refuses to follow a link that appears in between.
    const std::string path = plat_real_path(full_path(state).c_str());
    set_state_int(state, StTail, 0);
    check_fork(state);
    const bool read_only = (flags & PfRead) && !(flags & (PfWrite | PfAppend | PfNew));
    // Changing the permission bits is a write, whatever the open is for.
    security_check(read_only && !(flags & PfAllow) ? SecurityAccess::Read : SecurityAccess::ReadWrite,
                   SecurityCategory::File, path.c_str());
    unsigned open_flags = read_only ? FileRead : (FileRead | FileWrite);
    if (flags & (PfWrite | PfAppend | PfNew)) open_flags |= FileCreate;
    if (flags & PfNew) open_flags |= FileTruncate;
    const unsigned perms = allow_bits(flags);
    int fd = plat_file_open(path.c_str(), open_flags, perms);
    if (fd < 0) raise_with_text(ErrorCode::CannotOpen, path);
    if ((flags & PfAllow) && !plat_file_chmod(fd, perms)) {
        plat_file_close(fd);
        raise_with_text(ErrorCode::CannotOpen, path);
    }
    set_misc_fd(state, fd);
    set_integer(block_at(misc_block(state), MiscFlags), static_cast<int32_t>(flags));
    // Writing back goes to the file that was opened, never over a link to it.
    {
        ValueCell real;
        make_text_value(&real, TypeString, path.data(), path.size());
        *block_at(misc_block(state), MiscPath) = real;
    }
    FileInfo info{};
    int64_t size = 0;
    if (plat_fd_info(fd, &info)) {
        size = info.size;
        set_date_field(port, info.modify_seconds, info.modify_nanos);
        set_word_field(port, PortStatus, info.directory ? "directory" : "file");
    } else {
        set_word_field(port, PortStatus, "file");
    }
    if (flags & PfSkip) {
        const int32_t skip = state_int(state, StIndex);
        if (skip > 0) {
            plat_file_seek(fd, skip);
            size = size > skip ? size - skip : 0;
        }
    }
    if (size > 0x7FFFFFFE) {
        // Too large for one series: only a direct port can move through it.
        if (!(flags & (PfDirect | PfPassThru)) && (flags & PfRead)) {
            file_close(state);
            raise_with_text(ErrorCode::CannotOpen, path);
        }
        set_decimal(port_field(port, PortSize), static_cast<double>(size));
        return;
    }
    set_integer(port_field(port, PortSize), static_cast<int32_t>(size));
}

ValueCell* file_read(Context* frame) {
    const ValueCell port = *frame_port(frame);
    Context* state = port_state(&port);
    ValueCell* buffer = frame_arg(frame, 1);
    if (buffer->type != TypeString && buffer->type != TypeBinary) raise1(ErrorCode::InvalidArg, buffer);
    Series* s = cell_series(buffer);
    int64_t want = state_int(state, StNum);
    const int64_t room = static_cast<int64_t>(series_capacity(s)) - s->tail - 1;
    if (want > room) want = room;
    ValueCell r;
    if (want <= 0) {
        set_integer(&r, 0);
        return return_value(r);
    }
    if (want >= (8 << 20)) plat_advise_large_buffer(s->data + s->tail, static_cast<size_t>(want));
    const int64_t n = plat_file_read(misc_fd(state), s->data + s->tail, static_cast<size_t>(want));
    if (n > 0) {
        s->tail += static_cast<uint32_t>(n);
        terminate_series(s);
    }
    set_integer(&r, static_cast<int32_t>(n));
    return return_value(r);
}

ValueCell* file_write(Context* frame) {
    const ValueCell port = *frame_port(frame);
    Context* state = port_state(&port);
    const ValueCell* data = frame_arg(frame, 1);
    if (!is_string_kind(data->type)) raise1(ErrorCode::InvalidArg, data);
    Series* s = cell_series(data);
    const uint32_t at = cell_index(data) < s->tail ? cell_index(data) : s->tail;
    int64_t count = state_int(state, StNum);
    if (count < 0) count = 0;
    if (count > s->tail - at) count = s->tail - at;
    const int fd = misc_fd(state);
    if (state_flags(state) & PfAppend) plat_file_seek(fd, -1);
    if (!plat_file_write(fd, s->data + at, static_cast<size_t>(count))) raise_port_error(ErrorCode::WriteError, &port);
    ValueCell r;
    set_integer(&r, static_cast<int32_t>(count));
    return return_value(r);
}

// With the new contents as argument, replaces the file without ever
// leaving it half written: the contents go to a file beside it, which is
// then renamed over it. Without, empties the file.
ValueCell* file_truncate(Context* frame) {
    const ValueCell port = *frame_port(frame);
    Context* state = port_state(&port);
    const ValueCell* data = frame_arg(frame, 1);
    const int fd = misc_fd(state);
    const std::string path = full_path(state);
    const uint32_t flags = state_flags(state);
    if (is_string_kind(data->type) && !(flags & PfProcessHandle)) {
        std::string temp;
        const int tfd = plat_temp_file_beside(path.c_str(), &temp);
        Series* s = cell_series(data);
        const uint32_t at = cell_index(data) < s->tail ? cell_index(data) : s->tail;
        if (tfd < 0) {
            // No room for a file beside it (a directory we may not write):
            // overwrite in place, and cut the old tail only once all is written.
            if (!plat_file_seek(fd, 0) || !plat_file_write(fd, s->data + at, s->tail - at) ||
                !plat_file_truncate(fd, s->tail - at))
                raise_port_error(ErrorCode::WriteError, &port);
            return true_cell();
        }
        const bool ok = plat_file_write(tfd, s->data + at, s->tail - at) && plat_file_sync(tfd);
        plat_file_close(tfd);
        if (!ok || !plat_rename(temp.c_str(), path.c_str())) {
            plat_delete_file(temp.c_str());
            raise_port_error(ErrorCode::WriteError, &port);
        }
        // The port goes on with the new file.
        const int nfd = plat_file_open(path.c_str(), FileRead | FileWrite, 0666);
        plat_file_close(fd);
        set_misc_fd(state, nfd);
        return true_cell();
    }
    if (!plat_file_seek(fd, 0) || !plat_file_truncate(fd, 0)) raise_port_error(ErrorCode::WriteError, &port);
    return none_cell();
}

void file_close(Context* state) {
    const int fd = misc_fd(state);
    const uint32_t open_flags = static_cast<uint32_t>(cell_int(block_at(misc_block(state), MiscFlags)));
    if (fd >= 0 && !(open_flags & PfProcessHandle)) plat_file_close(fd);
    set_misc_fd(state, -1);
}

// --- directories -------------------------------------------------------------------

std::string dir_path(Context* state) {
    std::string p = full_path(state);
    if (p.empty() || p.back() != '/') p.push_back('/');
    return p;
}

void list_directory(const ValueCell* port, Context* state) {
    const std::string path = dir_path(state);
    security_check(SecurityAccess::Read, SecurityCategory::File, path.c_str());
    std::vector<std::string> names;
    if (!plat_list_dir(path.c_str(), &names)) raise_with_text(ErrorCode::CannotOpen, path);
    Series* b = make_block(names.size() + 1);
    ValueCell bv;
    set_series(&bv, TypeBlock, b, 0);
    ValueSave keep(&bv);
    for (const std::string& n : names) {
        ValueCell f;
        make_text_value(&f, TypeFile, n.data(), n.size());
        ValueSave keep_name(&f);
        *append_value(cell_series(&bv)) = f;
    }
    *state_field(port_state(port), StInBuffer) = bv;
}

Series* listing(Context* state) {
    ValueCell* l = state_field(state, StInBuffer);
    if (l->type != TypeBlock) raise1(ErrorCode::InvalidSpec, l);
    return cell_series(l);
}

void delete_entry(Context* state, const std::string& name) {
    std::string path = dir_path(state) + name;
    security_check(SecurityAccess::Delete, SecurityCategory::File, path.c_str());
    bool ok;
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
        // A link to a directory is listed as a directory; deleting it removes the link.
        ok = plat_is_symlink(path.c_str()) ? plat_delete_file(path.c_str()) : plat_delete_dir(path.c_str());
    } else {
        ok = plat_delete_file(path.c_str());
    }
    if (!ok) raise_with_text(ErrorCode::NoDelete, name);
}

void rename_entry(Context* state, const std::string& old_name, std::string new_name) {
    std::string from = dir_path(state) + old_name;
    while (from.size() > 1 && from.back() == '/') from.pop_back();
    while (!new_name.empty() && new_name.back() == '/') new_name.pop_back();
    // A new name is a name within the same directory, never a path.
    if (new_name.empty() || new_name.find('/') != std::string::npos || new_name == "." || new_name == ".." ||
        new_name.find('\0') != std::string::npos)
        raise_with_text(ErrorCode::NoRename, old_name);
    const std::string to = dir_path(state) + new_name;
    security_check(SecurityAccess::Rename, SecurityCategory::File, from.c_str());
    security_check(SecurityAccess::ReadWrite, SecurityCategory::File, to.c_str());
    if (!plat_rename(from.c_str(), to.c_str())) raise_with_text(ErrorCode::NoRename, old_name);
}

ValueCell* modes_command(Context* frame, unsigned action) {
    const ValueCell port = *frame_port(frame);
    ValueSave keep(&port);
    if (action == PortGetModes) file_get_modes(&port, frame_arg(frame, 1));
    else file_set_modes(&port, frame_arg(frame, 1));
    return return_value(*frame_arg(frame, 1));
}

}  // namespace

ValueCell* file_scheme(Context* frame, unsigned action) {
    const ValueCell port = *frame_port(frame);
    ValueSave keep(&port);
    switch (action) {
    case PortInit: init_paths(&port); return unset_cell();
    case PortOpen: file_open(&port); return unset_cell();
    case PortRead: return file_read(frame);
    case PortWrite: return file_write(frame);
    case PortTruncate: return file_truncate(frame);
    case PortClose: file_close(port_state(&port)); return unset_cell();
    case PortQuery: query_path(&port); return none_cell();
    case PortGetModes:
    case PortSetModes: return modes_command(frame, action);
    default: cannot_use(TypePort, action);
    }
}

ValueCell* directory_scheme(Context* frame, unsigned action) {
    const ValueCell port = *frame_port(frame);
    ValueSave keep(&port);
    Context* state = port_state(&port);
    switch (action) {
    case PortInit: init_paths(&port); return unset_cell();
    case PortOpen: {
        if (state_flags(state) & PfNew) {
            std::string p = dir_path(state);
            security_check(SecurityAccess::MakeDir, SecurityCategory::File, p.c_str());
            if (p.size() > 1) p.pop_back();
            if (!plat_make_dir(p.c_str())) raise_with_text(ErrorCode::NoMakeDir, dir_path(state));
        }
        if (state_field(state, StInBuffer)->type != TypeBlock) list_directory(&port, state);
        state = port_state(&port);
        set_state_flags(state, state_flags(state) | PfPassThru);
        set_state_int(state, StTail, listing(state)->tail);
        return unset_cell();
    }
    case ActPick: {
        Series* l = listing(state);
        const int32_t i = state_int(state, StIndex);
        if (i < 0 || static_cast<uint32_t>(i) >= l->tail) return none_cell();
        return return_value(*block_at(l, static_cast<uint32_t>(i)));
    }
    case ActFind: {
        ValueCell l;
        set_series(&l, TypeBlock, listing(state), 0);
        l.d2 = port.d2 < cell_series(&l)->tail ? port.d2 : cell_series(&l)->tail;
        ValueSave keep_l(&l);
        ValueCell* range = frame_arg(frame, 3);
        if (range->type == TypePort && range->d1 == port.d1) {
            const uint32_t at = range->d2;
            *range = l;
            range->d2 = at;
        }
        *frame_arg(frame, 0) = l;
        ValueCell r = *action_handler(TypeBlock)(frame, ActFind);
        set_state_int(state, StTail, listing(state)->tail);
        if (r.type == TypeBlock && r.d1 == l.d1) {
            ValueCell p = port;
            p.d2 = r.d2;
            return return_value(p);
        }
        return return_value(r);
    }
    case ActCopy: {
        Series* l = listing(state);
        const int32_t from = state_int(state, StIndex);
        int32_t n = state_int(state, StNum);
        ValueCell out;
        if (from < 0 || static_cast<uint32_t>(from) >= l->tail || n <= 0) {
            set_series(&out, TypeBlock, make_block(1), 0);
        } else {
            if (static_cast<uint32_t>(from + n) > l->tail) n = static_cast<int32_t>(l->tail) - from;
            set_series(&out, TypeBlock, copy_block(l, static_cast<uint32_t>(from), static_cast<uint32_t>(n), true), 0);
        }
        return return_value(out);
    }
    case ActRemove: {
        const int32_t at = state_int(state, StIndex);
        int32_t n = state_int(state, StNum);
        for (; n > 0; --n) {
            Series* l = listing(state);
            if (at < 0 || static_cast<uint32_t>(at) >= l->tail) break;
            delete_entry(state, value_text(block_at(l, static_cast<uint32_t>(at))));
            remove_units(listing(state), at, 1);
            set_state_int(state, StTail, listing(state)->tail);
        }
        return return_value(port);
    }
    case ActChange: {
        const ValueCell value = *frame_arg(frame, 1);
        std::string name;
        if (is_string_kind(value.type)) {
            Series* s = cell_series(&value);
            name.assign(reinterpret_cast<const char*>(s->data), s->tail);  // from the head of the series
        } else if (is_word_kind(value.type)) {
            name = symbol_name(value.d1);
        } else {
            raise1(ErrorCode::InvalidArg, &value);
        }
        Series* l = listing(state);
        const uint32_t at = port.d2;
        if (at >= l->tail) raise(ErrorCode::PastEnd);
        const std::string old_name = value_text(block_at(l, at));
        rename_entry(state, old_name, name);
        std::string shown = name;
        while (!shown.empty() && shown.back() == '/') shown.pop_back();
        if (!old_name.empty() && old_name.back() == '/') shown.push_back('/');
        ValueCell f;
        make_text_value(&f, TypeFile, shown.data(), shown.size());
        l = listing(state);
        if (at < l->tail) *block_at(l, at) = f;
        return return_value(port);
    }
    case PortClose: return unset_cell();
    case PortQuery: query_path(&port); return none_cell();
    case PortGetModes:
    case PortSetModes: return modes_command(frame, action);
    default: cannot_use(TypePort, action);
    }
}
