; The crypt port and the key natives in the shipped program.
p: open make port! [scheme: 'crypt direction: 'encrypt algorithm: 'rijndael block-chaining: 'ecb key: #{000102030405060708090A0B0C0D0E0F}] insert p #{00112233445566778899AABBCCDDEEFF} update p c: copy p close p c ; expect: == #{69C4E0D86A7B0430D8CDB78070B4C55A}
p: open make port! [scheme: 'crypt direction: 'decrypt key: "secret" padding: true] p/strength ; expect: == 48
close p make port! [scheme: 'crypt direction: 'encrypt key: "k" algorithm: 'des] ; expect: ** Access Error: Invalid port spec: des
k: rsa-make-key k/n ; expect: == none
s: dsa-make-signature reduce [s/r s/s] ; expect: == [none none]
rsa-encrypt/padding k #{01} 'md5 ; expect: ** Script Error: Invalid argument: md5
