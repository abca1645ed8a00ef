// `secure`: reading and changing the security policy from a script.
// Raising security is applied at once; lowering it needs the user's consent.

#include <string>
#include <vector>

#include "eval/error.h"
#include "natives/natives.h"
#include "platform/env.h"
#include "platform/real_path.h"
#include "security/security.h"
#include "values/symbols.h"
#include "values/system.h"
#include "values/well_known.h"

namespace {

// The whole policy, as `secure` builds and compares it.
struct Settings {
    // net, library and shell each hold one level from 1 to 4; file packs three 4-bit levels, one
    // per kind of access.
    uint32_t net, library, shell, file;
    std::vector<SecurityPath> paths;
};

// Returns copies, path list included, so building a new policy never touches the live one until
// native_secure stores it.
Settings current_settings() {
    return {g_security.net, g_security.library, g_security.shell, g_security.file, g_security_paths};
}

// Gives 0 for a cell that is not a plain word, which the callers test before comparing symbols.
uint32_t word_of(const ValueCell* v) { return v->type == TypeWord ? canonical(v->d1) : 0; }

// 1-4 for a level word, else 0.
uint32_t level_word(const ValueCell* v) {
    const uint32_t w = word_of(v);
    if (!w) return 0;
    // The order must match SecurityLevel, since index + 1 is the level; level_symbol maps back
    // through the same order.
    const Sym levels[] = {Sym::Allow, Sym::Ask, Sym::Throw, Sym::Quit};
    for (uint32_t i = 0; i < 4; ++i)
        if (w == well_known(levels[i])) return i + 1;
    return 0;
}

// The access bits of an access word (read 1, write 2, execute 4, all 7), else 0.
uint32_t access_word(const ValueCell* v) {
    const uint32_t w = word_of(v);
    if (!w) return 0;
    if (w == well_known(Sym::Read)) return 1;
    if (w == well_known(Sym::Write)) return 2;
    if (w == well_known(Sym::Execute)) return 4;
    if (w == well_known(Sym::All)) return 7;
    return 0;
}

// A policy: a level word for all three kinds, or a block of level and
// access pairs. Kinds not named are 0 (left as they are when merged).
uint32_t read_policy(const ValueCell* v) {
    // A bare word sets all three kinds: `ask` gives 0x222.
    if (const uint32_t level = level_word(v)) return file_policy_all(level);
    if (v->type != TypeBlock) raise1(ErrorCode::InvalidArg, v);
    Series* s = cell_series(v);
    uint32_t policy = 0;
    // The level comes first in each pair: [allow read ask write] gives 0x021, with execute left at
    // 0 for "not named".
    for (uint32_t i = cell_index(v); i < s->tail; i += 2) {
        const ValueCell* level_cell = block_at(s, i);
        const uint32_t level = level_word(level_cell);
        if (!level) raise1(ErrorCode::InvalidArg, level_cell);
        if (i + 1 >= s->tail) raise(ErrorCode::NoOpArg);
        const ValueCell* kinds_cell = block_at(s, i + 1);
        const uint32_t kinds = access_word(kinds_cell);
        if (!kinds) raise1(ErrorCode::InvalidArg, kinds_cell);
        // Each access bit k selects the 4-bit field at 4 * k. The field is cleared before it is
        // set, so a later pair overrides an earlier one: [ask all allow read] goes from 0x222 to
        // 0x221.
        for (unsigned k = 0; k < 3; ++k)
            if (kinds & (1u << k)) policy = (policy & ~(0xFu << (4 * k))) | level << (4 * k);
    }
    return policy;
}

// [old] with the non-zero levels of [change] in place of its own.
uint32_t merge_policy(uint32_t old, uint32_t change) {
    // A zero level in the change keeps the old one: 0x221 merged with 0x030 gives 0x231.
    for (unsigned k = 0; k < 3; ++k)
        if (const uint32_t level = policy_level(change, k)) old = (old & ~(0xFu << (4 * k))) | level << (4 * k);
    return old;
}

std::string text_of(const ValueCell* v) {
    Series* s = cell_series(v);
    const uint32_t index = cell_index(v);
    // An index at or past the tail counts as empty text; without this the unsigned length below
    // could wrap round.
    if (index >= s->tail) return {};
    return std::string(reinterpret_cast<const char*>(s->data + index), s->tail - index);
}

// The directory relative paths start from: `system/script/path`, else the
// process's current directory.
std::string base_directory() {
    // The script path is used only when it is absolute and ends in "/", because the caller appends
    // the relative name directly to it.
    const ValueCell* path = system_field(SysScript, "path");
    if (path && path->type == TypeFile) {
        std::string base = text_of(path);
        if (!base.empty() && base.front() == '/' && base.back() == '/') return base;
    }
    std::string base = plat_current_dir();
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}

[[noreturn]] void bad_path(const ValueCell* file) { raise1(ErrorCode::InvalidPathAccess, file); }

// The absolute, cleaned path of a file! value, without a trailing "/" (the
// root stays "/"), with its links resolved.
std::string entry_path(const ValueCell* file) {
    const std::string given = text_of(file);
    // C path calls stop at the first NUL, so such a name could stand for a different path than the
    // one recorded.
    if (given.find('\0') != std::string::npos) bad_path(file);
    const std::string full = !given.empty() && given[0] == '/' ? given : base_directory() + given;
    std::vector<std::string> parts;
    size_t i = 1;
    // Running up to and including the full size lets a trailing "/" yield one last empty name,
    // which is accepted, while an empty name further in is an error. "/a/../b/" leaves just "b" in
    // parts.
    while (i <= full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        const std::string name = full.substr(i, j - i);
        const bool last = j >= full.size();
        if (name.empty() && !last) bad_path(file);  // "//" inside the path
        if (name == "..") {
            // Climbing above the root is an error rather than staying at the root.
            if (parts.empty()) bad_path(file);
            parts.pop_back();
        } else if (!name.empty() && name != ".") {
            parts.push_back(name);
        }
        i = j + 1;
    }
    std::string clean;
    for (const std::string& p : parts) clean += "/" + p;
    // No names left, as with "/" or "/a/..", means the root itself.
    if (clean.empty()) return "/";
    std::string real = plat_real_path(clean);
    // A trailing "/" would break the matching in file_policy_of, which expects the character after
    // the entry to be "/": "/a/" would not cover "/a/b".
    if (real.size() > 1 && real.back() == '/') real.pop_back();
    return real;
}

// The category a target word names: 1 net, 2 library, 3 shell, 4 file; else 0.
unsigned category_word(const ValueCell* v) {
    const uint32_t w = word_of(v);
    if (!w) return 0;
    if (w == well_known(Sym::Net)) return 1;
    if (w == well_known(Sym::Library)) return 2;
    if (w == well_known(Sym::Shell)) return 3;
    if (w == well_known(Sym::File)) return 4;
    return 0;
}

// Reads target and policy pairs from left to right into a copy, so an error in a later pair leaves
// the live policy as it was.
Settings settings_from_block(const ValueCell* block) {
    // The levels start from the current ones; the path list is the one the
    // block gives.
    Settings next = current_settings();
    next.paths.clear();
    Series* s = cell_series(block);
    for (uint32_t i = cell_index(block); i < s->tail; i += 2) {
        const ValueCell* target = block_at(s, i);
        const unsigned category = category_word(target);
        if (!category && target->type != TypeFile) raise1(ErrorCode::InvalidArg, target);
        if (i + 1 >= s->tail) raise1(ErrorCode::InvalidArg, target);
        const uint32_t policy = read_policy(block_at(s, i + 1));
        if (category >= 1 && category <= 3) {
            // A single level for these: the policy's read level.
            const uint32_t level = policy_level(policy, 0);
            // A policy that names no read level, such as [ask write], leaves this category
            // unchanged.
            if (!level) continue;
            (category == 1 ? next.net : category == 2 ? next.library : next.shell) = level;
        } else if (category == 4) {
            next.file = merge_policy(next.file, policy);
            // A new default drops the path entries gathered before it, so `file` has to come ahead
            // of the paths that refine it. settings_block writes them in that order.
            next.paths.clear();
        } else {
            std::string path = entry_path(target);
            // The last covering entry replaces the whole policy, so each entry must carry all
            // three levels. Kinds not named are filled in from what applies to the path so far:
            // with a default of 0x221, [allow write] is stored as 0x211.
            const uint32_t applies = file_policy_of(path, next.file, next.paths);
            next.paths.push_back({std::move(path), merge_policy(applies, policy)});
        }
    }
    return next;
}

bool less(uint32_t a, uint32_t b) { return a < b; }

// Compares kind by kind, as the packed numbers do not order by strictness: 0x311 is greater than
// 0x221 yet lowers write from ask to allow.
bool policy_lower(uint32_t next, uint32_t now) {
    for (unsigned k = 0; k < 3; ++k)
        if (less(policy_level(next, k), policy_level(now, k))) return true;
    return false;
}

bool lowers(const Settings& next, const Settings& now) {
    if (less(next.net, now.net) || less(next.library, now.library) || less(next.shell, now.shell)) return true;
    if (policy_lower(next.file, now.file)) return true;
    // Both lists are probed, because dropping an old entry can lower a path just as adding a new
    // one can. Any other file gets the same policy as the deepest listed path above it, or the
    // default, so these probes cover every file.
    for (const auto* list : {&next.paths, &now.paths})
        for (const SecurityPath& p : *list)
            if (policy_lower(file_policy_of(p.path, next.file, next.paths), file_policy_of(p.path, now.file, now.paths)))
                return true;
    return false;
}

// --- the result ---------------------------------------------------------------

void append_word(Series* block, uint32_t symbol) { set_unbound_word(append_value(block), TypeWord, symbol); }

uint32_t level_symbol(uint32_t level) {
    const Sym levels[] = {Sym::Allow, Sym::Ask, Sym::Throw, Sym::Quit};
    return well_known(levels[level >= 1 && level <= 4 ? level - 1 : 0]);
}

void append_policy(Series* block, uint32_t policy) {
    const uint32_t r = policy_level(policy, 0), w = policy_level(policy, 1), x = policy_level(policy, 2);
    // Equal levels shrink to one word; otherwise 0x221 becomes [allow read ask write ask execute].
    // read_policy accepts both forms.
    if (r == w && w == x) {
        append_word(block, level_symbol(r));
        return;
    }
    Series* inner = make_block(6);
    // The inner block is not yet reachable from the outer one, so it needs its own guard while
    // cells are appended.
    SeriesGuard keep(inner);
    append_word(inner, level_symbol(r));
    append_word(inner, well_known(Sym::Read));
    append_word(inner, level_symbol(w));
    append_word(inner, well_known(Sym::Write));
    append_word(inner, level_symbol(x));
    append_word(inner, well_known(Sym::Execute));
    set_series(append_value(block), TypeBlock, inner);
}

// Lists net, file and then the paths in their order, which matters because the last match wins.
// The library and shell levels are not included, so passing the block back to `secure` leaves
// those two as they are.
Series* settings_block(const Settings& settings) {
    Series* block = make_block(4 + 2 * settings.paths.size());
    SeriesGuard keep(block);
    append_word(block, well_known(Sym::Net));
    append_word(block, level_symbol(settings.net));
    append_word(block, well_known(Sym::File));
    append_policy(block, settings.file);
    for (const SecurityPath& p : settings.paths) {
        Series* name = make_string(p.path.data(), p.path.size());
        SeriesGuard keep_name(name);  // growing the block may collect
        set_series(append_value(block), TypeFile, name);
        append_policy(block, p.policy);
    }
    return block;
}

}  // namespace

