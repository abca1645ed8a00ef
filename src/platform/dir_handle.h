#pragma once
// Directories opened once and then acted on by descriptor, so that the
// directory a check approved is the one an operation touches: nothing on
// its path can be swapped for a symbolic link in between. A [name] given
// with a directory is a single component (no "/"), and a symbolic link in
// that place is never followed: it is acted on as the link itself, or
// refused. Descriptors are plain integers, -1 for none. Nothing here raises.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"  // FileInfo, the open flags

// Opens the directory [path] (absolute, without "." or ".." components),
// refusing a symbolic link at any component. -1 when it is missing, is not
// a directory, or a link lies on the way.
int plat_dir_open(const char* path);
// The directory [name] inside [dir], a link refused as above.
int plat_dir_open_at(int dir, const char* name);
void plat_dir_close(int dir);
// Tests only: false makes plat_dir_open walk the components one by one, as
// it does where the system has no single call that refuses links.
void plat_dir_use_openat2(bool use);

// A descriptor of the file [name] inside [dir] (never through a link), or
// -1; [flags] are the open flags of platform/file.h, [permissions] those of
// a file it creates. "." opens [dir] itself.
int plat_file_open_at(int dir, const char* name, unsigned flags, unsigned permissions);
// The names in [dir] (without "." and ".."), directories marked with a
// trailing "/", sorted by name. False when it cannot be listed.
bool plat_list_dir_at(int dir, std::vector<std::string>* names);
bool plat_make_dir_at(int dir, const char* name);
// Removes the file, link or (when [directory]) empty directory [name].
bool plat_delete_at(int dir, const char* name, bool directory);
bool plat_rename_at(int dir, const char* from, const char* to);
// What [name] is; a link is described as the link, never its target.
bool plat_info_at(int dir, const char* name, FileInfo* out);
bool plat_is_symlink_at(int dir, const char* name);
// Permission bits of [name]; false for a link (links have none of their own).
bool plat_set_permissions_at(int dir, const char* name, unsigned permissions);
// Sets the access and modification times of [name] inside [dir], never
// through a link; a null pair leaves that time alone.
bool plat_set_times_at(int dir, const char* name, const int64_t* access_sec, const int32_t* access_nsec,
                       const int64_t* modify_sec, const int32_t* modify_nsec);

// --- replacing a file whole --------------------------------------------------

// New contents being written for a file, beside it in the same directory.
// Where the file system allows, the new file has no name until it is put
// in place, so a program killed part-way leaves nothing behind; otherwise
// it is named "." + the file's name + ".kesto-" + six random characters
// (hidden, and never the name of a file a script asked for).
struct Replacement {
    int dir = -1;           // not owned
    int fd = -1;            // the new contents, open for reading and writing
    std::string temp_name;  // empty while the new file has no name
};

// Tests only: false gives every new file a temporary name, as on file
// systems that have no unnamed files.
void plat_replace_use_unnamed(bool use);

// Starts replacing [name] in [dir]; false when no file can be made there.
bool plat_replace_begin(int dir, const char* name, Replacement* out);

// Puts the contents of [r] in place of [name] once they are all written.
// Without an old file, or when the old file's mode, owner and group can be
// given to the new one and it has no other hard links, the new file is
// renamed over it. Otherwise the new contents are copied over the old file
// in place through [original] (a descriptor of the old file open for
// writing, or -1 to open it here), after reserving the room they need, so a
// full disk fails before anything is overwritten. Returns the descriptor
// that now holds the contents ([r]'s or [original], which the caller then
// owns) or -1 on failure; either way [r] is finished with, and on failure
// the old file is as it was unless copying in place failed part-way.
int plat_replace_commit(Replacement* r, const char* name, int original);

// Drops the new contents; the old file stays as it was.
void plat_replace_abandon(Replacement* r);
