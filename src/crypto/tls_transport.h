#pragma once
// TLS client sessions for the ssl scheme, over libssl opened at run time.

// Installs the sessions as the port layer's TLS transport, which makes the
// ssl scheme exist. Loads nothing: libssl is opened by the first handshake.
void register_tls_transport();
