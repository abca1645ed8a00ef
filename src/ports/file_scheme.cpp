// The file and directory schemes.

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "eval/error.h"
#include "eval/function.h"
#include "natives/native_util.h"
#include "platform/dir_handle.h"
#include "platform/file.h"
#include "ports/file_path.h"
#include "ports/port_internal.h"
#include "security/security.h"
#include "types/calendar.h"
#include "values/action_list.h"
#include "values/context.h"
#include "values/symbols.h"

namespace {

// The misc record: [descriptor flags full-path directory original
// replacing temp-name]. Descriptors are -1 when none. The directory is the
// one the path was checked in, kept open while writing so that the
// write-back and the replacement of a whole file act in it and nowhere
// else. While a whole file is being replaced, the descriptor is the new
// contents, the original the old file (or -1), replacing is 1 (2 once a
// write failed: the old file then stays), and temp-name the new file's
// temporary name (empty while it has none).
constexpr uint32_t MiscFd = 0;
constexpr uint32_t MiscFlags = 1;
constexpr uint32_t MiscPath = 2;
constexpr uint32_t MiscDir = 3;
constexpr uint32_t MiscOriginal = 4;
constexpr uint32_t MiscReplacing = 5;
constexpr uint32_t MiscTemp = 6;
constexpr uint32_t MiscSlots = 7;

// The misc record is script-visible, so the host keeps its own copy of what
// it acts on: the descriptors, the open flags and both names. A record a
// script changed no longer matches and is refused, so no script can point an
// open port at another descriptor, directory or name than the one checked.
struct MiscShadow {
    int fd = -1, flags = 0, dir = -1, original = -1, replacing = 0;
    std::string path, temp;
};
std::unordered_map<const Context*, MiscShadow> g_misc_shadows;

constexpr uint32_t ShadowIntSlots[] = {MiscFd, MiscFlags, MiscDir, MiscOriginal, MiscReplacing};

int* shadow_int(MiscShadow& m, uint32_t slot) {
    switch (slot) {
    case MiscFd: return &m.fd;
    case MiscFlags: return &m.flags;
    case MiscDir: return &m.dir;
    case MiscOriginal: return &m.original;
    case MiscReplacing: return &m.replacing;
    default: return nullptr;
    }
}

Series* misc_block(Context* state) {
    ValueCell* m = state_field(state, StMisc);
    bool ok = m->type == TypeBlock && cell_series(m)->tail >= 3;
    // A record cut short (a script may set it) gets the missing slots.
    while (ok && cell_series(m)->tail < MiscSlots) {
        const uint32_t slot = cell_series(m)->tail;
        if (slot == MiscTemp) {
            ValueCell t;
            make_text_value(&t, TypeString, "", 0);
            ValueSave keep(&t);
            m = state_field(state, StMisc);
            *append_value(cell_series(m)) = t;
        } else {
            set_integer(append_value(cell_series(m)), slot == MiscReplacing ? 0 : -1);
        }
        m = state_field(state, StMisc);
    }
    for (uint32_t i = 0; ok && i < MiscSlots; ++i) {
        const uint8_t t = block_at(cell_series(m), i)->type;
        ok = (i == MiscPath || i == MiscTemp) ? t == TypeString : t == TypeInteger;
    }
    if (ok) {
        Series* b = cell_series(m);
        const auto found = g_misc_shadows.find(state);
        if (found == g_misc_shadows.end()) {
            // Nothing held open: the record must not claim a descriptor.
            ok = cell_int(block_at(b, MiscFd)) == -1 && cell_int(block_at(b, MiscDir)) == -1 &&
                 cell_int(block_at(b, MiscOriginal)) == -1 && cell_int(block_at(b, MiscReplacing)) == 0;
        } else {
            MiscShadow& sh = found->second;
            for (uint32_t slot : ShadowIntSlots) ok = ok && cell_int(block_at(b, slot)) == *shadow_int(sh, slot);
            ok = ok && value_text(block_at(b, MiscPath)) == sh.path && value_text(block_at(b, MiscTemp)) == sh.temp;
        }
    }
    if (!ok) raise1(ErrorCode::InvalidSpec, m);
    return cell_series(m);
}

// Keeps the host's copy in step with a slot just written; the copy goes
// once nothing is held open.
void update_shadow(Context* state, uint32_t slot) {
    Series* b = cell_series(state_field(state, StMisc));
    auto found = g_misc_shadows.find(state);
    if (found == g_misc_shadows.end()) {
        // The copy starts when a descriptor is taken.
        const bool takes = slot == MiscFd || slot == MiscDir || slot == MiscOriginal;
        if (!takes || cell_int(block_at(b, slot)) == -1) return;
        MiscShadow sh;
        sh.flags = cell_int(block_at(b, MiscFlags));
        sh.path = value_text(block_at(b, MiscPath));
        sh.temp = value_text(block_at(b, MiscTemp));
        found = g_misc_shadows.emplace(state, sh).first;
    }
    MiscShadow& sh = found->second;
    if (int* field = shadow_int(sh, slot)) *field = cell_int(block_at(b, slot));
    else if (slot == MiscPath) sh.path = value_text(block_at(b, MiscPath));
    else if (slot == MiscTemp) sh.temp = value_text(block_at(b, MiscTemp));
    // Nothing held open any more: the record is the script's again.
    if (sh.fd == -1 && sh.dir == -1 && sh.original == -1 && sh.replacing == 0) g_misc_shadows.erase(found);
}

// What the port really holds: the host's copy while it holds anything,
// else the record itself (which then holds no descriptor). Closing acts on
// this, whatever a script made of the record, and allocates nothing (the
// collector closes unreferenced ports).
MiscShadow held_resources(Context* state) {
    const auto found = g_misc_shadows.find(state);
    if (found != g_misc_shadows.end()) return found->second;
    MiscShadow none;
    const ValueCell* m = state_field(state, StMisc);
    if (m->type == TypeBlock && cell_series(m)->tail > MiscFlags && block_at(cell_series(m), MiscFlags)->type == TypeInteger)
        none.flags = cell_int(block_at(cell_series(m), MiscFlags));
    return none;
}

// After closing: the host's copy goes and the record says nothing is held,
// where it still has the shape to say so.
void forget_resources(Context* state) {
    g_misc_shadows.erase(state);
    const ValueCell* m = state_field(state, StMisc);
    if (m->type != TypeBlock || cell_series(m)->tail < MiscSlots) return;
    for (uint32_t slot : {MiscFd, MiscDir, MiscOriginal, MiscReplacing}) {
        ValueCell* v = block_at(cell_series(m), slot);
        if (v->type == TypeInteger) set_integer(v, slot == MiscReplacing ? 0 : -1);
    }
}

int misc_int(Context* state, uint32_t slot) { return cell_int(block_at(misc_block(state), slot)); }
void set_misc_int(Context* state, uint32_t slot, int value) {
    set_integer(block_at(misc_block(state), slot), value);
    update_shadow(state, slot);
}
int misc_fd(Context* state) { return misc_int(state, MiscFd); }
void set_misc_fd(Context* state, int fd) { set_misc_int(state, MiscFd, fd); }
std::string full_path(Context* state) { return value_text(block_at(misc_block(state), MiscPath)); }
void set_misc_text(Context* state, uint32_t slot, const std::string& text) {
    misc_block(state);  // any slots it lacks are made first: that allocates too
    ValueCell v;
    make_text_value(&v, TypeString, text.data(), text.size());
    ValueSave keep(&v);
    *block_at(misc_block(state), slot) = *keep.get();
    update_shadow(state, slot);
}

// A directory descriptor closed when it goes out of scope unless released.
struct DirFd {
    int fd;
    explicit DirFd(int d) : fd(d) {}
    ~DirFd() { plat_dir_close(fd); }
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
    int release() {
        const int d = fd;
        fd = -1;
        return d;
    }
};

// The directory part and the last name of an absolute path ("." for the
// root, which is its own directory).
void split_real(std::string path, std::string* dir, std::string* name) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    if (path == "/" || slash == std::string::npos) {
        *dir = "/";
        *name = ".";
        return;
    }
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
}