ValueCell* native_secure(Frame frame, EvalPos*) {
    const ValueCell arg = *frame_arg(frame, 0);
    const Settings now = current_settings();
    Settings next = now;
    if (arg.type == TypeBlock) {
        next = settings_from_block(&arg);
    } else {
        const uint32_t w = word_of(&arg);
        // A query only reports and returns before anything is compared or stored.
        if (w == well_known(Sym::Query)) {
            ValueCell* out = result_cell();
            set_series(out, TypeBlock, settings_block(now));
            return out;
        }
        // `none` allows network and file access, but like a level word it leaves library and shell
        // alone.
        if (w == well_known(Sym::None)) {
            next.file = file_policy_all(LevelAllow);
            next.net = LevelAllow;
        } else if (const uint32_t level = level_word(&arg)) {
            next.net = level;
            next.file = file_policy_all(level);
        } else {
            raise1(ErrorCode::InvalidArg, &arg);
        }
        // With a single word the default must hold everywhere, so no path entry may survive to
        // override it.
        next.paths.clear();
    }

    // Built from the copy in `now`, so it shows the earlier policy even if the user answers "Allow
    // all", which resets the live settings during the question.
    Series* prior = settings_block(now);
    SeriesGuard keep(prior);
    // Consent is needed as soon as one level drops, even if others rise. With nobody to ask the
    // program ends; a No raises an error before any requested level is stored.
    if (lowers(next, now)) {
        if (security_noninteractive()) security_violation_quit();
        if (!ask_permission("Script requests permission to lower security level")) raise1(ErrorCode::NewLevel, &arg);
    }
    // Errors in the argument and a refusal have all been raised by now, so the requested settings
    // are stored together or not at all.
    g_security.net = next.net;
    g_security.library = next.library;
    g_security.shell = next.shell;
    g_security.file = next.file;
    g_security_paths = std::move(next.paths);
    ValueCell* out = result_cell();
    set_series(out, TypeBlock, prior);
    return out;
}
