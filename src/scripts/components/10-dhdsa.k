KESTO [
	Title: "DH/DSA Encryption"
	Date: 18-Dec-2026
	Name: dhdsa
	Version: 1.0.5.3.1
]

; The natives take the host functions of the component's native table in
; this order: crypto/pubkey.h lists them once.

dh-make-key: native [
	{Makes a new Diffie-Hellman key object, optionally generating its parameters.}
	/generate {Generates the prime and records the generator}
	length [integer!] {Length of the prime in bits}
	generator [integer!] {Generator (2 or 5)}
]
dh-generate-key: native [
	{Generates the key pair of a Diffie-Hellman key object (g defaults to 5).}
	obj [object!] {Key object with p set}
]
dh-compute-key: native [
	{Computes the shared secret of a Diffie-Hellman exchange.}
	obj [object!] {Own key object}
	public-key [binary!] "Peer's public key"
]
dsa-make-key: native [
	{Makes a new DSA key object, optionally generating its parameters.}
	/generate {Generates p, q and g}
	length [integer!] {Length of p in bits}
]
dsa-generate-key: native [
	{Generates the key pair of a DSA key object.}
	obj [object!] {Key object with p, q and g set}
]
dsa-make-signature: native [
	{Makes a DSA signature object, or with /sign signs a digest.}
	/sign {Signs the data}
	obj [object!] {Key object with the private key}
	data [binary!] {The digest to sign}
]
dsa-verify-signature: native [
	{Verifies a DSA signature of a digest.}
	obj [object!] {Key object with the public key}
	data [binary!] {The digest that was signed}
	signature [object!] {Signature object}
]