ValueCell* frame_port(Frame frame) { return frame_arg(frame, 0); }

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
    Series* misc = make_block(MiscSlots);
    ValueCell mv;
    set_series(&mv, TypeBlock, misc, 0);
    ValueSave keep(&mv);
    set_integer(append_value(misc), -1);
    set_integer(append_value(cell_series(&mv)), static_cast<int32_t>(state_flags(port_state(port))));
    make_text_value(&v, TypeString, full.data(), full.size());
    ValueSave keep_path(&v);
    *append_value(cell_series(&mv)) = v;
    set_integer(append_value(cell_series(&mv)), -1);  // directory
    set_integer(append_value(cell_series(&mv)), -1);  // original
    set_integer(append_value(cell_series(&mv)), 0);   // replacing
    ValueCell temp;
    make_text_value(&temp, TypeString, "", 0);
    ValueSave keep_temp(&temp);
    *append_value(cell_series(&mv)) = temp;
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
    // What a file is, how big and when written is its data as much as its
    // contents: a path the policy will not let be read is not described.
    security_check(SecurityAccess::Read, SecurityCategory::File, path.empty() ? "/" : path.c_str());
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
            const std::string real = plat_real_path(path.c_str());
            security_check(SecurityAccess::Read, SecurityCategory::File, real.c_str());
            std::string dir_part, name;
            split_real(real, &dir_part, &name);
            DirFd dir(plat_dir_open(dir_part.c_str()));
            if (dir.fd < 0 || !plat_info_at(dir.fd, name.c_str(), &info)) raise_with_text(ErrorCode::CannotOpen, path);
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
    // Checked once where the path really leads, then changed through that
    // directory: a link swapped in afterwards changes nothing elsewhere.
    const std::string real = plat_real_path(path.c_str());
    security_check(SecurityAccess::ReadWrite, SecurityCategory::File, real.c_str());
    std::string dir_part, name;
    split_real(real, &dir_part, &name);
    DirFd dir(plat_dir_open(dir_part.c_str()));
    FileInfo info{};
    if (dir.fd < 0 || !plat_info_at(dir.fd, name.c_str(), &info)) raise_with_text(ErrorCode::CannotOpen, path);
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
            if (!plat_set_permissions_at(dir.fd, name.c_str(), mode)) raise_with_text(ErrorCode::CannotOpen, path);
            info.mode = mode;
        } else if (m == ModeHidden) {
            if (on != hidden_name(path)) raise_with_text(ErrorCode::CannotOpen, path);  // it is the name
        } else if (on) {
            raise_with_text(ErrorCode::CannotOpen, path);  // no archive or system attribute here
        }
    }
    if ((set_access || set_modify) &&
        !plat_set_times_at(dir.fd, name.c_str(), set_access ? &as : nullptr, set_access ? &an : nullptr,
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
    // The name checked is the name opened: links are resolved first, then
    // the directory is opened refusing a link at every step, and the file
    // in it refusing to be one.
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
    std::string dir_part, name;
    split_real(path, &dir_part, &name);
    DirFd dir(plat_dir_open(dir_part.c_str()));
    if (dir.fd < 0) raise_with_text(ErrorCode::CannotOpen, path);

    int fd = -1;
    int original = -1;
    Replacement r;
    r.dir = dir.fd;
    if ((flags & PfNew) && !(flags & PfAppend)) {
        // A whole file: the new contents go to a file beside the old one
        // and take its place only when all is written, so a full disk, an
        // error or a killed program never leaves less than the old file.
        FileInfo old{};
        const bool exists = plat_info_at(dir.fd, name.c_str(), &old);
        if (exists && old.regular) {
            original = plat_file_open_at(dir.fd, name.c_str(), FileRead | FileWrite, perms);  // may we write it?
            if (original < 0) raise_with_text(ErrorCode::CannotOpen, path);
        }
        if ((!exists || old.regular) && plat_replace_begin(dir.fd, name.c_str(), &r)) {
            fd = r.fd;
        } else if (original >= 0) {
            // Nothing can be made beside it: emptied and written in place.
            fd = original;
            original = -1;
            if (!plat_file_truncate(fd, 0)) {
                plat_file_close(fd);
                raise_with_text(ErrorCode::CannotOpen, path);
            }
        }
    }
    if (fd < 0) fd = plat_file_open_at(dir.fd, name.c_str(), open_flags, perms);
    if (fd < 0) {
        plat_file_close(original);
        raise_with_text(ErrorCode::CannotOpen, path);
    }
    const bool replacing = r.fd >= 0;
    if ((flags & PfAllow) && !plat_file_chmod(replacing && original >= 0 ? original : fd, perms)) {
        if (replacing) plat_replace_abandon(&r);
        else plat_file_close(fd);
        plat_file_close(original);
        raise_with_text(ErrorCode::CannotOpen, path);
    }
    set_misc_fd(state, fd);
    set_misc_int(state, MiscFlags, static_cast<int32_t>(flags));
    // Writing back goes to the file that was opened, never over a link to it.
    set_misc_text(state, MiscPath, path);
    set_misc_int(state, MiscOriginal, original);
    set_misc_int(state, MiscReplacing, replacing ? 1 : 0);
    set_misc_text(state, MiscTemp, r.temp_name);
    set_misc_int(state, MiscDir, read_only ? -1 : dir.release());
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

ValueCell* file_read(Frame frame) {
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

ValueCell* file_write(Frame frame) {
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
    if (!plat_file_write(fd, s->data + at, static_cast<size_t>(count))) {
        if (misc_int(state, MiscReplacing) == 1) set_misc_int(state, MiscReplacing, 2);  // the old file stays
        raise_port_error(ErrorCode::WriteError, &port);
    }
    ValueCell r;
    set_integer(&r, static_cast<int32_t>(count));
    return return_value(r);
}

// The name of the file a port has open, within its directory.
std::string misc_name(Context* state) {
    std::string dir_part, name;
    split_real(full_path(state), &dir_part, &name);
    return name;
}

// With the new contents as argument, replaces the file without ever
// leaving it half written: the contents go to a file beside it, which then
// takes its place (renamed over it, or copied over it in place when that
// keeps its links or owner). Without, empties the file.
ValueCell* file_truncate(Frame frame) {
    const ValueCell port = *frame_port(frame);
    Context* state = port_state(&port);
    const ValueCell* data = frame_arg(frame, 1);
    const int fd = misc_fd(state);
    const uint32_t flags = state_flags(state);
    const int replacing = misc_int(state, MiscReplacing);
    if (is_string_kind(data->type) && !(flags & PfProcessHandle)) {
        Series* s = cell_series(data);
        const uint32_t at = cell_index(data) < s->tail ? cell_index(data) : s->tail;
        const size_t length = s->tail - at;
        FileInfo info{};
        const int dir = misc_int(state, MiscDir);
        Replacement r;
        r.dir = dir;
        const std::string name = misc_name(state);
        if (replacing == 0 && dir >= 0 && plat_fd_info(fd, &info) && info.regular &&
            plat_replace_begin(dir, name.c_str(), &r)) {
            if (!plat_file_write(r.fd, s->data + at, length)) {
                plat_replace_abandon(&r);
                raise_port_error(ErrorCode::WriteError, &port);
            }
            const int now = plat_replace_commit(&r, name.c_str(), fd);
            if (now < 0) raise_port_error(ErrorCode::WriteError, &port);
            if (now != fd) {
                // The port goes on with the new file.
                plat_file_close(fd);
                set_misc_fd(state, now);
            }
            plat_file_seek(now, 0);
            return true_cell();
        }
        // Already writing to new contents, or nothing can be made beside
        // the file: written in place, the old tail cut only once all of it
        // is written.
        if (!plat_file_seek(fd, 0) || !plat_file_write(fd, s->data + at, length) || !plat_file_truncate(fd, length)) {
            if (replacing == 1) set_misc_int(state, MiscReplacing, 2);
            raise_port_error(ErrorCode::WriteError, &port);
        }
        return true_cell();
    }
    if (!plat_file_seek(fd, 0) || !plat_file_truncate(fd, 0)) raise_port_error(ErrorCode::WriteError, &port);
    return none_cell();
}

// Closes the descriptors; a whole-file replacement is put in place now,
// unless a write failed, when the old file is left as it was.
void file_close(Context* state) {
    const MiscShadow held = held_resources(state);
    bool failed = false;
    if (held.replacing != 0 && held.fd >= 0) {
        Replacement r;
        r.dir = held.dir;
        r.fd = held.fd;
        r.temp_name = held.temp;
        if (held.replacing == 1 && !(state_flags(state) & PfAbandon)) {
            std::string dir_part, name;
            split_real(held.path, &dir_part, &name);
            const int now = plat_replace_commit(&r, name.c_str(), held.original);
            failed = now < 0;
            if (now >= 0 && now != held.original) plat_file_close(now);
        } else {
            plat_replace_abandon(&r);
        }
    } else if (held.fd >= 0 && !(static_cast<uint32_t>(held.flags) & PfProcessHandle)) {
        plat_file_close(held.fd);
    }
    plat_file_close(held.original);
    plat_dir_close(held.dir);
    forget_resources(state);
    if (failed) raise_with_text(ErrorCode::WriteError, held.path);
}

// --- directories -------------------------------------------------------------------

std::string dir_path(Context* state) {
    std::string p = full_path(state);
    if (p.empty() || p.back() != '/') p.push_back('/');
    return p;
}

// Lists the directory the port holds open (its path already checked).
void list_directory(const ValueCell* port, Context* state) {
    const std::string path = dir_path(state);
    security_check(SecurityAccess::Read, SecurityCategory::File, path.c_str());
    std::vector<std::string> names;
    if (!plat_list_dir_at(misc_int(state, MiscDir), &names)) raise_with_text(ErrorCode::CannotOpen, path);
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

// Opens the directory of a directory port once, where its path really
// leads (made first for open/new); every later listing, delete and rename
// acts through that descriptor.
void open_directory(Context* state) {
    const std::string shown = dir_path(state);
    std::string real = plat_real_path(shown.c_str());
    if (real.empty() || real.back() != '/') real.push_back('/');
    int dir;
    if (state_flags(state) & PfNew) {
        security_check(SecurityAccess::MakeDir, SecurityCategory::File, real.c_str());
        std::string parent, name;
        split_real(real, &parent, &name);
        DirFd above(plat_dir_open(parent.c_str()));
        if (above.fd < 0 || name == "." || !plat_make_dir_at(above.fd, name.c_str()))
            raise_with_text(ErrorCode::NoMakeDir, shown);
        dir = plat_dir_open_at(above.fd, name.c_str());
    } else {
        std::string p = real;
        if (p.size() > 1) p.pop_back();
        dir = plat_dir_open(p.c_str());
    }
    if (dir < 0) raise_with_text(ErrorCode::CannotOpen, shown);
    plat_dir_close(misc_int(state, MiscDir));
    set_misc_int(state, MiscDir, dir);
    set_misc_text(state, MiscPath, real);
}

Series* listing(Context* state) {
    ValueCell* l = state_field(state, StInBuffer);
    if (l->type != TypeBlock) raise1(ErrorCode::InvalidSpec, l);
    return cell_series(l);
}

// A name of the listing as one name in the directory: no path, nothing
// that leads elsewhere (the listing is a block scripts can change).
bool entry_name(std::string name, std::string* out, bool* is_dir) {
    *is_dir = !name.empty() && name.back() == '/';
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    *out = name;
    return true;
}

void delete_entry(Context* state, const std::string& name) {
    std::string entry;
    bool is_dir;
    if (!entry_name(name, &entry, &is_dir)) raise_with_text(ErrorCode::NoDelete, name);
    security_check(SecurityAccess::Delete, SecurityCategory::File, (dir_path(state) + name).c_str());
    if (!plat_delete_at(misc_int(state, MiscDir), entry.c_str(), is_dir)) raise_with_text(ErrorCode::NoDelete, name);
}

void rename_entry(Context* state, const std::string& old_name, const std::string& new_name) {
    std::string from, to;
    bool from_dir, to_dir;
    // A new name is a name within the same directory, never a path.
    if (!entry_name(old_name, &from, &from_dir) || !entry_name(new_name, &to, &to_dir))
        raise_with_text(ErrorCode::NoRename, old_name);
    security_check(SecurityAccess::Rename, SecurityCategory::File, (dir_path(state) + from).c_str());
    security_check(SecurityAccess::ReadWrite, SecurityCategory::File, (dir_path(state) + to).c_str());
    if (!plat_rename_at(misc_int(state, MiscDir), from.c_str(), to.c_str()))
        raise_with_text(ErrorCode::NoRename, old_name);
}

ValueCell* modes_command(Frame frame, unsigned action) {
    const ValueCell port = *frame_port(frame);
    ValueSave keep(&port);
    if (action == PortGetModes) file_get_modes(&port, frame_arg(frame, 1));
    else file_set_modes(&port, frame_arg(frame, 1));
    return return_value(*frame_arg(frame, 1));
}

}  // namespace

void file_port_adopt_descriptor(Context* state, int fd, uint32_t flags) {
    set_misc_fd(state, fd);
    set_misc_int(state, MiscFlags, static_cast<int32_t>(flags));
}

ValueCell* file_scheme(Frame frame, unsigned action) {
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

ValueCell* directory_scheme(Frame frame, unsigned action) {
    const ValueCell port = *frame_port(frame);
    ValueSave keep(&port);
    Context* state = port_state(&port);
    switch (action) {
    case PortInit: init_paths(&port); return unset_cell();
    case PortOpen: {
        open_directory(state);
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
    case PortClose:
        plat_dir_close(held_resources(state).dir);
        forget_resources(state);
        return unset_cell();
    case PortQuery: query_path(&port); return none_cell();
    case PortGetModes:
    case PortSetModes: return modes_command(frame, action);
    default: cannot_use(TypePort, action);
    }
}
