#pragma once
// Helpers shared by the network schemes (net_scheme.cpp, dns_scheme.cpp).

#include <cstdint>
#include <string>

#include "ports/port_internal.h"

// The dns scheme's handler and wait function (dns_scheme.cpp).
ValueCell* dns_scheme(Frame frame, unsigned action);
int dns_wait_function(WaitRequest* request, const ValueCell* port);

// Starts the network layer before its first use.
void net_start();

// Spec parsing shared by tcp, udp, listen and dns: splits a url after its
// scheme into the host and port-id fields, converts a dotted host into a
// tuple, and checks both. Raises invalid-spec.
void net_parse_spec(const ValueCell* port, const ValueCell* spec);

// The host field as text: a tuple in dotted form, a string as it is, ""
// for none.
std::string net_host_text(const ValueCell* port);
// True when [text] is a dotted IPv4 address; its bytes go to [out].
bool net_parse_address(const std::string& text, uint8_t out[4]);
void net_set_address(ValueCell* cell, const uint8_t ip[4]);

// The port's timeout in milliseconds: its `timeout` field when an integer,
// else system/schemes/default/timeout (30 s).
int64_t net_timeout_ms(const ValueCell* port);

// Waits in the wait loop until [fd] is ready for [events] or [timeout_ms]
// passes (negative: no limit). False on time-out. Ctrl-C halts.
bool net_wait_socket(int fd, unsigned events, int64_t timeout_ms);

// Looks [name] up through the lookup workers, serving the wait loop
// meanwhile; false when it does not resolve or no lookup record is free.
// Ctrl-C frees the record and halts.
bool net_resolve(const std::string& name, uint8_t out[4]);

// The bits of the port's async-modes field: read 1, write 2, accept 4,
// connect 8, ignore 16. Raises invalid-arg with a word that is none of them.
enum : uint32_t { AsyncRead = 1, AsyncWrite = 2, AsyncAccept = 4, AsyncConnect = 8, AsyncIgnore = 16 };
uint32_t net_async_bits(const ValueCell* port);
// Sets async-modes to the block of the words of [bits] (none when 0).
void net_set_async(const ValueCell* port, uint32_t bits);
// Raises would-block naming the port's host.
[[noreturn]] void net_would_block(const ValueCell* port);
