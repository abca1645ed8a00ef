KESTO [
	Title: "Internet Protocols"
	Date: 18-Dec-2026
	Name: protocols
	Version: 1.0.5.3.1
]
; The protocols above TCP: the shared machinery (settings, confirmation of
; command and reply, logging, the URL parser, headers and mail), the
; Root-Protocol every handler is made from, and the schemes themselves.
; Each handler is driven by the script scheme bridge: a port command calls
; the handler function of the same name with the port first. Inside a
; handler, open, close, read and write name the handler's own functions,
; so the natives are reached through system/words.

net-watch: false

; The error leaves as an error, not as a throw: a script's try around a
; protocol call catches it wherever in the protocol it was made.
net-error: func [
	"Raises a network error: a user error when info is a string."
	[catch]
	info [string! block!]
][
	throw make error! info
]

set-net: func [
	{Network set-up: e-mail address, default server, POP server, proxy host, proxy port number and proxy type, in that order (all but the first optional).}
	settings [block!]
	/local items proxy ask-for
][
	items: copy []
	foreach item settings [
		append/only items either word? :item [
			either 'none = :item [none] [form item]
		] [:item]
	]
	proxy: system/schemes/default/proxy
	if 1 <= length? items [system/user/email: items/1]
	if 2 <= length? items [system/schemes/default/host: items/2]
	if 3 <= length? items [system/schemes/pop/host: items/3]
	if 4 <= length? items [proxy/host: items/4]
	if 5 <= length? items [proxy/port-id: items/5]
	if 6 <= length? items [proxy/type: items/6]
	if string? proxy/type [proxy/type: to-word proxy/type]
	if all [proxy/host none? proxy/type] [proxy/type: 'socks]
	if system/user/email [system/schemes/ftp/pass: system/user/email]
	; The proxy's credentials are asked for on first use only, and the
	; answer replaces the asking function.
	if none? get in proxy 'user [
		proxy/user: func [] [
			system/schemes/default/proxy/user: ask "Enter proxy authentication username: "
		]
	]
	if none? get in proxy 'pass [
		proxy/pass: func [] [
			system/schemes/default/proxy/pass: ask/hide "Enter proxy authentication password: "
		]
	]
	exit
]

