#pragma once
// Words the host recognises by number: scheme names, port modes, security
// words, parse keywords, reserved external-routine type names, cipher names
// and other option words. They are interned in this order at start-up; host
// code compares a word's canonical number with `well_known(Sym::Tcp)`.
//
// Keep the order: the enum below numbers the words by it.

#include <cstdint>

#define KESTO_WELL_KNOWN_WORDS(W) \
    W(Event, "event") \
    W(Clipboard, "clipboard") \
    W(Object, "object") \
    W(File, "file") \
    W(Directory, "directory") \
    W(Console, "console") \
    W(Listen, "listen") \
    W(Tcp, "tcp") \
    W(Udp, "udp") \
    W(Icmp, "icmp") \
    W(Dns, "dns") \
    W(Local, "local") \
    W(Odbc, "odbc") \
    W(Oracle, "oracle") \
    W(Mysql, "mysql") \
    W(Crypt, "crypt") \
    W(Compress, "compress") \
    W(Name, "name") \
    W(Sound, "sound") \
    W(Serial, "serial") \
    W(Ssl, "ssl") \
    W(Tls, "tls") \
    W(Fastcgi, "fastcgi") \
    W(SslListen, "ssl-listen") \
    W(TlsListen, "tls-listen") \
    W(FastcgiListen, "fastcgi-listen") \
    W(Library, "library") \
    W(Shell, "shell") \
    W(Odd, "odd") \
    W(Even, "even") \
    W(Date, "date") \
    W(Weekday, "weekday") \
    W(Hour, "hour") \
    W(Minute, "minute") \
    W(Second, "second") \
    W(Year, "year") \
    W(Month, "month") \
    W(Day, "day") \
    W(Time, "time") \
    W(Julian, "julian") \
    W(Zone, "zone") \
    W(Size, "size") \
    W(Modified, "modified") \
    W(Scheme, "scheme") \
    W(Until, "until") \
    W(Skip, "skip") \
    W(End, "end") \
    W(To, "to") \
    W(Into, "into") \
    W(Thru, "thru") \
    W(Copy, "copy") \
    W(Set, "set") \
    W(Some, "some") \
    W(Any, "any") \
    W(Opt, "opt") \
    W(Minus, "-") \
    W(Bar, "|") \
    W(Allow, "allow") \
    W(Ask, "ask") \
    W(Throw, "throw") \
    W(Quit, "quit") \
    W(Net, "net") \
    W(All, "all") \
    W(Read, "read") \
    W(Write, "write") \
    W(Execute, "execute") \
    W(Catch, "catch") \
    W(Query, "query") \
    W(None, "none") \
    W(False, "false") \
    W(True, "true") \
    W(On, "on") \
    W(Off, "off") \
    W(Host, "host") \
    W(User, "user") \
    W(Char, "char") \
    W(Short, "short") \
    W(Long, "long") \
    W(Int64, "int64") \
    W(Float, "float") \
    W(Double, "double") \
    W(CharPtr, "char*") \
    W(StructPtr, "struct*") \
    W(Int, "int") \
    W(CharArray, "char-array") \
    W(CallbackType, "callback!") \
    W(X, "x") \
    W(Y, "y") \
    W(Encrypt, "encrypt") \
    W(Decrypt, "decrypt") \
    W(Export, "export") \
    W(Full, "full") \
    W(Blowfish, "blowfish") \
    W(Cbc, "cbc") \
    W(Ecb, "ecb") \
    W(Des, "des") \
    W(Des2, "des2") \
    W(Des3, "des3") \
    W(Arcfour, "arcfour") \
    W(Decompress, "decompress") \
    W(Accept, "accept") \
    W(Connect, "connect") \
    W(Return, "return") \
    W(Save, "save") \
    W(Align, "align") \
    W(Reverse, "reverse") \
    W(Forward, "forward") \
    W(Case, "case") \
    W(NoCase, "no-case") \
    W(Fork, "fork") \
    W(Lines, "lines") \
    W(NoWait, "no-wait") \
    W(Direct, "direct") \
    W(Binary, "binary") \
    W(PortModes, "port-modes") \
    W(StatusChangeDate, "status-change-date") \
    W(ModificationDate, "modification-date") \
    W(AccessDate, "access-date") \
    W(OwnerName, "owner-name") \
    W(GroupName, "group-name") \
    W(OwnerId, "owner-id") \
    W(GroupId, "group-id") \
    W(OwnerRead, "owner-read") \
    W(OwnerWrite, "owner-write") \
    W(OwnerExecute, "owner-execute") \
    W(GroupRead, "group-read") \
    W(GroupWrite, "group-write") \
    W(GroupExecute, "group-execute") \
    W(WorldRead, "world-read") \
    W(WorldWrite, "world-write") \
    W(WorldExecute, "world-execute") \
    W(SetUserId, "set-user-id") \
    W(SetGroupId, "set-group-id") \
    W(FileModes, "file-modes") \
    W(CopyModes, "copy-modes") \
    W(CreationDate, "creation-date") \
    W(Archived, "archived") \
    W(Hidden, "hidden") \
    W(System, "system") \
    W(Broadcast, "broadcast") \
    W(MulticastGroups, "multicast-groups") \
    W(TypeOfService, "type-of-service") \
    W(KeepAlive, "keep-alive") \
    W(ReceiveBufferSize, "receive-buffer-size") \
    W(SendBufferSize, "send-buffer-size") \
    W(MulticastInterface, "multicast-interface") \
    W(MulticastTtl, "multicast-ttl") \
    W(MulticastLoopback, "multicast-loopback") \
    W(NoDelay, "no-delay") \
    W(AsyncModes, "async-modes") \
    W(Interfaces, "interfaces") \
    W(NetworkModes, "network-modes") \
    W(Multicast, "multicast") \
    W(Loopback, "loopback") \
    W(PointToPoint, "point-to-point") \
    W(Forks, "forks") \
    W(Pure, "pure") \
    W(Comment, "comment") \
    W(Script, "script") \
    W(Hold, "hold") \
    W(OwnerDelete, "owner-delete") \
    W(GroupDelete, "group-delete") \
    W(WorldDelete, "world-delete") \
    W(BackupDate, "backup-date") \
    W(Type, "type") \
    W(Creator, "creator") \
    W(FullPath, "full-path") \
    W(Secure, "secure") \
    W(Ciphers, "ciphers") \
    W(AnonDh, "anon-dh") \
    W(Cgi, "cgi") \
    W(Ignore, "ignore") \
    W(Rijndael, "rijndael") \
    W(Activity, "activity") \
    W(Sha1, "sha1") \
    W(Md5, "md5") \
    W(Md4, "md4") \
    W(Pkcs1, "pkcs1") \
    W(Oaep, "oaep") \
    W(Ssl2, "ssl2") \
    W(Ssl3, "ssl3") \
    W(Ssl23, "ssl23") \
    W(Tls1, "tls1") \
    W(SystemModes, "system-modes") \
    W(SignalNames, "signal-names") \
    W(Signal, "signal") \
    W(ReadFd, "read-fd") \
    W(WriteFd, "write-fd") \
    W(ExceptFd, "except-fd") \
    W(Endian, "endian") \
    W(Big, "big") \
    W(Little, "little") \
    W(Window, "window") \
    W(Winmsg, "winmsg") \
    W(Escape, "escape") \
    W(Tray, "tray") \
    W(Prompt, "prompt") \
    W(Child, "child")

