; The protocol framework without a peer: URLs, headers, dates, mail
; addresses, settings, and the refusals that come before any connection.

; Every part of a URL, a password holding one @, and texts that are no URL.
u: decode-url http://ann:pa@ss@www.example.org:8080/a/b/page.html?q=1#top
reduce [u/user u/pass u/host u/port-id u/path u/target] ; expect: == ["ann" "pa@ss" "www.example.org" 8080 "a/b/" "page.html?q=1"]
u: decode-url ftp://host
reduce [u/user u/pass u/host u/port-id u/path u/target] ; expect: == [none none "host" none none none]
decode-url "not a url" ; expect: == none
decode-url http://host:123456/ ; expect: == none
decode-url http://host:99999/ ; expect: == none
; The URL parser's log never shows the password.
net-watch: true
u: decode-url http://ann:secret@host/x ; expect: Net-log: ["URL Parse:" "ann" "****" "host" none none "x"]
net-watch: false
u/pass ; expect: == "secret"

; Header lines: continuation lines joined, the text after the empty line
; kept as content, a field named self and lines that are not headers left out.
h: parse-header none "Content-Type: text/html^M^/X-Long: one^/  two^/^-three^/self: bad^/^/body here"
reduce [h/content-type h/x-long h/content in h 'self] ; expect: == ["text/html" "one two three" "body here" self]
h/self = h ; expect: == true
h: parse-header none "Bad Name: x^/A: 1^/^/"
reduce [in h 'bad in h 'a] ; expect: == [none none]
h: parse-header make object! [To: none] "to: a@b.c^/X-Extra: 2^/^/rest"
reduce [h/to h/x-extra h/content] ; expect: == ["a@b.c" "2" "rest"]
; With /multiple, a field whose parent value is a block collects; otherwise the last wins.
h: parse-header/multiple make object! [received: []] "Received: a^/Received: b^/Subject: x^/Subject: y^/^/"
reduce [h/received h/subject] ; expect: == [["a" "b"] "y"]
; A header of too many fields is refused rather than made into an object.
many: make string! 0  repeat i 300 [append many rejoin ["F" i ": v^/"]]
parse-header none many ; expect: ** User Error: header not correctly parsed

; Dates of headers, and the Internet date form.
parse-header-date "Tue, 18 Dec 2026 10:00:00 +0100" ; expect: == 18-Dec-2026/10:00+1:00
parse-header-date "Fri, 18 Dec 2026 10:00:00 -0530" ; expect: == 18-Dec-2026/10:00-5:30
parse-header-date "Fri, 18 Dec 2026 10:00:00 GMT" ; expect: == 18-Dec-2026/10:00
parse-header-date none ; expect: == none
date? parse-header-date "garbage" ; expect: == true
to-idate 18-Dec-2026/10:00+5:30 ; expect: == "Fri, 18 Dec 2026 10:00:00 +0530"
to-idate 1-Jan-2027/9:05:03-8:00 ; expect: == "Fri, 1 Jan 2027 09:05:03 -0800"
parse-header-date to-idate 3-Mar-2027/23:59:59-2:00 ; expect: == 3-Mar-2027/23:59:59-2:00

; Mail addresses and whole messages.
parse-email-addrs "Ann <a@x.org>, b@y.org; (Carl) c@z.org" ; expect: == [a@x.org b@y.org c@z.org]
parse-email-addrs none ; expect: == []
m: import-email "From: Ann <a@x.org>^/To: b@y.org, c@z.org^/Subject: Hi^/Date: Fri, 18 Dec 2026 10:00:00 +0100^/^/Body^/line 2"
reduce [m/from m/to m/subject m/date m/content] ; expect: == [[a@x.org] [b@y.org c@z.org] "Hi" 18-Dec-2026/10:00+1:00 "Body^/line 2"]
print form first system/standard/email ; expect: self To CC BCC From Reply-To Date Subject Return-Path Organization Message-Id Comment X-Mailer MIME-Version Content-Type Content

; Header export: fields that are none are left out, and a value cannot
; break its line to start a header of its own.
net-utils/export make object! [A: "x^M^/Bcc: evil" B: none C: 3] ; expect: == "A: x Bcc: evil^/C: 3^/"

; The request target of http: a plain target goes as it is; spaces, bytes
; past ASCII and what the file syntax escapes are percent-escaped.
rt: func [p t] [system/schemes/http/handler/request-target make object! [path: p target: t]]
rt none none ; expect: == "/"
rt "a/" "b.html?q=1&r=2" ; expect: == "/a/b.html?q=1&r=2"
rt "dir one/" "caf^(E9).txt" ; expect: == "/dir%20one/caf%E9.txt"
rt none "x;y(1)" ; expect: == "/x%3By%281%29"

; The schemes, in load order, with their default ports.
; https joins at start-up, the ssl sub-protocol being built in.
next first system/schemes ; expect: == [default finger whois daytime smtp pop imap http ftp nntp https]
foreach s [finger whois daytime smtp pop imap http ftp nntp https] [prin [get in get in system/schemes s 'port-id ""]] print "" ; expect: 79 43 13 25 110 143 80 21 119 443
reduce [system/schemes/https/verify system/schemes/https/ca-file system/schemes/https/user-agent] ; expect: == [true none "KESTO Voze 1.0.5.3.1"]
system/schemes/default/timeout ; expect: == 30
system/schemes/http/user-agent ; expect: == "KESTO Voze 1.0.5.3.1"
open imap://host ; expect: ** User Error: imap not supported
open ftp://host/file ; expect: ** User Error: ftp not supported
open nntp://host ; expect: ** User Error: nntp not supported
open finger:// ; expect: ** User Error: No network server for finger is specified
open [scheme: 'finger host: "h" port-id: none] ; expect: ** User Error: No port address for finger is specified

; Network settings: words become text, none clears, a proxy host alone is a socks proxy.
set-net [me@x.org mail.x.org pop.x.org proxy.x.org 1080]
reduce [system/user/email system/schemes/default/host system/schemes/pop/host system/schemes/ftp/pass] ; expect: == [me@x.org "mail.x.org" "pop.x.org" me@x.org]
p: system/schemes/default/proxy
reduce [p/host p/port-id p/type function? get in p 'user function? get in p 'pass] ; expect: == ["proxy.x.org" 1080 socks true true]
set-net [none none none none none "generic"]
reduce [system/user/email system/schemes/default/host p/host p/type] ; expect: == [none none none generic]

; send refuses what would break its commands before it connects anywhere.
system/user/email: me@x.org
send to-email "a@b.c>^M^/RCPT TO: <x@y.z" "hi" ; expect: ** User Error: Invalid e-mail address: "a@b.c>^M^/RCPT TO: <x@y.z"
send [a@b.c x] "hi" ; expect: ** User Error: Invalid e-mail address: "x"
system/user/email: none
send a@b.c "hi" ; expect: ** User Error: Email header not set: no from address

; CGI arguments come from outside too: self is left out, and too many are refused.
decode-cgi "a=1&self=x&b=two+words&c" ; expect: == [a: "1" b: "two words" c: ""]
many: make string! 0  repeat i 300 [append many rejoin ["f" i "=v&"]]
decode-cgi many ; expect: ** User Error: More than 256 CGI fields
