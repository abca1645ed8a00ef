#pragma once
// A small persistent key/value store shaped like a registry: keys nest,
// each key holds named values of three kinds. It lives in files under
// $XDG_CONFIG_HOME/kesto/registry/ (~/.config when that is unset), one
// directory per root and per key; each change is written to a temporary
// file and renamed over the old one while holding a lock, so a reader
// never sees half a write and two programs writing at once lose nothing.
// Key and value names compare without regard to ASCII letter case and
// keep the case they were created with.

#include <string>
#include <vector>

enum class RegistryType : char { String = 's', ExpandString = 'e', Binary = 'b' };

struct RegistryValue {
    RegistryType type;
    std::string data;
};

// [root] is a short root name ("hkcu", "hklm", ...); [key] a path of key
// names separated by "\" (empty components are skipped; "" is the root).
// Every call returns false when the store cannot be reached or a name is
// unusable (longer than 255 bytes, or holding a NUL).

// Creates the key and any missing keys above it; true when it exists after.
bool plat_registry_create_key(const char* root, const std::string& key);
bool plat_registry_key_exists(const char* root, const std::string& key);
// The names of the key's sub-keys, in the order of their names.
bool plat_registry_sub_keys(const char* root, const std::string& key, std::vector<std::string>* names);
// Deletes a key that has no sub-keys, with its values.
bool plat_registry_delete_key(const char* root, const std::string& key);
bool plat_registry_get_value(const char* root, const std::string& key, const std::string& name, RegistryValue* out);
// Sets the value in an existing key.
bool plat_registry_set_value(const char* root, const std::string& key, const std::string& name,
                             const RegistryValue& value);

// The directory of the store ("" when neither XDG_CONFIG_HOME nor HOME
// gives one).
std::string plat_registry_directory();
