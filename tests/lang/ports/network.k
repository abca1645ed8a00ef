; Network ports without a peer: spec parsing, bad input, modes, and the
; asynchronous lookup's states. Nothing here connects anywhere.

; Specs that cannot name an IPv4 host and port.
open tcp://host:99999 ; expect: ** Access Error: Invalid port spec: tcp://host:99999
open tcp://host:12ab ; expect: ** Access Error: Invalid port spec: tcp://host:12ab
open tcp://1.2.3:80 ; expect: ** Access Error: Invalid port spec: 1.2.3
open tcp://300.1.1.1:80 ; expect: ** Access Error: Invalid port spec: 300.1.1.1
open [scheme: 'tcp host: 1.2.3.4.5 port-id: 80] ; expect: ** Access Error: Invalid port spec: 1.2.3.4.5
open [scheme: 'tcp host: 12 port-id: 80] ; expect: ** Access Error: Invalid port spec: 12
open [scheme: 'tcp host: "x" port-id: -1] ; expect: ** Access Error: Invalid port spec: -1
open [scheme: 'udp host: "x" port-id: 65536] ; expect: ** Access Error: Invalid port spec: 65536
open icmp://127.0.0.1 ; expect: ** Access Error: Invalid port spec: icmp

; A NUL byte in a host name is refused before anything is looked up.
error? try [open [scheme: 'tcp host: "a^@b" port-id: 80]] ; expect: == true
error? try [read join dns:// "a^@b"] ; expect: == true
error? try [open join tcp:// "a^@b:80"] ; expect: == true

; The spec forms and what init makes of them.
p: make port! tcp://127.0.0.1:8080
reduce [p/host p/port-id p/scheme] ; expect: == [127.0.0.1 8080 tcp]
p: make port! tcp://example.invalid
reduce [p/host p/port-id] ; expect: == ["example.invalid" none]
p: make port! [scheme: 'udp host: 10.0.0.1 port-id: 53]
reduce [p/host p/port-id] ; expect: == [10.0.0.1 53]
; No host: a listening port (pass-thru, the listen entry of the scheme table).
q: make port! tcp://:0
reduce [q/host q/state/func q/state/flags and 4194304] ; expect: == [none 6 4194304]

; async-modes: words only from its list, refused when read or set.
p: make port! tcp://127.0.0.1:9
p/async-modes: [read bogus]
set-modes p [async-modes: none] ; expect: 
set-modes p [async-modes: [read connect]]
get-modes p 'async-modes ; expect: == [read connect]
set-modes p [async-modes: [read fast]] ; expect: ** Script Error: Invalid argument: fast
set-modes p [async-modes: 12] ; expect: ** Script Error: Invalid argument: 12
open [scheme: 'tcp host: "127.0.0.1" port-id: 9 async-modes: 'bogus] ; expect: ** Script Error: Invalid argument: bogus

; The modes of each kind of socket, and the refusals.
get-modes tcp://127.0.0.1:9 'network-modes ; expect: == [type-of-service keep-alive receive-buffer-size send-buffer-size no-delay interfaces async-modes]
[broadcast type-of-service receive-buffer-size send-buffer-size multicast-ttl multicast-loopback multicast-interface multicast-groups interfaces] = get-modes udp://127.0.0.1:9 'network-modes ; expect: == true
set-modes p [broadcast: true] ; expect: ** Script Error: Invalid argument: broadcast
set-modes p [no-delay: 1] ; expect: ** Script Error: Invalid argument: 1
set-modes p [interfaces: []] ; expect: ** Script Error: Invalid argument: interfaces
get-modes p 'multicast-ttl ; expect: ** Script Error: Invalid argument: multicast-ttl
get-modes udp://127.0.0.1:9 'no-delay ; expect: ** Script Error: Invalid argument: no-delay
; An unopened port has no socket to ask.
get-modes p 'no-delay ; expect: ** Script Error: Invalid argument: no-delay

; Options on a real (listening) socket.
l: open tcp://:0
integer? l/port-id ; expect: == true
get-modes l [keep-alive no-delay] ; expect: == [keep-alive: false no-delay: false]
set-modes l [keep-alive: no-delay: true]
get-modes l [keep-alive no-delay] ; expect: == [keep-alive: true no-delay: true]
set-modes l [async-modes: 'accept]
first l ; expect: ** Access Error: Operation on port listen port would block
close l
u: open udp://:0
set-modes u [multicast-ttl: 3 broadcast: true]
get-modes u [multicast-ttl broadcast] ; expect: == [multicast-ttl: 3 broadcast: true]
set-modes u [multicast-groups: [[1.2.3.4]]] ; expect: ** Script Error: Invalid argument: 1.2.3.4
set-modes u [multicast-groups: [[239.1.2.3 127.0.0.1]]]
get-modes u 'multicast-groups ; expect: == [[239.1.2.3 127.0.0.1]]
set-modes u [multicast-groups: []]
get-modes u 'multicast-groups ; expect: == []
close u

; The interface list always holds the loopback interface.
lo: none foreach i get-modes tcp:// 'interfaces [if i/addr = 127.0.0.1 [lo: i]]
reduce [lo/netmask lo/flags] ; expect: == [255.0.0.0 [loopback]]
logic? connected? ; expect: == true

; The states of an asynchronous lookup port.
d: open dns:///async
get-modes d 'async-modes ; expect: ** Script Error: Cannot use get-modes on this type port
d/async-modes ; expect: == [write]
copy d ; expect: ** Script Error: Cannot use copy on this type port
error? try [insert d "a^@b"] ; expect: == true
insert d "localhost"
d/async-modes ; expect: == [read write]
insert d "localhost" ; expect: ** Script Error: Cannot use insert on this type port
wait [d 10] copy d ; expect: == 127.0.0.1
d/async-modes ; expect: == [write]
close d
d/async-modes ; expect: == none
insert d "x" ; expect: ** Access Error: Port /async not open

; Synchronous lookups.
read dns://localhost ; expect: == 127.0.0.1
string? read dns:// ; expect: == true
read dns://name-that-does-not-resolve.invalid ; expect: == none

; The socket slot table holds 512 sockets; a freed slot is used again.
ports: copy []
while [not error? e: try [append ports open udp://:0]] []
e: disarm e
e/id ; expect: == socket-open
length? ports ; expect: == 512
close first ports
port? p: open udp://:0 ; expect: == true
close p foreach p next ports [close p]

; A new lookup takes the lowest free id.
d1: open dns:///async d2: open dns:///async
reduce [d1/state/misc d2/state/misc] ; expect: == [1 2]
close d1
d3: open dns:///async
d3/state/misc ; expect: == 1
close d2 close d3
