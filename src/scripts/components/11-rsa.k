KESTO [
	Title: "RSA Encryption"
	Date: 18-Dec-2026
	Name: rsa
	Version: 1.0.5.3.1
]

; The natives take the host functions of the component's native table in
; this order: crypto/pubkey.h lists them once.

rsa-make-key: native [
	{Makes a new RSA key object, every field none.}
]
rsa-generate-key: native [
	{Generates an RSA key into a key object.}
	obj [object!] {Key object}
	length [integer!] "Key length"
	generator [integer!] "Generator ('e' value)"
]
rsa-encrypt: native [
	{Enciphers or deciphers data with an RSA key (public key unless /private).}
	obj [object!] {Key object}
	data [binary!] {The data}
	/decrypt {Deciphers instead}
	/private {Uses the private key}
	/padding {Chooses the padding: pkcs1, oaep, ssl or none (no padding)}
	padding-type [word! none!]
]
