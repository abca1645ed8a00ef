#pragma once
// The system object. Host code addresses its top-level slots by position,
// so their order is fixed.

#include "values/value.h"

enum SystemSlot : unsigned {
    SysVersion = 1,
    SysBuild,
    SysProduct,
    SysComponents,
    SysWords,
    SysLicense,
    SysOptions,
    SysUser,
    SysScript,
    SysConsole,
    SysPorts,
    SysNetwork,
    SysSchemes,
    SysError,
    SysStandard,
    SysDuro,
    SysStats,
    SysLocale,
    SysSlotCount
};

// Remembers the system object (its context is kept alive from a root cell).
void set_system_object(Context* system);
Context* system_object();
bool system_ready();
// The value cell of a top-level slot (null before the system object exists).
ValueCell* system_slot(SystemSlot slot);
// The value cell of field [name] of the object in [slot] (e.g. SysOptions,
// "quiet"), or null when the slot is not an object or has no such field.
ValueCell* system_field(SystemSlot slot, const char* name);