// The infix operator words, interned one after another so that their
// canonical numbers form one range the evaluator can test.
#define KESTO_OPERATOR_WORDS(W) \
    W(Add, "+") \
    W(Subtract, "-") \
    W(Multiply, "*") \
    W(Divide, "/") \
    W(Remainder, "//") \
    W(Power, "**") \
    W(And, "and") \
    W(Or, "or") \
    W(Xor, "xor") \
    W(Same, "=?") \
    W(Equal, "=") \
    W(StrictEqual, "==") \
    W(NotEqual, "<>") \
    W(StrictNotEqual, "!=") \
    W(Lesser, "<") \
    W(Greater, ">") \
    W(LesserOrEqual, "<=") \
    W(GreaterOrEqual, ">=")

enum class Sym : uint16_t {
#define KESTO_SYM_ENUM(name, text) name,
    KESTO_WELL_KNOWN_WORDS(KESTO_SYM_ENUM)
#undef KESTO_SYM_ENUM
    Count
};

enum class OpWord : uint8_t {
#define KESTO_OP_ENUM(name, text) name,
    KESTO_OPERATOR_WORDS(KESTO_OP_ENUM)
#undef KESTO_OP_ENUM
    Count
};

static_assert(static_cast<unsigned>(Sym::Count) == 198);
static_assert(static_cast<unsigned>(OpWord::Count) == 18);

// The canonical number of a well-known word (0 before init_words()).
uint32_t well_known(Sym word);
// The well-known word whose canonical number is [canonical], or Sym::Count.
Sym well_known_sym(uint32_t canonical);

// The canonical number of an operator word.
uint32_t operator_word(OpWord word);
// The lowest and highest canonical numbers of the operator words. When
// init_words() runs before anything else interns these spellings (as the
// start sequence does) the range holds exactly the 18 of them.
struct OperatorRange {
    uint32_t lowest;
    uint32_t highest;
};
OperatorRange operator_range();
// Which operator [canonical] names, or OpWord::Count. Correct even when the
// range is not contiguous (some spelling was interned earlier).
OpWord operator_of(uint32_t canonical);
inline bool is_operator_word(uint32_t canonical) { return operator_of(canonical) != OpWord::Count; }
