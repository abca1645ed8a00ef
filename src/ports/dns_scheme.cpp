// The dns scheme and the lookup records behind every name lookup: reading
// dns://name or dns://1.2.3.4 looks up at once; a dns:///async port takes a
// question with insert and hands the answer to copy once `wait` saw it come.

#include <array>
#include <memory>
#include <string>

#include "base/fatal.h"
#include "values/action_list.h"
#include "eval/error.h"
#include "eval/function.h"
#include "natives/native_util.h"
#include "platform/net.h"
#include "platform/wait_loop.h"
#include "ports/net_internal.h"
#include "security/security.h"
#include "values/context.h"
#include "values/symbols.h"

namespace {

constexpr int MaxLookups = 256;

struct LookupRecord {
    bool used = false;
    std::shared_ptr<NetLookup> job;  // the worker may still hold it after the record is freed
};
std::array<LookupRecord, MaxLookups + 1> g_lookups;  // ids 1..256

// The lowest free id, so one long-lived lookup never blocks later ones;
// 0 when every record is in use.
int reserve_lookup() {
    for (int id = 1; id <= MaxLookups; ++id) {
        if (!g_lookups[id].used) {
            g_lookups[id].used = true;
            g_lookups[id].job.reset();
            return id;
        }
    }
    return 0;
}

void free_lookup(int id) {
    if (id < 1 || id > MaxLookups) return;
    g_lookups[id].used = false;
    g_lookups[id].job.reset();
}

bool lookup_done(int id) {
    if (id < 1 || id > MaxLookups || !g_lookups[id].job) return false;
    return g_lookups[id].job->done.load(std::memory_order_acquire);
}

bool start_lookup(int id, const std::string& name, bool reverse) {
    auto job = std::make_shared<NetLookup>();
    job->name = name;
    job->reverse = reverse;
    if (!plat_lookup_start(job)) return false;
    g_lookups[id].job = job;
    return true;
}

// Runs a lookup to its end on a record of its own; null when no record was
// free or no worker could start. Ctrl-C frees the record and halts.
std::shared_ptr<NetLookup> lookup_now(const std::string& name, bool reverse) {
    net_start();
    const int id = reserve_lookup();
    if (!id) return nullptr;
    if (!start_lookup(id, name, reverse)) {
        free_lookup(id);
        return nullptr;
    }
    while (!lookup_done(id)) {
        if (plat_wait_once(-1) == WaitOutcome::Interrupted) {
            free_lookup(id);
            halt_program();
        }
    }
    std::shared_ptr<NetLookup> job = g_lookups[id].job;
    free_lookup(id);
    return job;
}

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The answer of a lookup as a value: a tuple, a name, or none.
void lookup_value(const NetLookup& job, ValueCell* out) {
    if (!job.found) set_none(out);
    else if (job.reverse) make_text_value(out, TypeString, job.host.data(), job.host.size());
    else net_set_address(out, job.addr);
}

// The synchronous lookup of the host field: a tuple gives its name, a text
// its first address, nothing the local host name.
ValueCell* lookup_host(const ValueCell* port) {
    const ValueCell* host = port_field(port, PortHost);
    std::string text = net_host_text(port);
    if (text.empty()) {
        std::string name;
        if (!plat_host_name(&name) || name.empty()) name = "localhost";
        ValueCell v;
        make_text_value(&v, TypeString, name.data(), name.size());
        return return_value(v);
    }
    // Asking a name server tells it the name: a sandboxed script must not
    // leak data through lookups, so they are checked like connections.
    security_check(SecurityAccess::Read, SecurityCategory::Net, text.c_str());
    std::shared_ptr<NetLookup> job = lookup_now(text, host->type == TypeTuple);
    ValueCell v;
    if (!job) set_none(&v);
    else lookup_value(*job, &v);
    return return_value(v);
}

bool is_async_host(const std::string& text) {
    const size_t slash = text.find_last_of('/');
    if (slash == std::string::npos) return false;
    std::string last = text.substr(slash + 1);
    for (char& c : last) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return last == "async";
}

int misc_id(Context* state) {
    const ValueCell* m = state_field(state, StMisc);
    return m->type == TypeInteger ? cell_int(m) : 0;
}

}  // namespace

bool net_resolve(const std::string& name, uint8_t out[4]) {
    if (net_parse_address(name, out)) return true;
    std::shared_ptr<NetLookup> job = lookup_now(name, false);
    if (!job || !job->found) return false;
    for (int i = 0; i < 4; ++i) out[i] = job->addr[i];
    return true;
}

ValueCell* dns_scheme(Frame frame, unsigned action) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    Context* state = port_state(&port);
    switch (action) {
    case PortInit:
        net_parse_spec(&port, frame_arg(frame, 1));
        return unset_cell();
    case PortOpen: {
        set_state_flags(state, state_flags(state) | PfDirect | PfPassThru);
        const ValueCell* host = port_field(&port, PortHost);
        if (host->type != TypeTuple && is_async_host(net_host_text(&port))) {
            const int id = reserve_lookup();
            if (!id) raise1(ErrorCode::SocketOpen, host);
            set_integer(state_field(state, StMisc), id);
            net_set_async(&port, AsyncWrite);
        } else {
            set_none(state_field(state, StMisc));
        }
        return unset_cell();
    }
    case ActCopy: {
        const int id = misc_id(state);
        if (!id) return lookup_host(&port);
        const uint32_t modes = net_async_bits(&port);
        if (!(modes & AsyncRead)) cannot_use(TypePort, action);
        if (!lookup_done(id)) {
            if (state_flags(state) & PfNoWait) net_would_block(&port);
            return none_cell();
        }
        ValueCell v;
        lookup_value(*g_lookups[id].job, &v);
        g_lookups[id].job.reset();
        net_set_async(&port, AsyncWrite);
        return return_value(v);
    }
    case ActInsert: {
        const int id = misc_id(state);
        if (!id || net_async_bits(&port) != AsyncWrite) cannot_use(TypePort, action);
        const ValueCell* value = frame_arg(frame, 1);
        std::string question = is_string_kind(value->type) ? value_text(value) : encode_for_write(state, value, -1);
        if (value->type == TypeTuple) {
            ValueCell t = *value;
            uint8_t ip[4];
            if (tuple_length(&t) != 4) raise1(ErrorCode::InvalidArg, value);
            for (int i = 0; i < 4; ++i) ip[i] = tuple_bytes(&t)[i];
            question = std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
                       std::to_string(ip[3]);
        }
        if (question.empty() || has_nul(question)) raise1(ErrorCode::InvalidArg, value);
        security_check(SecurityAccess::Read, SecurityCategory::Net, question.c_str());
        net_start();
        uint8_t ip[4];
        if (!start_lookup(id, question, net_parse_address(question, ip))) cannot_use(TypePort, action);
        net_set_async(&port, AsyncRead | AsyncWrite);
        return return_value(port);
    }
    case PortClose:
        free_lookup(misc_id(state));
        set_none(state_field(state, StMisc));
        net_set_async(&port, 0);
        return unset_cell();
    case PortAwake: return none_cell();
    default: cannot_use(TypePort, action);
    }
}

int dns_wait_function(WaitRequest* request, const ValueCell* port) {
    Context* state = port_state(port);
    const int id = misc_id(state);
    request->type = WaitLookupDone;
    if (!id || !(state_flags(state) & PfOpen) || !g_lookups[id].job) return 0;  // no question: never ready
    if (lookup_done(id)) return 1;
    request->signalled = lookup_done;
    request->id = id;
    return 0;
}
