/*
 * Keeps one pair of hooks per layer and runs them in CatchLayer order. A layer without hooks is
 * skipped, so its part of CatchState keeps the defaults.
 */
#include "base/catch_point.h"

namespace {

struct Hooks {
    CatchSaver save;
    CatchRestorer restore;
};
Hooks g_hooks[static_cast<unsigned>(CatchLayer::Count)] = {};

}  // namespace

void set_catch_hooks(CatchLayer layer, CatchSaver save, CatchRestorer restore) {
    g_hooks[static_cast<unsigned>(layer)] = {save, restore};
}

CatchPoint::CatchPoint() {
    for (const Hooks& h : g_hooks)
        if (h.save) h.save(m_state);
}

void CatchPoint::restore() const {
    for (const Hooks& h : g_hooks)
        if (h.restore) h.restore(m_state);
}