net-utils: make object! [

	; The text of a stimulus as it may be shown: a password never is.
	safe-stimulus: func [text] [
		either all [string? text find/match text "PASS "] ["PASS ****"] [text]
	]

	confirm: func [
		"Sends each stimulus and checks each reply; the last reply line."
		port [port!] "The port talked to"
		pairs [block!] "Pairs of stimulus and expected reply"
		/multiline "Replies may run over several lines"
		/local stimulus response line lead ok
	][
		pairs: bind/copy pairs 'port
		foreach [stimulus response] pairs [
			; a check block is data: none in it is the word
			if all [word? :stimulus 'none = :stimulus] [stimulus: none]
			if all [word? :response 'none = :response] [response: none]
			if block? stimulus [stimulus: reform reduce stimulus]
			net-log [safe-stimulus stimulus response]
			if stimulus [system/words/insert port stimulus]
			if response [
				line: system/words/pick port 1
				if none? line [net-error reform ["Server error:" port/scheme "connection failed"]]
				net-log line
				if all [multiline #"-" = pick line 4] [
					lead: join copy/part line 3 " "
					until [
						line: system/words/pick port 1
						if none? line [net-error reform ["Server error:" port/scheme "connection failed"]]
						net-log line
						find/match line lead
					]
				]
				ok: false
				foreach alternative either block? response [response] [reduce [response]] [
					if find/match/any line alternative [ok: true break]
				]
				if not ok [net-error reform ["Server error:" port/scheme line]]
			]
		]
		line
	]

	net-log: func [
		"Prints the values when net-watch is on."
		vals
	][
		if all [value? 'net-watch net-watch] [
			print ["Net-log:" mold either block? vals [reduce vals] [vals]]
		]
		vals
	]

	net-install: func [
		"Adds a protocol's entry to system/schemes."
		'proto-name [word!]
		proto-object [object!]
		proto-port-id [integer! none!]
		/local entry
	][
		entry: make system/standard/port []
		entry: make entry [
			scheme: proto-name
			port-id: proto-port-id
			handler: proto-object
			passive: none
			cache-size: 5
			proxy: make object! [host: port-id: user: pass: type: bypass: none]
		]
		system/schemes: make system/schemes reduce [to-set-word proto-name entry]
		if not system/options/quiet [print [proto-name "protocol loaded"]]
	]

	URL-Parser: make object! [
		digit: charset "0123456789"
		alpha-num: charset [#"a" - #"z" #"A" - #"Z" #"0" - #"9"]
		scheme-char: union alpha-num charset "+-."
		user-char: union alpha-num charset "=+-_.;&$%*,'#|"
		pass-char: complement charset "@/"
		path-char: union alpha-num charset {=+-_.;:&$@%*',~?| []()"}

		scheme: user: pass: host: port-id: path: target: tag: more: u: p: none

		rules: [
			copy scheme some scheme-char #":" opt "//"
			opt [
				(u: p: none)
				copy u any user-char
				opt [#":" copy p any pass-char]
				#"@" (user: u pass: p)
				; a password may hold one @ of its own
				opt [copy more any user-char #"@" (pass: rejoin [any [pass ""] "@" any [more ""]])]
			]
			copy host any user-char
			opt [#":" copy port-id 1 5 digit]
			opt [#"/" copy path any [any path-char #"/"]]
			opt [copy target some path-char]
			opt [#"#" copy tag any path-char]
			end
		]

		parse-url: func [
			"Parses a URL into the port's fields; the port, or none."
			port url
			/set-scheme "Sets the port's scheme too"
			/no-error "Gives none instead of raising"
			/local ok
		][
			scheme: user: pass: host: port-id: path: target: tag: more: none
			ok: parse/all form url rules
			if not ok [
				if no-error [return none]
				net-error reform ["URL error:" url]
			]
			if all [port-id 5 = length? port-id 65535 < to-integer port-id] [
				if no-error [return none]
				net-error reform ["URL error:" url]
			]
			if all [string? host empty? host] [host: none]
			if all [string? path empty? path] [path: none]
			if user [port/user: user]
			if pass [port/pass: pass]
			if host [port/host: host]
			if port-id [port/port-id: to-integer port-id]
			if path [port/path: path]
			if target [port/target: target]
			if set-scheme [port/scheme: to-word scheme]
			net-log ["URL Parse:" user either pass ["****"] [none] host port-id path target]
			port
		]
	]

	export: func [
		"The header lines of an object: one per field that is not none."
		header [object!]
		/local text value
	][
		text: make string! 512
		foreach word next first header [
			value: get in header word
			if all [not none? :value not function? :value] [
				if not string? value [value: form value]
				; a value cannot start a header line of its own
				if find value line-breaks [
					value: replace/all replace/all copy value "^M" "" "^/" " "
				]
				insert insert insert insert tail text word ": " value newline
			]
		]
		text
	]
	line-breaks: charset "^M^/"

	digit: charset "0123456789"
	byte: func [n [integer!]] [to-binary to-char n]
	; A port number as two bytes, the high one first.
	port-bytes: func [n [integer!]] [join byte to-integer n / 256 byte n // 256]

	read-exactly: func [
		"Exactly count bytes from a port, or what arrived before it closed."
		port [port!] count [integer!]
		/local buffer n
	][
		buffer: make binary! count + 1
		while [count > length? buffer] [
			n: read-io port buffer count - length? buffer
			if n < 1 [break]
		]
		buffer
	]

	short-text: func [
		"The text with its length byte; raises when it does not fit in one byte."
		what text
	][
		text: form text
		if 255 < length? text [net-error reform ["Proxy" what "longer than 255 bytes"]]
		join to-binary to-char length? text text
	]

	connect-proxy: func [
		"Connects to the port's host through its SOCKS proxy; the sub-port."
		port [port!]
		mode [word!] "connect or bind"
		/sub-protocol subproto
		/local proxy sub reply auth request address-type skip-count host
	][
		proxy: port/proxy
		if not sub-protocol [subproto: 'tcp]
		if proxy/type = 'socks4 [return connect-proxy-socks4 port mode subproto]
		sub: system/words/open/binary compose [
			scheme: (to-lit-word subproto)
			host: (proxy/host)
			port-id: (proxy/port-id)
			timeout: (port/timeout)
		]
		; the SOCKS exchange goes in the clear before any TLS
		if subproto <> 'tcp [system/words/set-modes sub [secure: false]]
		write-io sub #{05020002} 4
		reply: read-exactly sub 2
		if any [2 <> length? reply 255 = pick reply 2] [
			system/words/close sub
			net-error "Failed proxy handshake"
		]
		if 0 <> pick reply 2 [
			; credentials still to be asked for are asked for now
			if function? get in proxy 'user [proxy/user: do get in proxy 'user]
			if function? get in proxy 'pass [proxy/pass: do get in proxy 'pass]
			auth: copy #{01}
			append auth short-text "user" any [proxy/user ""]
			append auth short-text "password" any [proxy/pass ""]
			net-log ["SOCKS user/password" "****"]
			write-io sub auth length? auth
			reply: read-exactly sub 2
			if any [2 <> length? reply 0 <> pick reply 2] [
				system/words/close sub
				net-error "Failed proxy user authentication"
			]
		]
		request: copy #{05}
		append request to-binary to-char either mode = 'bind [2] [1]
		append request #{0003}
		append request short-text "host name" port/host
		append request port-bytes port/port-id
		write-io sub request length? request
		; The reply's address is as long as its type says.
		reply: read-exactly sub 5
		if any [5 <> length? reply 0 <> pick reply 2] [
			system/words/close sub
			net-error reform ["Connection to" proxy/host "failed"]
		]
		address-type: pick reply 4
		skip-count: switch/default address-type [
			1 [3 + 2]
			3 [(pick reply 5) + 2]
			4 [15 + 2]
		] [
			system/words/close sub
			net-error reform ["Connection to" proxy/host "failed"]
		]
		append reply read-exactly sub skip-count
		if skip-count + 5 <> length? reply [
			system/words/close sub
			net-error reform ["Connection to" proxy/host "failed"]
		]
		if all [mode = 'bind address-type = 1] [
			sub/host: to-tuple copy/part skip reply 4 4
			sub/port-id: (256 * pick reply 9) + pick reply 10
		]
		set-modes sub [lines: true]
		sub
	]

	connect-proxy-socks4: func [
		"Connects to the port's host through its SOCKS 4 proxy; the sub-port."
		port [port!]
		mode [word!] "connect or bind"
		subproto [word!] "the sub-port's scheme"
		/local proxy sub host request reply
	][
		proxy: port/proxy
		host: port/host
		if all [string? host parse/all host [some [digit | #"."]]] [host: attempt [to-tuple host]]
		if not tuple? host [
			host: system/words/read join dns:// port/host
			if not tuple? host [net-error reform ["Connection to" port/host "failed"]]
		]
		sub: system/words/open/binary compose [
			scheme: (to-lit-word subproto)
			host: (proxy/host)
			port-id: (proxy/port-id)
			timeout: (port/timeout)
		]
		; the SOCKS exchange goes in the clear before any TLS
		if subproto <> 'tcp [system/words/set-modes sub [secure: false]]
		; bind is command 2, as in SOCKS 5: the proxy listens for the host
		request: join #{04} byte either mode = 'bind [2] [1]
		append request port-bytes port/port-id
		foreach n reduce [host/1 host/2 host/3 host/4] [append request byte n]
		if string? get in proxy 'user [
			if find proxy/user #"^@" [net-error "Proxy user holds a NUL byte"]
			append request to-binary proxy/user
		]
		append request #{00}
		write-io sub request length? request
		reply: read-exactly sub 8
		if any [8 <> length? reply 90 <> pick reply 2] [
			system/words/close sub
			net-error reform ["Connection to" proxy/host "failed"]
		]
		if mode = 'bind [
			; where the proxy listens; an address of 0.0.0.0 means the proxy's own
			sub/port-id: (256 * pick reply 3) + pick reply 4
			sub/host: to-tuple copy/part skip reply 4 4
			if sub/host = 0.0.0.0 [sub/host: sub/remote-ip]
		]
		set-modes sub [lines: true]
		sub
	]

	accept-proxy: func [
		"Takes the peer's address from a SOCKS proxy's second reply."
		dataport [port!]
		/local reply rest
	][
		; The first byte tells the two versions apart: a SOCKS 4 reply
		; starts with 0 and is eight bytes long, a SOCKS 5 reply with 5, and
		; its address is as long as its type says.
		reply: read-exactly dataport 4
		if 4 <> length? reply [net-error "Accepting connection from proxy failed"]
		if 0 = first reply [
			append reply read-exactly dataport 4
			if any [8 <> length? reply 90 <> pick reply 2] [
				net-error "Accepting connection from proxy failed"
			]
			dataport/host: to-tuple copy/part skip reply 4 4
			dataport/port-id: (256 * pick reply 3) + pick reply 4
			return dataport
		]
		rest: switch pick reply 4 [1 [4 + 2] 3 [none] 4 [16 + 2]]
		if any [5 <> first reply 0 <> pick reply 2 all [none? rest 3 <> pick reply 4]] [
			net-error "Accepting connection from proxy failed"
		]
		if none? rest [
			; a domain name: its length byte first
			append reply read-exactly dataport 1
			if 5 <> length? reply [net-error "Accepting connection from proxy failed"]
			rest: 2 + pick reply 5
		]
		rest: rest + length? reply
		append reply read-exactly dataport rest - length? reply
		if rest <> length? reply [net-error "Accepting connection from proxy failed"]
		switch pick reply 4 [
			1 [dataport/host: to-tuple copy/part skip reply 4 4]
			3 [dataport/host: to-string copy/part skip reply 5 pick reply 5]
		]
		dataport/port-id: (256 * pick reply rest - 1) + pick reply rest
		dataport
	]
]

net-log: get in net-utils 'net-log

decode-url: func [
	"The parts of a URL: an object, or none when it does not parse."
	url
	/local parts
][
	parts: make object! [user: pass: host: port-id: path: target: none]
	net-utils/URL-Parser/parse-url/no-error parts url
]

header-name-char: charset [#"a" - #"z" #"A" - #"Z" #"0" - #"9" "-_."]

parse-header: func [
	"Parses header lines into an object made from the parent."
	parent [object! none!]
	data [any-string!]
	/multiple "Repeated fields collect their values in a block"
	/local fields count line-end name value start content header-line obj word old body done
][
	fields: copy []
	count: 0
	content: none
	data: form data
	header-line: [
		copy name some header-name-char #":" any #" "
		copy value to-line-end line-end
		any [some [#" " | #"^-"] copy more to-line-end line-end (
			value: rejoin [trim any [value ""] " " trim any [more ""]]
		)]
		(
			count: count + 1
			if count > 256 [net-error "header not correctly parsed"]
			insert insert tail fields name trim any [value ""]
		)
	]
	to-line-end: [to "^/"]
	line-end: [opt #"^M" #"^/"]
	more: none
	if not parse/all data [
		any header-line
		[line-end | to-line-end line-end | to end]
		start: (content: copy start)
		to end
	][net-error "header not correctly parsed"]
	; One object made at once: a field set twice keeps its last value.
	body: make block! 2 + length? fields
	foreach [name value] fields [
		if find value #"^M" [value: trim/with value "^M"]
		if name <> "self" [insert insert tail body to-set-word name value]
	]
	append body [content:]
	append/only body content
	obj: make any [parent object!] body
	if all [multiple parent] [
		done: copy []
		foreach [name value] fields [
			word: to-word name
			if all [name <> "self" in parent word block? old: get in parent word] [
				if not find done word [append done word set in obj word copy old]
				append get in obj word value
			]
		]
	]
	obj
]

; A header date's text in the form to-date reads: the weekday dropped and
; the spaces turned into slashes, the zone given a sign.
header-date-text: func [data /local text count at-space] [
	text: copy form data
	if at-space: find text "," [text: next at-space]
	text: trim text
	count: 0
	while [at-space: find text " "] [
		count: count + 1
		change at-space "/"
		if all [count >= 3 not find "+-" any [pick at-space 2 #"x"]] [
			; names of zero offset
			either any [
				find/match next at-space "GMT"
				find/match next at-space "UT"
				find/match next at-space "Z"
			] [
				change/part next at-space "+0:00" tail at-space
			] [
				insert next at-space "+"
			]
		]
	]
	text
]

parse-header-date: func [
	"The date of a mail or web header; the current one when it does not read."
	data
][
	if none? data [return none]
	any [attempt [to-date header-date-text data] now]
]

to-idate: func [
	"The date as an Internet date text."
	date [date!]
	/local zone two time
][
	two: func [n] [n: form n either 1 = length? n [join "0" n] [n]]
	zone: any [date/zone 0:00]
	time: any [date/time 0:00]
	rejoin [
		pick ["Mon," "Tue," "Wed," "Thu," "Fri," "Sat," "Sun,"] date/weekday " "
		date/day " "
		pick ["Jan" "Feb" "Mar" "Apr" "May" "Jun" "Jul" "Aug" "Sep" "Oct" "Nov" "Dec"] date/month " "
		date/year " "
		two time/hour ":" two time/minute ":" two to-integer time/second " "
		either negative? zone ["-"] ["+"]
		two abs zone/hour two abs zone/minute
	]
]

parse-email-addrs: func [
	"The e-mail addresses of a header field."
	data [any-string! none!]
	/local addresses separator addr-char address
][
	addresses: copy []
	if none? data [return addresses]
	addr-char: complement charset ",; ^-<>"
	parse/all form data [
		any [
			any [#" " | #"^-" | #"," | #";"]
			opt [#"(" thru #")" any [#" " | #"^-"]]
			[
				thru #"<" copy address to #">" skip (append addresses to-email address)
				to-end-of-item
				| copy address some addr-char (append addresses to-email address)
				| skip
			]
		]
	]
	addresses
]
to-end-of-item: [any [#" " | #"^-"] opt [#"(" thru #")"]]

import-email: func [
	"An e-mail message as an object made from system/standard/email."
	data [any-string!]
	/local text header blank
][
	text: form data
	blank: any [find text "^/^/" find text "^M^/^M^/"]
	header: parse-header system/standard/email either blank [
		join copy/part text blank "^/^/"
	] [join text "^/^/"]
	header/content: either blank [copy skip blank either #"^M" = first blank [4] [2]] [copy ""]
	header/date: parse-header-date header/date
	header/from: parse-email-addrs header/from
	header/to: parse-email-addrs header/to
	header/reply-to: parse-email-addrs header/reply-to
	header
]

Root-Protocol: make object! [
	port-flags: 0
	open-check: none
	close-check: none
	write-check: none

	init: func [
		"Fills the port from its spec."
		port spec
	][
		if url? spec [net-utils/URL-Parser/parse-url port spec]
		port/url: spec
		if none? port/host [net-error reform ["No network server for" port/scheme "is specified"]]
		if none? port/port-id [net-error reform ["No port address for" port/scheme "is specified"]]
	]

	; Whether the host is one the proxy must not be used for: its name, its
	; address and the name its address has are each matched whole against
	; the bypass patterns.
	bypassed?: func [host bypass /local texts found end] [
		if any [not block? bypass empty? bypass] [return false]
		texts: reduce [form host]
		found: attempt [system/words/read join dns:// form host]
		if any [tuple? found string? found] [append texts form found]
		if tuple? found [
			found: attempt [system/words/read join dns:// form found]
			if string? found [append texts found]
		]
		foreach text texts [
			foreach pattern bypass [
				if all [end: find/match/any text form pattern tail? end] [return true]
			]
		]
		false
	]

	open-proto: func [
		"Connects the port's sub-port, directly or through the proxy."
		[catch]
		port [port!]
		/sub-protocol subproto
		/secure
		/generic
		/local proxy bypass host port-id sub through failed
	][
		net-log ["Opening" form port/scheme "for" form port/host]
		if not system/options/quiet [print ["connecting to:" port/host]]
		if not sub-protocol [subproto: 'tcp]
		proxy: port/proxy
		bypass: all [proxy proxy/host bypassed? port/host get in proxy 'bypass]
		either all [
			proxy proxy/host not bypass
			find [socks4 socks5 socks] proxy/type
		] [
			sub: net-utils/connect-proxy/sub-protocol port 'connect subproto
		] [
			through: all [proxy proxy/host generic proxy/type = 'generic not bypass]
			host: either through [proxy/host] [port/host]
			port-id: either through [proxy/port-id] [port/port-id]
			sub: system/words/open/lines compose [
				scheme: (to-lit-word subproto)
				host: (host)
				port-id: (port-id)
				timeout: (port/timeout)
			]
			if all [proxy not through] [proxy/host: none]
		]
		port/sub-port: sub
		; the certificate must name the host asked for, not a proxy
		if all [secure find [ssl tls] subproto] [system/words/set-modes sub [server-name: port/host secure: true]]
		sub/timeout: port/timeout
		sub/user: port/user
		sub/pass: port/pass
		sub/path: port/path
		sub/target: port/target
		if open-check [
			; a refused greeting leaves no connection behind
			if error? set/any 'failed try [net-utils/confirm/multiline sub open-check] [
				attempt [system/words/close sub]
				port/sub-port: none
				throw failed
			]
		]
		port/state/flags: port/state/flags or port-flags
		port
	]

	open: func [port] [open-proto port]

	close: func [port] [
		if port? port/sub-port [
			if close-check [attempt [net-utils/confirm port/sub-port close-check]]
			attempt [system/words/close port/sub-port]
		]
	]

	write: func [port data] [write-io port/sub-port data port/state/num]
	read: func [port data] [read-io port/sub-port data port/state/num]
	get-sub-port: func [port] [port/sub-port]
	awake: func [port] [none]
	get-modes: func [port modes] [system/words/get-modes port/sub-port modes]
	set-modes: func [port modes] [system/words/set-modes port/sub-port modes]
]

; --- finger, whois, daytime -------------------------------------------------

net-utils/net-install finger make Root-Protocol [
	open-check: [[any [port/user ""]] none]
] 79

net-utils/net-install whois make Root-Protocol [
	open-check: [[any [port/user ""]] none]
] 43

net-utils/net-install daytime make Root-Protocol [] 13

; --- smtp -------------------------------------------------------------------

net-utils/net-install smtp make Root-Protocol [
	port-flags: system/standard/port-flags/direct
	open-check: [none "220" ["HELO" any [attempt [form system/network/host] "localhost"]] "250"]
	close-check: ["QUIT" "221"]
	write-check: [none "250"]
	data-check: ["DATA" "354"]

	; The message text with CR LF line ends as the port sends them, a line
	; that starts with "." given a second one, and the closing ".".
	send-data: func [port text /local at-dot] [
		net-utils/confirm port/sub-port data-check
		text: replace/all copy text "^M^/" "^/"
		if all [not empty? text #"." = first text] [insert text "."]
		at-dot: text
		while [at-dot: find at-dot "^/."] [at-dot: insert next at-dot "."]
		if all [not empty? text #"^/" = last text] [remove back tail text]
		system/words/insert port/sub-port append text "^/."
		net-utils/confirm port/sub-port write-check
	]

	write: func [port data /local text] [
		text: copy/part data port/state/num
		either find/match text "DATA" [
			send-data port skip text 4
		] [
			system/words/insert port/sub-port text
			net-utils/confirm port/sub-port write-check
		]
		port/state/num
	]
] 25

; --- pop --------------------------------------------------------------------

net-utils/net-install pop make Root-Protocol [
	port-flags: system/standard/port-flags/pass-thru
	close-check: ["QUIT" "+OK"]

	; A refused login leaves no connection behind.
	open: func [[catch] port /local result] [
		open-proto port
		if error? set/any 'result try [login port] [
			attempt [system/words/close port/sub-port]
			port/sub-port: none
			throw result
		]
		port
	]

	login: func [port /local sub greeting stamp reply size-list line count] [
		sub: port/sub-port
		greeting: net-utils/confirm sub [none "+OK"]
		either port/algorithm = 'apop [
			; APOP never falls back to sending the password in the clear.
			stamp: all [find greeting "<" find/tail greeting ">"]
			if not stamp [net-error "Server error: APOP not supported by the server"]
			stamp: system/words/copy/part find greeting "<" find/tail greeting ">"
			net-utils/confirm sub reduce [
				reform ["APOP" port/user lowercase enbase/base checksum/method join stamp any [port/pass ""] 'md5 16]
				"+OK"
			]
		] [
			net-utils/confirm sub [["USER" port/user] "+OK"]
			net-utils/confirm sub reduce [join "PASS " any [port/pass ""] "+OK"]
		]
		reply: parse net-utils/confirm sub ["STAT" "+OK"] none
		count: to-integer reply/2
		size-list: system/words/copy []
		net-utils/confirm sub ["LIST" "+OK"]
		while [all [line: system/words/pick sub 1 line <> "."]] [
			append size-list attempt [to-integer second parse line none]
		]
		port/locals: make object! [
			sizes: size-list
			numbers: system/words/copy []
			total: attempt [to-integer reply/3]
		]
		repeat n count [append port/locals/numbers n]
		port/state/tail: count
		port/state/index: 0
		port/size: count
		port
	]

	; One message's text: its lines up to the "." line, a leading "." of a
	; line taken off again.
	fetch: func [port number /local sub lines line] [
		sub: port/sub-port
		net-utils/confirm sub reduce [join "RETR " number "+OK"]
		lines: make string! 1024
		while [all [line: system/words/pick sub 1 line <> "."]] [
			if find/match line "." [system/words/remove line]
			append lines line
			append lines newline
		]
		if none? line [net-error "Server error: tcp connection failed"]
		lines
	]

	pick: func [port index /local pos] [
		pos: port/state/index + 1
		if any [pos < 1 pos > system/words/length? port/locals/numbers] [return none]
		fetch port system/words/pick port/locals/numbers pos
	]
	copy: func [port /local result pos count] [
		result: make block! 8
		pos: port/state/index
		count: port/state/num
		if count < 1 [count: (system/words/length? port/locals/numbers) - pos]
		loop count [
			pos: pos + 1
			if pos > system/words/length? port/locals/numbers [break]
			append result fetch port system/words/pick port/locals/numbers pos
		]
		result
	]
	remove: func [port /local pos count] [
		pos: port/state/index + 1
		count: max 1 port/state/num
		loop count [
			if pos > system/words/length? port/locals/numbers [break]
			net-utils/confirm port/sub-port reduce [join "DELE " system/words/pick port/locals/numbers pos "+OK"]
			system/words/remove system/words/at port/locals/numbers pos
			port/state/tail: port/state/tail - 1
		]
		port
	]
	length?: func [port] [port/state/tail - port/state/index]
	tail?: func [port] [port/state/index >= port/state/tail]
	first: func [port] [port/state/index: 0 system/words/pick port 1]
] 110

; --- schemes not built here: kept so the others load in their order -------

not-supported: make Root-Protocol [
	open: func [port] [net-error reform [port/scheme "not supported"]]
]
net-utils/net-install imap make not-supported [] 143

; --- http -------------------------------------------------------------------

HTTP-Header: make object! [
	Date: Server: Last-Modified: Accept-Ranges: Content-Encoding: Content-Type:
	Content-Length: Location: Expires: Referer: Connection: Authorization:
	Transfer-Encoding: none	; read to decode chunked bodies
]

net-utils/net-install http make Root-Protocol [
	querying: false

	; The sub-port is binary, and the reply's lines are cut from a buffer of
	; the handler's own: the bytes of the body that arrive with the header
	; then reach the body unchanged by any line conversion.
	; One piece buffer for all requests: each fill moves its bytes on at once.
	chunk: make binary! 16385
	fill: func [port /local n] [
		clear chunk
		n: read-io port/sub-port chunk 16384
		if n > 0 [insert tail port/locals/pending chunk]
		n
	]
	next-line: func [port /local buffer lf line] [
		buffer: port/locals/pending
		forever [
			if lf: find buffer #{0A} [
				line: to-string copy/part buffer lf
				remove/part buffer next lf
				if all [not empty? line #"^M" = last line] [remove back tail line]
				return line
			]
			if 65536 < length? buffer [
				net-error reform ["Error.  Target url:" port/url "could not be retrieved.  Header too long"]
			]
			if 1 > fill port [
				if empty? buffer [return none]
				line: to-string buffer
				clear buffer
				return line
			]
		]
	]
	; Up to count bytes: those already buffered first.
	take: func [port data count /local buffer n] [
		buffer: port/locals/pending
		if empty? buffer [
			if count > 16384 [return read-io port/sub-port data count]
			if 1 > fill port [return 0]
			buffer: port/locals/pending
		]
		n: min count length? buffer
		insert/part tail data buffer n
		remove/part buffer n
		n
	]
	take-exactly: func [port count /local data n] [
		data: make binary! count + 1
		while [count > length? data] [
			if 1 > take port data count - length? data [break]
		]
		data
	]

	; The header lines of a reply up to its empty line. A reply whose
	; header does not end is refused rather than read for ever.
	read-header-lines: func [port url /local buffer at-end ends text] [
		buffer: port/locals/pending
		forever [
			; the first empty line, with or without its CR
			at-end: none
			if any [find/match buffer #{0D0A} find/match buffer #{0A}] [at-end: buffer]
			if not at-end [
				foreach mark [#{0A0D0A} #{0A0A}] [
					if all [ends: find buffer mark any [none? at-end lesser? index? ends index? at-end]] [
						at-end: next ends
					]
				]
			]
			if at-end [
				text: to-string copy/part buffer at-end
				remove/part buffer next any [find at-end #{0A} at-end]
				break
			]
			if 65536 < length? buffer [
				net-error reform ["Error.  Target url:" url "could not be retrieved.  Header too long"]
			]
			; a header that ends with the connection, after a whole line:
			; a line cut short is a reply cut short
			if 1 > fill port [
				if all [not empty? buffer 10 <> last buffer] [
					net-error reform ["Error.  Target url:" url "could not be retrieved.  Connection closed before the end of the header"]
				]
				text: to-string buffer
				clear buffer
				break
			]
		]
		if find text #"^M" [trim/with text "^M"]
		append text "^/"
	]

	; The request target: the path and target in file syntax, bytes that
	; are not plain ASCII percent-escaped.
	request-target: func [port /local text out] [
		text: join any [port/path ""] any [port/target ""]
		out: copy "/"
		if not empty? text [
			text: next mold to-file text
			; most targets need no escape at all
			if parse/all text [any target-char] [insert tail out text return out]
			foreach c text [
				either any [c > #"~" c < #"!"] [
					append out join "%" to-hex-byte c
				] [append out c]
			]
		]
		out
	]
	to-hex-byte: func [c] [enbase/base to-binary to-string c 16]
	target-char: charset [#"!" - #"~"]

	build-url: func [port] [
		rejoin [
			lowercase form port/scheme "://" port/host
			either port/port-id = default-port port/scheme [""] [join ":" port/port-id]
			"/" any [port/path ""] any [port/target ""]
		]
	]
	default-port: func [scheme /local entry] [
		all [
			entry: in system/schemes to-word scheme
			object? entry: get entry
			entry/port-id
		]
	]

	; The request's header fields are gathered in one block and made into
	; one object: the fields of the standard header first, then those the
	; script gave, then the credentials, the range and the form's fields.
	create-request: func [port through /local fields version method data extra custom text] [
		fields: compose [
			Accept: "*/*"
			Connection: "close"
			User-Agent: (system/schemes/http/user-agent)
			Host: (either port/port-id = 80 [form port/host] [rejoin [port/host ":" port/port-id]])
		]
		custom: port/state/custom
		if all [block? custom extra: select custom 'header block? extra] [append fields extra]
		version: "HTTP/1.0"
		if all [port/user port/pass] [
			append fields compose [
				Authorization: (join "Basic " enbase rejoin [port/user ":" port/pass])
			]
		]
		if all [through string? get in port/proxy 'user] [
			append fields compose [
				Proxy-Authorization: (join "Basic " enbase rejoin [port/proxy/user ":" any [get in port/proxy 'pass ""]])
			]
		]
		if port/state/index > 0 [
			version: "HTTP/1.1"
			append fields compose [Range: (rejoin ["bytes=" port/state/index "-"])]
		]
		method: "GET"
		data: none
		if all [block? custom find custom 'post] [
			data: select custom 'post
			if data [
				method: "POST"
				data: form data
				append fields compose [
					Referer: (copy/part port/url any [find port/url "?" tail port/url])
					Content-Type: "application/x-www-form-urlencoded"
					Content-Length: (length? data)
				]
				if block? extra: pick find custom 'post 3 [append fields extra]
			]
		]
		text: rejoin [
			method " " either through [port/url] [request-target port] " " version newline
			net-utils/export make object! fields
		]
		reduce [text data]
	]

	fail: func [port url line] [
		close port
		net-error reform ["Error.  Target url:" url "could not be retrieved.  Server response:" line]
	]

	; A request that fails, however it fails, leaves no connection behind.
	open: func [
		[catch]
		port
		/local result
	][
		if error? set/any 'result try [exchange port] [
			close port
			throw result
		]
		port
	]

	exchange: func [
		port
		/local locals through request line code headers location url new-host here
		scheme length secure tunnel first-host
	][
		locals: port/locals: make object! [
			list: copy [] headers: none body: none left: none
			pending: none
		]
		first-host: port/host
		forever [
			secure: port/scheme = 'https
			either secure [open-proto/sub-protocol/generic port 'ssl] [open-proto/generic port]
			system/words/set-modes port/sub-port [binary: true]
			locals/pending: make binary! 1024
			through: all [port/proxy port/proxy/host port/proxy/type = 'generic]
			port/url: url: build-url port
			; through a tunnel the request is the origin server's, as if direct
			tunnel: all [secure through]
			if tunnel [open-tunnel port url through]
			if secure [start-tls port first-host]
			request: create-request port all [through not tunnel]
			; every line of the request ends in CR LF, and an empty line ends it
			request/1: to-binary rejoin [replace/all request/1 "^/" "^M^/" "^M^/"]
			if request/2 [append request/1 request/2]
			write-io port/sub-port request/1 length? request/1
			until [
				line: next-line port
				code: all [line attempt [to-integer second parse line none]]
				code <> 100
			]
			if code = 100 [fail port url line]
			if all [code 100 = to-integer code / 100 code <> 100] [
				read-header-lines port url
				code: none
			]
			if not code [fail port url line]
			if not find [200 201 204 206 304 300 301 302 303 307 308 407] code [fail port url line]
			if find [200 201 204 206 304] code [
				headers: parse-header HTTP-Header read-header-lines port url
				locals/headers: headers
				port/status: 'file
				port/date: attempt [to-date header-date-text headers/Last-Modified]
				; a length that is no length leaves no way to tell a whole body
				length: none
				if string? headers/Content-Length [
					length: attempt [to-integer trim copy headers/Content-Length]
					if any [none? length length < 0] [
						close port
						net-error reform ["Error.  Target url:" url "could not be retrieved.  Bad Content-Length:" headers/Content-Length]
					]
				]
				port/size: either querying [length] [0]
				either any [
					all [headers/Transfer-Encoding find headers/Transfer-Encoding "chunked"]
					find ["gzip" "deflate" "x-gzip"] headers/Content-Encoding
				] [
					if not querying [
						locals/body: read-body port url headers length
						port/size: length? locals/body
					]
				] [
					; a declared length is read exactly, no more
					if length [locals/left: length if not querying [port/size: length]]
					if any [code = 204 code = 304] [locals/left: 0]
				]
				return port
			]
			if find [300 301 302 303 307 308] code [
				headers: parse-header HTTP-Header read-header-lines port url
				append locals/list url
				if 20 < length? locals/list [
					close port
					net-error reform ["Error.  Target url:" url "could not be retrieved.  Circular forwarding detected"]
				]
				if none? location: headers/Location [fail port url line]
				here: reduce [port/scheme port/host port/port-id]
				either find/match/any location "*://*" [
					scheme: copy/part location find location ":"
					if not find ["http" "https"] scheme [
						close port
						net-error reform ["HTTP forwarding error: Scheme" scheme "for URL" location "not supported in this KESTO."]
					]
					port/path: port/target: port/port-id: none
					net-utils/URL-Parser/parse-url/set-scheme port location
					if none? port/port-id [
						port/port-id: default-port port/scheme
						if none? port/port-id [
							close port
							net-error reform ["HTTP forwarding error: Scheme" port/scheme "for URL" location "not supported in this KESTO."]
						]
					]
					if none? in system/schemes port/scheme [
						close port
						net-error reform ["HTTP forwarding error: Scheme" port/scheme "for URL" location "not supported in this KESTO."]
					]
				] [
					either #"/" = first location [
						port/path: none
						port/target: next location
					] [
						port/target: join any [port/path ""] location
						port/path: none
					]
				]
				; credentials are for the server that was asked
				if here <> reduce [port/scheme port/host port/port-id] [
					port/user: port/pass: none
				]
				if find/case locals/list build-url port [
					close port
					net-error reform ["Error.  Target url:" build-url port "could not be retrieved.  Circular forwarding detected"]
				]
				close port
			]
			if code = 407 [
				close port
				ask-proxy-user port url through
			]
		]
	]

	; A proxy asked for credentials: those still to be asked for (the asking
	; functions of set-net) are asked once, and kept for both schemes;
	; credentials it refused, or none to ask for, end the request rather
	; than asking the proxy again and again.
	ask-proxy-user: func [port url through /local proxy-user proxy-pass] [
		either all [through any-function? get in port/proxy 'user] [
			proxy-user: do get in port/proxy 'user
			proxy-pass: do get in port/proxy 'pass
			foreach proxy compose [(port/proxy) (system/schemes/http/proxy)] [
				proxy/user: proxy-user
				proxy/pass: proxy-pass
			]
			if in system/schemes 'https [
				system/schemes/https/proxy/user: proxy-user
				system/schemes/https/proxy/pass: proxy-pass
			]
		] [
			net-error reform ["Error. Target url:" url "could not be retrieved: Proxy authentication denied"]
		]
	]

	; The tunnel through a generic proxy, asked for in the clear. A proxy
	; that wants credentials gets those still to be asked for, over a new
	; connection.
	open-tunnel: func [port url through /local host request line code] [
		host: either port/port-id = 80 [form port/host] [rejoin [port/host ":" port/port-id]]
		forever [
			request: rejoin ["CONNECT " host " HTTP/1.1^M^/Host: " host "^M^/"]
			if string? get in port/proxy 'user [
				append request rejoin [
					"Proxy-Authorization: Basic " enbase rejoin [port/proxy/user ":" any [get in port/proxy 'pass ""]] "^M^/"
				]
			]
			append request "^M^/"
			system/words/set-modes port/sub-port [secure: false]
			request: to-binary request
			write-io port/sub-port request length? request
			line: next-line port
			code: all [line attempt [to-integer second parse line none]]
			if code = 200 [
				read-header-lines port url
				exit
			]
			if code <> 407 [fail port url line]
			close port
			ask-proxy-user port url through
			open-proto/sub-protocol/generic port 'ssl
			system/words/set-modes port/sub-port [binary: true]
			port/locals/pending: make binary! 1024
		]
	]

	; Only a false said on purpose turns the check off: none, a typo or
	; anything else leaves it on.
	switched-off?: func [value] [
		any [all [logic? value not value] all [word? value find [false off no] value]]
	]
	; A failed handshake or a peer refused by the checks is a net-error
	; naming why, as the scheme's other failures are.
	start-tls: func [port first-host /local entry verify custom ca asked failure] [
		if not empty? port/locals/pending [
			close port
			net-error reform ["Error.  Target url:" port/url "could not be retrieved.  The proxy sent data before TLS"]
		]
		entry: system/schemes/https
		verify: not switched-off? get in entry 'verify
		custom: port/state/custom
		asked: all [block? custom select custom 'verify]
		if all [switched-off? asked port/host = first-host] [verify: false]
		ca: get in entry 'ca-file
		if error? set/any 'failure try [
			system/words/set-modes port/sub-port compose [
				verify: (verify)
				ca-file: (either any [file? ca string? ca] [ca] [none])
				server-name: (port/host)
				secure: true
			]
		] [
			if 'ssl-error <> get in disarm failure 'id [return failure]
			close port
			net-error reform ["SSL Error:" get in disarm failure 'arg1]
		]
	]

	; A chunked or compressed body, whole and decoded.
	read-body: func [port url headers length /local body chunk size line n encoding] [
		body: make binary! any [length 65536]
		either all [headers/Transfer-Encoding find headers/Transfer-Encoding "chunked"] [
			forever [
				line: next-line port
				if none? line [cut-short port url]
				size: attempt [to-integer to-issue trim/all copy/part line any [find line ";" tail line]]
				if any [none? size size < 0] [
					close port
					net-error reform ["Error.  Target url:" url "could not be retrieved.  Bad chunk size:" line]
				]
				if size = 0 [
					; the trailer, up to its empty line
					while [all [line: next-line port not empty? trim line]] []
					break
				]
				chunk: take-exactly port size
				if size <> length? chunk [cut-short port url]
				append body chunk
				next-line port
			]
		] [
			either length [
				chunk: take-exactly port length
				if length <> length? chunk [cut-short port url]
				append body chunk
			] [
				while [0 < take port body 65536] []
			]
		]
		encoding: headers/Content-Encoding
		if find ["gzip" "x-gzip" "deflate"] encoding [
			body: inflate-body port url body encoding
		]
		body
	]

	cut-short: func [port url] [
		close port
		net-error reform ["Error.  Target url:" url "could not be retrieved.  Connection closed before the end of the body"]
	]

	; Through a compress port that reads bodies as servers send them: gzip
	; members, or deflate data with or without its zlib wrapping. An empty
	; body stays empty.
	decompress-http: func [body encoding /local z out] [
		if empty? body [return body]
		z: system/words/open/binary make port! compose [
			scheme: 'compress direction: 'decompress
			algorithm: (either encoding = "deflate" [to-lit-word 'deflate] [to-lit-word 'gzip])
		]
		out: attempt [
			write-io z body length? body
			update z
			system/words/copy z
		]
		system/words/close z
		all [out to-binary out]
	]

	inflate-body: func [port url body encoding /local result] [
		result: attempt [decompress-http body encoding]
		if none? result [
			close port
			net-error reform ["Error.  Target url:" url "could not be retrieved.  Bad" encoding "data"]
		]
		result
	]

	read: func [port data /local body n count] [
		either body: port/locals/body [
			count: min port/state/num length? body
			if count < 1 [return 0]
			append data copy/part body count
			port/locals/body: skip body count
			count
		] [
			if port/locals/left [
				if port/locals/left <= 0 [return 0]
				count: min port/state/num port/locals/left
				n: take port data count
				if n < 1 [cut-short port port/url]
				port/locals/left: port/locals/left - n
				return n
			]
			take port data port/state/num
		]
	]

	query: func [[catch] port /local result] [
		if none? port/locals [
			querying: true
			set/any 'result try [open port]
			querying: false
			close port
			if error? get/any 'result [throw result]
		]
		none
	]

	close: func [port] [
		if port? port/sub-port [attempt [system/words/close port/sub-port]]
		port/sub-port: none
	]
] 80

system/schemes/http: make system/schemes/http [user-agent: reform ["KESTO" system/product system/version]]

net-utils/net-install ftp make not-supported [] 21
net-utils/net-install nntp make not-supported [] 119

; --- send and resend ---------------------------------------------------------

; An address a mail command may carry: no line breaks, NUL or angle brackets
; that would end the command or start another.
check-address: func [address] [
	if find form address charset "^M^/^@<>" [
		net-error reform ["Invalid e-mail address:" mold form address]
	]
	address
]

send: func [
	"Sends a message to an address or a block of them."
	address [email! block!]
	message
	/only "One message to all the addresses"
	/header "A header object to use"
	header-obj [object!]
	/attach "Files to attach: file! values or [name data] blocks"
	files [file! block!]
	/subject "The subject"
	subj
	/show "Shows all the addresses in the To field"
	/local smtp addresses from boundary parts name data body text
][
	if not block? address [address: reduce [address]]
	addresses: copy []
	foreach a address [
		if string? a [a: to-email a]
		if not email? a [net-error reform ["Invalid e-mail address:" mold form a]]
		append addresses check-address a
	]
	if not string? message [message: mold message]
	either header [
		header-obj: make header-obj []
	] [
		header-obj: make system/standard/email [
			subject: copy/part message any [find message newline 50]
		]
	]
	if subject [header-obj/subject: subj]
	if none? header-obj/from [
		if none? system/user/email [net-error "Email header not set: no from address"]
		header-obj/from: either all [string? system/user/name not empty? system/user/name] [
			rejoin [system/user/name " <" system/user/email ">"]
		] [system/user/email]
	]
	from: form header-obj/from
	if find from charset "^M^/^@" [net-error reform ["Invalid e-mail address:" mold from]]
	if find from "<" [from: copy/part next find from "<" any [find from ">" tail from]]
	check-address from
	if none? header-obj/to [
		header-obj/to: either show [
			text: copy ""
			foreach a addresses [if not empty? text [append text ", "] append text form a]
			text
		] [copy ""]
	]
	if none? header-obj/date [header-obj/date: to-idate now]
	if attach [
		boundary: rejoin [
			"--__KESTO--" system/product "--" system/version "--"
			checksum form now/precise "__"
		]
		header-obj/MIME-Version: "1.0"
		header-obj/content-type: join "multipart/mixed; boundary=" mold skip boundary 2
		body: rejoin [
			boundary newline
			"Content-Type: text/plain; charset=us-ascii" newline
			"Content-Transfer-Encoding: 7bit" newline newline
			message newline
		]
		if file? files [files: reduce [files]]
		foreach item files [
			either file? item [
				name: item
				data: read/binary item
			] [
				if not all [block? item file? first item 2 <= length? item] [
					net-error "Cannot parse file list."
				]
				name: first item
				data: second item
			]
			name: form last split-path to-file name
			; a quoted name keeps its quotes and backslashes as text
			name: replace/all replace/all copy name "\" "\\" {"} {\"}
			name: replace/all replace/all name "^M" "" "^/" ""
			append body rejoin [
				newline boundary newline
				{Content-Type: application/octet-stream; name="} name {"} newline
				"Content-Transfer-Encoding: base64" newline
				{Content-Disposition: attachment; filename="} name {"} newline newline
			]
			text: enbase data
			while [not tail? text] [
				append body copy/part text 72
				append body newline
				text: skip text 72
			]
		]
		append body rejoin [newline boundary "--" newline]
		message: body
	]
	smtp: open [scheme: 'smtp]
	either only [
		write-mail smtp from addresses header-obj message
	] [
		foreach a addresses [
			if not show [header-obj/to: form a]
			write-mail smtp from reduce [a] header-obj message
		]
	]
	close smtp
	exit
]

; One MAIL FROM, RCPT TO and DATA exchange on an open smtp port.
write-mail: func [smtp from addresses header message /local sub handler] [
	sub: smtp/sub-port
	handler: smtp/handler
	net-utils/confirm sub reduce [rejoin ["MAIL FROM: <" check-address form from ">"] "250"]
	foreach a addresses [
		if email? a [
			net-utils/confirm sub reduce [rejoin ["RCPT TO: <" check-address form a ">"] "250"]
		]
	]
	handler/send-data smtp rejoin [net-utils/export header newline message]
]

resend: func [
	"Sends a message on, as it is, from one address to another."
	to [email! block!]
	from [email!]
	message [string!]
	/local smtp
][
	if not block? to [to: reduce [to]]
	smtp: open [scheme: 'smtp]
	net-utils/confirm smtp/sub-port reduce [rejoin ["MAIL FROM: <" check-address form from ">"] "250"]
	foreach a to [
		net-utils/confirm smtp/sub-port reduce [rejoin ["RCPT TO: <" check-address form a ">"] "250"]
	]
	smtp/handler/send-data smtp message
	close smtp
	exit
]

; The start-up block: https, a copy of the http handler on port 443, joins
; when the ssl sub-protocol is there: carried by a component, or built into
; the program. Certificates are checked against the system's store unless
; `verify` is set to false; `ca-file` names more certificates to trust.
[
	if any [component? 'ssl port? attempt [make port! ssl://localhost:443]] [
		net-utils/net-install https make system/schemes/http/handler [] 443
		system/schemes/https: make system/schemes/https [
			user-agent: system/schemes/http/user-agent
			verify: true
			ca-file: none
		]
	]
]
